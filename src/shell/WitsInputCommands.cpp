/*
 * Connects the two WITS0 input menu commands to the frame and runs them. Each command checks
 * whether the current source allows it, shows its dialog, stores and saves the input
 * configuration, then either reconfigures a running serial input or hands a device and a remake
 * function to the view, which connects them through the acquisition session. The Modbus server
 * member is bound to the input at construction and applied again before each start. Nothing
 * connects until SetView supplies a view, whose source-state signal clears the connecting flag and
 * reports the network outcome.
 */
#include "shell/WitsInputCommands.h"

#include <QAction>
#include <QCoreApplication>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "link/SerialDevice.h"
#include "platform/Messages.h"
#include "platform/SerialPorts.h"
#include "shell/MainFrame.h"
#include "shell/QtUiHost.h"
#include "view/gui/TidemarkView.h"
#include "wits/MultiWitsDevice.h"
#include "wits/gui/WitsModbusDlg.h"
#include "wits/gui/WitsOutputDlg.h"

// input_ receives modbusServer_, which is already built here because the header declares it first;
// declaration order, not this list, decides construction order.
CWitsInputCommands::CWitsInputCommands(AppCore& app, CTidemarkDoc& doc, QtUiHost& ui, CMainFrame& frame)
    : app_(app), doc_(doc), ui_(ui), frame_(frame), input_(app, doc, modbusServer_) {
    frame_.SetCommandHandler(cmd::kFromWitsSerial, [this] { OnFromWitsSerial(); });
    frame_.SetCommandHandler(cmd::kFromWitsNetwork, [this] { OnFromWitsNetwork(); });
}

// Clears both handlers so the frame cannot call into this object after it is destroyed.
CWitsInputCommands::~CWitsInputCommands() {
    frame_.SetCommandHandler(cmd::kFromWitsSerial, nullptr);
    frame_.SetCommandHandler(cmd::kFromWitsNetwork, nullptr);
}

// The network input counts as running only when the view's connected source came from the network
// command and the serial input is not the one running.
bool CWitsInputCommands::NetworkInputRunning() const {
    return view_ && doc_.IsConnected() && view_->SourceCommand() == cmd::kFromWitsNetwork &&
           !input_.SerialInputRunning();
}

// Allowed when idle, or when the serial input is the connected source, in which case the dialog
// reconfigures it.
bool CWitsInputCommands::SerialAllowed() const {
    return !doc_.IsConnected() || input_.SerialInputRunning();
}

// Blocked while a network attempt is pending; otherwise allowed when idle or when either WITS0
// input owns the connection.
bool CWitsInputCommands::NetworkAllowed() const {
    return !connecting_ && (!doc_.IsConnected() || input_.SerialInputRunning() || NetworkInputRunning());
}

void CWitsInputCommands::UpdateCommandStates() {
    if (QAction* a = frame_.Action(cmd::kFromWitsSerial)) a->setEnabled(SerialAllowed());
    if (QAction* a = frame_.Action(cmd::kFromWitsNetwork)) a->setEnabled(NetworkAllowed());
}

bool CWitsInputCommands::ConnectSerial(std::unique_ptr<CDevice> device, CTidemarkDoc::DriverFactory factory) {
    if (!view_) return false;
    // A click on the label and timer 1 open a new port with the same options; the device comes
    // with the document's driver kind set for the serial input.
    const SerialOptions options = static_cast<const SerialOptions&>(device->GetOptions());
    // Options are copied into the lambda, so every remake reopens the same port and rate after the
    // first device is gone.
    std::function<std::unique_ptr<CDevice>()> remake = [this, options] {
        return input_.MakeSerialDevice(options);
    };
    return view_->ConnectDeviceSource(QString::fromLatin1(kSourceLabel), cmd::kFromWitsSerial,
                                      std::move(device), remake, 0, std::move(factory));
}

void CWitsInputCommands::ShowModbusFailure() {
    // An empty text means the server was applied; anything else is shown as a warning.
    const std::string failure = input_.ApplyModbusServer();
    if (!failure.empty()) ui_.Show(failure, platform::MsgIcon::Warning);
}

