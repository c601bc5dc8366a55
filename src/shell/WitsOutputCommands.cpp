/*
 * Owns the WITS0 output object and drives its three menu commands: serial output through its
 * dialog, stopping the serial output, and the network server toggle. At construction it loads the
 * link settings, output mapping and server port from the configuration, attaches the status-bar
 * pane and registers the handlers. Each command edits the settings in a dialog, saves them to the
 * configuration and the mapping file, starts or stops an output, then refreshes the menu states.
 * When data servers exist, their forwarder and bind address are used; otherwise no forwarder is
 * given, and the document's server address is used.
 */
#include "shell/WitsOutputCommands.h"

#include <QAction>
#include <QLabel>
#include <QPointer>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "platform/SerialPorts.h"
#include "shell/DataServers.h"
#include "shell/IndicatorStatusBar.h"
#include "shell/MainFrame.h"
#include "shell/QtUiHost.h"
#include "wits/WitsSettings.h"
#include "wits/gui/WitsOutputDlg.h"
#include "wits/gui/WitsServerDlg.h"

CWitsOutputCommands::CWitsOutputCommands(AppCore& app, CTidemarkDoc& doc, QtUiHost& ui, CMainFrame& frame,
                                         CDataServers* servers)
    : app_(app), doc_(doc), ui_(ui), frame_(frame), servers_(servers) {
    // With no data servers, the outputs get a null forwarder.
    outputs_ = std::make_unique<wits::CWitsOutputs>(doc_, ui_, servers_ ? servers_->Forwarder() : nullptr);
    // The output mapping is loaded with the configuration: the link attributes and the output
    // rows of DefaultWITS0.csv.
    wits::WitsLinkSettings settings;
    wits::ReadWitsOutputLink(app_.Configuration(), settings);
    settings.fields = wits::LoadOutputMapping(app_);
    outputs_->SetSettings(settings);
    outputs_->SetNetworkPort(wits::ReadWitsServerPort(app_.Configuration()));
    // A guarded pointer, so a pane update queued just before the frame is destroyed finds it null.
    QPointer<CMainFrame> target(&frame_);
    outputs_->SetPaneHandler([target](const std::string& text, bool enabled) {
        const QString t = QString::fromStdString(text);
        // The document may stop an output from another thread: the pane follows on the GUI thread.
        QMetaObject::invokeMethod(
            target.data(),
            [target, t, enabled] {
                // Checked again on the GUI thread, because the frame may be deleted between the
                // queuing and the run.
                if (!target) return;
                target->StatusBar()->SetPaneText(CIndicatorStatusBar::kWitsOutput, t);
                target->StatusBar()->PaneLabel(CIndicatorStatusBar::kWitsOutput)->setEnabled(enabled);
            },
            Qt::QueuedConnection);
    });
    frame_.SetCommandHandler(cmd::kOutputWitsSerial, [this] { OnOutputSerial(); });
    frame_.SetCommandHandler(cmd::kStopWitsOutput, [this] { OnStopOutput(); });
    frame_.SetCommandHandler(cmd::kOutputWitsNetwork, [this] { OnOutputNetwork(); });
    UpdateActions();
}

CWitsOutputCommands::~CWitsOutputCommands() {
    frame_.SetCommandHandler(cmd::kOutputWitsSerial, nullptr);
    frame_.SetCommandHandler(cmd::kStopWitsOutput, nullptr);
    frame_.SetCommandHandler(cmd::kOutputWitsNetwork, nullptr);
    // The pane handler is cleared first, so nothing reaches the status bar while the outputs are
    // torn down.
    outputs_->SetPaneHandler(nullptr);
    outputs_.reset();
}

QStringList CWitsOutputCommands::VariableNames() const {
    QStringList names;
    const JobHeader h = doc_.Header();
    // Bounded by both counts: a varCount larger than kMaxVariables lists only the first
    // kMaxVariables names.
    for (int i = 0; i < h.varCount && i < kMaxVariables; ++i)
        names << QString::fromStdString(h.names[static_cast<std::size_t>(i)].str());
    return names;
}

bool CWitsOutputCommands::SaveSettings() {
    const wits::WitsLinkSettings& s = outputs_->Settings();
    wits::WriteWitsOutputLink(app_.Configuration(), s);
    // The link attributes are written and saved before the mapping, so they stay saved even when
    // the mapping file fails.
    app_.Configuration().SaveConfig();
    std::string error;
    if (!wits::SaveOutputMapping(app_, s.fields, error)) {
        ui_.Show(WitsSaveErrorText(app_.BaseFolderFile(wits::kOutputMappingFile), error),
                 platform::MsgIcon::Error);
        return false;
    }
    return true;
}

