#include "shell/WitsInputCommands.h"

#include <QCoreApplication>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "link/SerialDevice.h"
#include "modbus/gui/WitsModbusDlg.h"
#include "platform/Messages.h"
#include "platform/SerialPorts.h"
#include "shell/MainFrame.h"
#include "shell/QtUiHost.h"
#include "view/gui/TidemarkView.h"
#include "wits/gui/WitsOutputDlg.h"

CWitsInputCommands::CWitsInputCommands(AppCore& app, CTidemarkDoc& doc, QtUiHost& ui, CMainFrame& frame)
    : app_(app), doc_(doc), ui_(ui), frame_(frame), input_(app, doc) {
    frame_.SetCommandHandler(cmd::kFromWitsSerial, [this] { OnFromWitsSerial(); });
    frame_.SetCommandHandler(cmd::kFromWitsNetwork, [this] { OnFromWitsNetwork(); });
}

CWitsInputCommands::~CWitsInputCommands() {
    frame_.SetCommandHandler(cmd::kFromWitsSerial, nullptr);
    frame_.SetCommandHandler(cmd::kFromWitsNetwork, nullptr);
    // A connect in progress ends within its time-out; its result finds no receiver.
    if (opener_.joinable()) opener_.join();
}

bool CWitsInputCommands::ConnectSerial(std::unique_ptr<CDevice> device, CTidemarkDoc::DriverFactory factory) {
    if (!view_) return false;
    // A click on the label and timer 1 open a new port with the same options; the device comes
    // with the document's driver kind set for the serial input.
    const SerialOptions options = static_cast<const SerialOptions&>(device->GetOptions());
    std::function<std::unique_ptr<CDevice>()> remake = [this, options] {
        return input_.MakeSerialDevice(options);
    };
    return view_->ConnectDeviceSource(QString::fromLatin1(kSourceLabel), cmd::kFromWitsSerial,
                                      std::move(device), remake, 0, std::move(factory));
}

void CWitsInputCommands::ShowModbusFailure() {
    const std::string failure = input_.ApplyModbusServer();
    if (!failure.empty()) ui_.Show(failure, platform::MsgIcon::Warning);
}

void CWitsInputCommands::OnFromWitsSerial() {
    wits::WitsInputConfig config = input_.Configuration();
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
    if (running) {
        input_.ReconfigureSerialInput();
        ShowModbusFailure();
        return;
    }
    ShowModbusFailure();
    input_.StartWitsSerialInput(SerialOptions(source.comport, source.baudRate),
                                [this](std::unique_ptr<CDevice> device, CTidemarkDoc::DriverFactory factory) {
                                    return ConnectSerial(std::move(device), std::move(factory));
                                });
}

void CWitsInputCommands::OnFromWitsNetwork() {
    if (connecting_) return;
    modbus::CWitsModbusDlg dlg(ui_, input_.Configuration(), &frame_);
    if (dlg.exec() != QDialog::Accepted) return;
    input_.SetConfiguration(dlg.Result());
    std::string error;
    if (!input_.Save(error)) ui_.Show(error, platform::MsgIcon::Error);
    if (input_.SerialInputRunning()) {
        input_.ReconfigureSerialInput();
        return;
    }
    if (doc_.IsConnected() || input_.NetworkSources().empty()) return;
    ShowModbusFailure();
    OpenNetwork(false);
}

void CWitsInputCommands::OpenNetwork(bool unattended) {
    if (connecting_ || !view_ || input_.NetworkSources().empty()) return;
    // The label shows the attempt at once; a click on it and timer 1 come back here, so that no
    // attempt opens the sources on this thread.
    view_->BeginOpenedSource(QString::fromLatin1(kSourceLabel), cmd::kFromWitsNetwork,
                             [self = QPointer<CWitsInputCommands>(this)](bool fromTimer) {
                                 if (self) self->OpenNetwork(fromTimer);
                             });
    auto device = std::make_shared<std::unique_ptr<wits::CMultiWitsDevice>>(input_.MakeNetworkDevice());
    if (opener_.joinable()) opener_.join();
    connecting_ = true;
    unattended_ = unattended;
    QPointer<CWitsInputCommands> self(this);
    opener_ = std::thread([self, device] {
        platform::ErrorRecord e;
        const bool opened = (*device)->Open(e);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, device, opened, e] {
                if (self) self->FinishNetworkOpen(device, opened, e.message);
            },
            Qt::QueuedConnection);
    });
}

void CWitsInputCommands::FinishNetworkOpen(std::shared_ptr<std::unique_ptr<wits::CMultiWitsDevice>> device,
                                           bool opened, std::string error) {
    connecting_ = false;
    // Another source was chosen meanwhile: this attempt is over.
    if (!view_ || doc_.IsConnected() || view_->SourceCommand() != cmd::kFromWitsNetwork) {
        device->reset();
        emit NetworkConnectFinished(false);
        return;
    }
    if (!opened) {
        // Unattended (automatic reconnection): the text goes to the status bar, not into a box.
        const std::string text = modbus::WitsInput::OpenFailureText(**device, error);
        if (unattended_)
            ui_.SetStatusText(text);
        else
            ui_.Show(text, platform::MsgIcon::Error);
        device->reset();
        view_->OpenFailed();
        emit NetworkConnectFinished(false);
        return;
    }
    const bool quiet = doc_.Quiet();
    if (unattended_) doc_.SetQuiet(true);
    const bool ok = input_.ConnectNetworkDevice(
        std::move(*device), [this](std::unique_ptr<CDevice> d, CTidemarkDoc::DriverFactory f) {
            return view_->ConnectOpenedSource(std::move(d), 0, std::move(f));
        });
    doc_.SetQuiet(quiet);
    emit NetworkConnectFinished(ok);
}