void CWitsInputCommands::OnFromWitsSerial() {
    // Disabled then; a command that still arrives (a shortcut, a stale menu) does nothing.
    if (!SerialAllowed()) return;
    wits::WitsInputConfig config = input_.Configuration();
    // An empty configuration gets one default source, so the dialog always has sources[0] to edit.
    if (config.sources.empty()) config.sources.emplace_back();
    std::vector<platform::SerialPortInfo> ports = platform::EnumerateSerialPorts();
    if (ports.empty()) ports = platform::FallbackSerialPorts();
    const bool running = input_.SerialInputRunning();
    CWitsOutputDlg dlg(ui_, app_.Folders().config, ports, config.sources[0], QStringList(), running, &frame_);
    dlg.SetInputMode(running);
    if (dlg.exec() != QDialog::Accepted) return;
    wits::WitsLinkSettings& source = config.sources[0];
    source.comport = dlg.Port();
    source.baudRate = dlg.BaudRate();
    source.fields = dlg.Fields();
    input_.SetConfiguration(config);
    std::string error;
    if (!input_.Save(error)) ui_.Show(error, platform::MsgIcon::Error);
    // A running serial input is reconfigured in place rather than started a second time.
    if (running) {
        input_.ReconfigureSerialInput();
        ShowModbusFailure();
        return;
    }
    // The Modbus server is applied before the start, so the new drivers have it ready.
    ShowModbusFailure();
    input_.StartWitsSerialInput(SerialOptions(source.comport, source.baudRate),
                                [this](std::unique_ptr<CDevice> device, CTidemarkDoc::DriverFactory factory) {
                                    return ConnectSerial(std::move(device), std::move(factory));
                                });
}

void CWitsInputCommands::OnFromWitsNetwork() {
    if (!NetworkAllowed()) return;
    // Taken before the dialog runs, so the choice below reflects the input that was running when
    // the command was chosen.
    const bool networkRunning = NetworkInputRunning();
    wits::CWitsModbusDlg dlg(ui_, input_.Configuration(), &frame_);
    if (dlg.exec() != QDialog::Accepted) return;
    input_.SetConfiguration(dlg.Result());
    std::string error;
    if (!input_.Save(error)) ui_.Show(error, platform::MsgIcon::Error);
    // With the serial input running, the new configuration reaches it through a reconfigure, and
    // no network connect is made.
    if (input_.SerialInputRunning()) {
        input_.ReconfigureSerialInput();
        return;
    }
    if (networkRunning) {
        ui_.Show(kSavedForNextStart, platform::MsgIcon::Information);
        return;
    }
    // Another source holds the connection, or no network source is configured: the settings are
    // only saved.
    if (doc_.IsConnected() || input_.NetworkSources().empty()) return;
    ShowModbusFailure();
    OpenNetwork(false);
}

void CWitsInputCommands::OpenNetwork(bool) {
    if (!view_ || input_.NetworkSources().empty()) return;
    // The session opens the sources on its own thread; each attempt (a click on the label, a
    // reconnection) makes the merged device afresh from the settings as they are then.
    std::function<std::unique_ptr<CDevice>()> make = [this]() -> std::unique_ptr<CDevice> {
        // The sources may have been removed between attempts; a null device then ends the attempt.
        if (input_.NetworkSources().empty()) return nullptr;
        // The merged stream is logger text.
        doc_.SetDriverKind(CTidemarkDoc::DriverKind::kLoggerLink);
        return input_.MakeNetworkDevice();
    };
    // Failure texts from the merged device are expanded by the input; other devices report their
    // details unchanged.
    auto describe = [](const CDevice& device, const std::string& details) {
        if (const auto* merged = dynamic_cast<const wits::CMultiWitsDevice*>(&device))
            return wits::WitsInput::OpenFailureText(*merged, details);
        return details;
    };
    // make() builds the first device now, while make itself is kept for later attempts;
    // connecting_ is true only when the view accepted the request.
    connecting_ = view_->ConnectDeviceSource(QString::fromLatin1(kSourceLabel), cmd::kFromWitsNetwork, make(),
                                             make, 0, {}, describe);
    UpdateCommandStates();
}

void CWitsInputCommands::SetView(CTidemarkView* view) {
    // Drops the old view's connection so OnSourceState never runs twice for one change.
    if (view_) disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (view_) connect(view_, &CTidemarkView::sourceStateChanged, this, [this] { OnSourceState(); });
}

void CWitsInputCommands::OnSourceState() {
    if (!connecting_ || !view_) return;
    const acquisition::SessionStatus& s = view_->SourceStatus();
    // Another source took over, or this attempt ended either way.
    if (s.command == cmd::kFromWitsNetwork && s.state == acquisition::LinkState::kConnecting) return;
    connecting_ = false;
    UpdateCommandStates();
    // True only when the network command reached the connected state; a failure or another
    // source's takeover reports false.
    emit NetworkConnectFinished(s.command == cmd::kFromWitsNetwork &&
                                s.state == acquisition::LinkState::kConnected);
}