void CWitsOutputCommands::UpdateActions() {
    // Stop is enabled only while serial output runs; the network command is a checkable toggle
    // that mirrors the server's state.
    if (QAction* a = frame_.Action(cmd::kStopWitsOutput)) a->setEnabled(outputs_->IsSerialOutputActive());
    if (QAction* a = frame_.Action(cmd::kOutputWitsNetwork)) a->setChecked(outputs_->IsNetworkOutputActive());
}

void CWitsOutputCommands::OnOutputSerial() {
    std::vector<platform::SerialPortInfo> ports = platform::EnumerateSerialPorts();
    if (ports.empty()) ports = platform::FallbackSerialPorts();
    CWitsOutputDlg dlg(ui_, app_.Folders().config, ports, outputs_->Settings(), VariableNames(),
                       outputs_->IsSerialOutputActive(), &frame_);
    if (dlg.exec() != QDialog::Accepted) return;
    wits::WitsLinkSettings s = outputs_->Settings();
    s.comport = dlg.Port();
    s.baudRate = dlg.BaudRate();
    s.fields = dlg.Fields();
    outputs_->SetSettings(s);
    SaveSettings();
    // Starts with the port and rate just accepted in the dialog.
    outputs_->StartSerialOutput(SerialOptions(s.comport, s.baudRate));
    UpdateActions();
}

void CWitsOutputCommands::OnStopOutput() {
    if (!outputs_->IsSerialOutputActive()) return;
    if (ui_.Ask("Are you sure you want to stop WITS0 output on serial port?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return;
    outputs_->StopSerialOutput();
    UpdateActions();
}

// Called ahead of Stop Recording; answering No leaves the serial output running.
void CWitsOutputCommands::BeforeStopRecording() {
    if (!outputs_->IsSerialOutputActive()) return;
    if (ui_.Ask("WITS0 output is enabled. Would you like to stop that as well?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) == platform::MsgAnswer::Yes)
        outputs_->StopSerialOutput();
    UpdateActions();
}

void CWitsOutputCommands::OnOutputNetwork() {
    const bool running = outputs_->IsNetworkOutputActive();
    CWitsServerDlg dlg(ui_, app_.Folders().config, outputs_->Settings().fields, outputs_->NetworkPort(),
                       VariableNames(), running, &frame_);
    // Clicking a checkable action flips its check mark, so UpdateActions restores it to the
    // server's real state after a cancel.
    if (dlg.exec() != QDialog::Accepted) {
        UpdateActions();
        return;
    }
    wits::WitsLinkSettings s = outputs_->Settings();
    s.fields = dlg.Fields();
    outputs_->SetSettings(s);
    outputs_->SetNetworkPort(dlg.Port());
    wits::WriteWitsServerPort(app_.Configuration(), dlg.Port());
    SaveSettings();
    // When the server was running, OK in the dialog saves the settings and then stops it.
    if (running) {
        outputs_->StopNetworkOutput();
        ui_.Show("WITS output on network has been stopped", platform::MsgIcon::Information);
    } else {
        // The data servers' bind address when they exist, otherwise the document's server IP.
        const std::string address = servers_ ? servers_->BindAddress() : doc_.ServerSettings().ip;
        // Rig systems never log in: with a data-server password, the WITS0 port takes no comments.
        const bool acceptComments = doc_.ServerSettings().password.empty();
        platform::IUiHost* ui = &ui_;
        // Arrivals and departures are counted with the data server's viewers.
        auto notice = [ui](int port, bool connected) {
            // The port fills the high bits and the low byte says arrival (0) or departure (1):
            // port 5000 gives 1280000 when connected and 1280001 when disconnected.
            ui->Post(msg::kRemoteViewerChanged, static_cast<std::int64_t>(port) * 256 + (connected ? 0 : 1));
        };
        // A start failure is shown with the network error's message, and the check mark stays
        // cleared through UpdateActions.
        if (!outputs_->StartNetworkOutput(address, acceptComments, notice))
            ui_.Show("An error occurred when starting WITS server. Error details: " +
                         outputs_->NetworkError().message,
                     platform::MsgIcon::Error);
    }
    UpdateActions();
}
