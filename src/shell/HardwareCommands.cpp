/*
 * Binds the main menu's hardware commands and the form's buttons to CHardwareCommands, whose
 * handlers open dialogs over the given window and write accepted choices back to the core. The
 * shutdown or weight-limit procedure runs on a worker thread guarded by running_. That thread is
 * joined before a new one starts and in the destructor. The setup tool is checked on disk before
 * it is started detached.
 */
#include "shell/HardwareCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>

#include "app/AppCore.h"
#include "app/Config.h"
#include "document/TidemarkDoc.h"
#include "modbus/RtdSettings.h"
#include "modbus/gui/RtdCalibDlg.h"
#include "platform/Messages.h"
#include "platform/SerialPorts.h"
#include "platform/SystemError.h"
#include "platform/UiHost.h"
#include "shell/MainFrame.h"
#include "utility/gui/DirDlg.h"
#include "utility/gui/HardwareDialogs.h"
#include "view/gui/TidemarkView.h"

namespace {

constexpr int kRemoteSource = 2;
// The form's button with its own number (no menu command of its own).
constexpr int kShutdownButtonId = 1163;

}  // namespace

CHardwareCommands::CHardwareCommands(AppCore& core, CTidemarkDoc& doc, platform::IUiHost& ui, QWidget* window)
    : core_(core), doc_(doc), ui_(ui), window_(window) {}

void CHardwareCommands::OnStravikHardware() {
    // Refused only when connected without a logger source and the last source was kRemoteSource.
    if (doc_.IsConnected() && !doc_.LoggerSource() && core_.LastDataSource() == kRemoteSource) {
        ui_.Show("Stravik Hardware cannot be configured when connected to Helmscope over network",
                 platform::MsgIcon::Information);
        return;
    }
    const auto& device = core_.Device();
    std::string address = device.ip.empty() ? StravikDeviceSettings::kDefaultAddress : device.ip;
    // The port is appended only when it is not the default: HOST with port P becomes "HOST:P", and
    // an empty ip falls back to kDefaultAddress.
    if (device.port != StravikDeviceSettings::kDefaultPort) address += ":" + std::to_string(device.port);
    utility::FileManagerEndpoint endpoint;
    endpoint.utilityPort = core_.UtilityPort();
    endpoint.ftpPort = core_.FtpPort();
    utility::CDirDlg dlg(ui_, endpoint, QString::fromStdString(address),
                         QString::fromStdString(core_.DataFolder()), window_);
    if (dlg.exec() != QDialog::Accepted) return;
    // The folder, FTP port and stored device are written only when the new address is accepted.
    if (core_.SetLoggerAddress(dlg.Address().toStdString())) {
        core_.SetDataFolder(dlg.LocalFolder().toStdString());
        core_.SetFtpPort(dlg.FtpPort());
        core_.WriteStravikDevice();
    }
}

CHardwareCommands::~CHardwareCommands() {
    if (procedure_.joinable()) procedure_.join();
}

void CHardwareCommands::OnShutdownButton() {
    // exchange returns the previous value, so a press while a procedure runs returns here and two
    // presses cannot both start one.
    if (running_.exchange(true)) return;
    // The previous thread has finished its work but must still be joined, since assigning to a
    // joinable std::thread terminates the program.
    if (procedure_.joinable()) procedure_.join();
    // Read on the calling thread and captured by value, so the worker never reads the core itself.
    const utility::HardwareEndpoint at{core_.LoggerAddress(), core_.UtilityPort()};
    const bool weight = core_.CurrentJobHeader().jobType == kJobCoiledTubing;
    procedure_ = std::thread([this, at, weight] {
        // The dialogs and the job comment belong to the window's thread.
        utility::CQtHardwareInput input(ui_, window_,
                                        [this](const std::string& text) { doc_.AddComment(text); });
        utility::CrossThreadInput onWindow(input, window_);
        if (weight)
            utility::SetWeightLimits(at, ui_, onWindow);
        else
            utility::SetShutdownPressure(at, ui_, onWindow);
        // Cleared last, so the next press may start another procedure and join this thread.
        running_ = false;
    });
}

