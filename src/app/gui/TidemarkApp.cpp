/*
 * The desktop application object, which joins the core, the UI host and the main frame.
 * InitInstance sets the application's identity, starts the core while messages are still queued,
 * builds the frame, hands it to the UI host, wires menu commands and shows the window with any job
 * file from the command line in its title. ExitInstance and the destructor detach the frame from
 * the UI host so nothing is delivered to it once it is gone. The commands cover the About box,
 * restoring defaults, the stored track count and starting companion programs through their
 * shortcuts.
 */
#include "app/gui/TidemarkApp.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "app/ConfigSections.h"
#include "app/gui/AboutDialog.h"
#include "app/gui/CommandIds.h"
#include "platform/SystemError.h"

CTidemarkApp::CTidemarkApp(InstallRoots roots, QObject* parent)
    : QObject(parent), core_(ui_, std::move(roots)) {}

CTidemarkApp::~CTidemarkApp() {
    // The host stops delivering to the frame before the members are destroyed.
    ui_.SetMainFrame(nullptr);
}

bool CTidemarkApp::InitInstance(const QStringList& args) {
    QApplication::setOrganizationName(QStringLiteral("Stravik Systems"));
    QApplication::setApplicationName(QStringLiteral("Helmscope"));
    QApplication::setApplicationVersion(QString::fromStdString(GetVersionText()));

    // Messages shown on the way are queued: they appear over the frame once it is up.
    core_.Start();

    // The frame is built after the core has started, and messages raised during start-up wait in
    // the host's queue until it is set below.
    frame_ = std::make_unique<CMainFrame>(core_.Profile());
    ui_.SetMainFrame(frame_.get());
    ConnectCommands();

    std::vector<std::string> list;
    for (const QString& a : args) list.push_back(a.toStdString());
    jobFile_ = JobFileFromCommandLine(list);
    if (jobFile_) frame_->setWindowTitle(QString::fromStdString(*jobFile_) + QStringLiteral(" - Helmscope"));

    // The saved placement is restored before show, so the window first appears where it was left.
    frame_->RestorePlacement();
    frame_->show();
    return true;
}

int CTidemarkApp::ExitInstance() {
    // The frame is detached from the host before it is destroyed.
    ui_.SetMainFrame(nullptr);
    frame_.reset();
    return 0;
}

void CTidemarkApp::ConnectCommands() {
    frame_->SetCommandHandler(cmd::kAppAbout, [this] { OnAppAbout(); });
    frame_->SetCommandHandler(cmd::kRestoreDefaultOptions, [this] { OnRestoreDefaults(); });
    frame_->SetCommandHandler(cmd::kTwoCharts, [this] { OnTrackCount(2); });
    frame_->SetCommandHandler(cmd::kFourCharts, [this] { OnTrackCount(4); });
    frame_->SetCommandHandler(cmd::kPalisor, [this] { RunSiblingProgram(cmd::kPalisor); });
    frame_->SetCommandHandler(cmd::kSetupUtility, [this] { RunSiblingProgram(cmd::kSetupUtility); });
    // The track checks start out from the stored count.
    UpdateTrackChecks();
}

void CTidemarkApp::SetOpenJobFileHandler(std::function<void(const std::string&)> handler) {
    // An empty handler clears the Open command.
    if (!handler) {
        frame_->SetCommandHandler(cmd::kFileOpen, nullptr);
        return;
    }
    // Cancelling the dialog gives an empty path, and then the handler is not called.
    frame_->SetCommandHandler(cmd::kFileOpen, [this, handler = std::move(handler)] {
        const QString path = PromptForJobFile();
        if (!path.isEmpty()) handler(path.toStdString());
    });
}

QString CTidemarkApp::PromptForJobFile() {
    QFileDialog dialog(frame_.get(), tr("Open"), QString::fromStdString(core_.DataFolder()),
                       QStringLiteral("Helmscope (*.tdg);;All files (*.*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("tdg"));
    // Cancel, or no file selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void CTidemarkApp::RunSiblingProgram(int command) {
    const char* shortcut = nullptr;
    const char* missing = nullptr;
    // Only these three commands have shortcuts; any other command returns without a message.
    switch (command) {
        case cmd::kPalisor:
            shortcut = "Palisor.lnk";
            missing = "Palisor has not been installed";
            break;
        case cmd::kSetupUtility:
            shortcut = "Stravik System Utility.lnk";
            missing = "Stravik System Utility has not been installed";
            break;
        case cmd::kCrossmere:
            shortcut = "Crossmere.lnk";
            missing = "Crossmere has not been installed";
            break;
        default:
            return;
    }
    const std::string path = FindProgramShortcut(shortcut);
    // No shortcut found: the user is told that the program is not installed.
    if (path.empty()) {
        ui_.Show(missing, platform::MsgIcon::Error);
        return;
    }
    // The shortcut is opened through the desktop, and a failure is reported as an error.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        ui_.Show(platform::FormatStepError("starting " + path, "the desktop could not open the launcher"),
                 platform::MsgIcon::Error);
}

void CTidemarkApp::OnAppAbout() {
    CAboutDlg dlg(QString::fromStdString(core_.DataFolder()), frame_.get());
    dlg.exec();
}

void CTidemarkApp::OnRestoreDefaults() {
    core_.Configuration().RestoreDefaults();
}

void CTidemarkApp::OnTrackCount(int tracks) {
    WriteTrackCount(core_.Configuration(), tracks);
    // The checks are read back from the configuration, so they show what it now holds.
    UpdateTrackChecks();
    ui_.Show("Please restart Helmscope for change in tracks to take effect.", platform::MsgIcon::Information);
}

void CTidemarkApp::UpdateTrackChecks() {
    // ReadTrackCount gives 1 to 4, so a stored 1 or 3 leaves both items unchecked.
    const int tracks = ReadTrackCount(core_.Configuration());
    frame_->Action(cmd::kTwoCharts)->setChecked(tracks == 2);
    frame_->Action(cmd::kFourCharts)->setChecked(tracks == 4);
}
