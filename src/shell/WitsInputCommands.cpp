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

bool CWitsInputCommands::Connect(int command, std::unique_ptr<CDevice> device,
                                 CTidemarkDoc::DriverFactory factory) {
    if (!view_) return false;
    std::function<std::unique_ptr<CDevice>()> remake;
    if (command == cmd::kFromWitsSerial) {
        const SerialOptions options = static_cast<const SerialOptions&>(device->GetOptions());
        remake = [options]() -> std::unique_ptr<CDevice> { return std::make_unique<CSerialDevice>(options); };
    } else {
        remake = [this]() -> std::unique_ptr<CDevice> { return input_.MakeNetworkDevice(); };
    }
    return view_->ConnectDeviceSource(QString::fromLatin1(kSourceLabel), command, std::move(device), remake,
                                      0, std::move(factory));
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
                                    return Connect(cmd::kFromWitsSerial, std::move(device),
                                                   std::move(factory));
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
    auto device = std::make_shared<std::unique_ptr<wits::CMultiWitsDevice>>(input_.MakeNetworkDevice());
    if (opener_.joinable()) opener_.join();
    connecting_ = true;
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
    if (!opened) {
        ui_.Show(modbus::WitsInput::OpenFailureText(**device, error), platform::MsgIcon::Error);
        device->reset();
        emit NetworkConnectFinished(false);
        return;
    }
    const bool ok = input_.ConnectNetworkDevice(
        std::move(*device), [this](std::unique_ptr<CDevice> d, CTidemarkDoc::DriverFactory f) {
            return Connect(cmd::kFromWitsNetwork, std::move(d), std::move(f));
        });
    emit NetworkConnectFinished(ok);
}