void CHardwareCommands::OnDiagnostics() {
    utility::CHelmscopeDiagnos dlg(core_.CurrentJobHeader(), window_);
    dlg.exec();
}

void CHardwareCommands::OnSensorInterfaceCalibration() {
    std::vector<platform::SerialPortInfo> ports = platform::EnumerateSerialPorts();
    // The fallback list is offered when no serial port is found.
    if (ports.empty()) ports = platform::FallbackSerialPorts();
    modbus::rtd::CRtdCalibDlg dlg(ui_, ports, &core_.Profile(),
                                  modbus::rtd::ReadAccessCode(core_.Configuration()), window_);
    dlg.exec();
}

void CHardwareCommands::OnSetupUtility() {
    const pugi::xml_attribute a = core_.Configuration().FindAttribute("setupUtility");
    const QString configured = a ? QString::fromUtf8(a.value()).trimmed() : QString();
    if (configured.isEmpty()) {
        ui_.Show("Stravik System Utility has not been installed", platform::MsgIcon::Error);
        return;
    }
    // A bare name is looked up on PATH; anything else is a path as it stands.
    QString program = configured;
    // No slash means a bare name: "tool" is looked up on PATH, while "./tool" or "/opt/x/tool" is
    // checked as given.
    if (!configured.contains(QLatin1Char('/'))) {
        program = QStandardPaths::findExecutable(configured);
        if (program.isEmpty()) {
            // Not being found on PATH is reported as ENOENT, in the same message form as the
            // checks below.
            ui_.Show(platform::FormatSystemError("starting " + configured.toStdString(), ENOENT),
                     platform::MsgIcon::Error);
            return;
        }
    }
    // The system's own reason when the file cannot be run (missing, a folder, not executable):
    // the detached start below would only say that it failed.
    const QByteArray native = QFile::encodeName(program);
    struct stat st {};
    int error = 0;
    // The first failing check wins: a missing file gives stat's errno, a folder gives EISDIR, and
    // a file without execute permission gives access's errno.
    if (::stat(native.constData(), &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (::access(native.constData(), X_OK) != 0)
        error = errno;
    if (error != 0) {
        ui_.Show(platform::FormatSystemError("starting " + program.toStdString(), error),
                 platform::MsgIcon::Error);
        return;
    }
    // Started as a program with no shell in between: the configured text is a path, not a command.
    if (!QProcess::startDetached(program, QStringList()))
        ui_.Show(platform::FormatStepError("starting " + program.toStdString(),
                                           "the program could not be started"),
                 platform::MsgIcon::Error);
}

void ConnectHardwareCommands(CMainFrame& frame, CTidemarkView& view, CHardwareCommands& hardware) {
    CHardwareCommands* h = &hardware;
    frame.SetCommandHandler(cmd::kStravikHardware, [h] { h->OnStravikHardware(); });
    frame.SetCommandHandler(cmd::kStravikDiagnostics, [h] { h->OnDiagnostics(); });
    frame.SetCommandHandler(cmd::kSensorInterfaceCalibration, [h] { h->OnSensorInterfaceCalibration(); });
    frame.SetCommandHandler(cmd::kSetupUtility, [h] { h->OnSetupUtility(); });
    // The form's own Setup Utility button runs the same handler as the menu.
    if (QPushButton* b = view.Button(cmd::kSetupUtility))
        QObject::connect(b, &QPushButton::clicked, h, [h] { h->OnSetupUtility(); });
    // The form's "Shutdown Pressure" button (relabelled "Weight Limit" on coiled-tubing jobs).
    if (QPushButton* b = view.Button(kShutdownButtonId)) {
        // The button is enabled here; the connections use h as context, so they end when the
        // commands object is destroyed.
        b->setEnabled(true);
        QObject::connect(b, &QPushButton::clicked, h, [h] { h->OnShutdownButton(); });
    }
}
