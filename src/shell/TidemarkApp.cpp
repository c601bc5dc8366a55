/*
 * Builds, wires and tears down the desktop application. InitInstance creates the core, document,
 * acquisition session, command objects, theme, main frame and view in dependency order, connects
 * menu commands, posted window messages and recent files to them, then starts the data servers and
 * opens any job file named on the command line. Commands that change the source (new, open,
 * recent, a command-line CSV) first confirm with the user, then stop the acquisition session and
 * run their follow-up only once it reports done; each ends by refreshing which source commands are
 * enabled. ExitInstance, and the destructor for whatever is left, release the objects holding the
 * document or frame before those themselves.
 */
#include "shell/TidemarkApp.h"

#include "shell/AdvancedGraphCommands.h"

#include "shell/HardwareCommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "app/ConfigSections.h"
#include "chart/gui/Graph.h"
#include "document/gui/DefOptions.h"
#include "platform/Messages.h"
#include "platform/SystemError.h"
#include "platform/gui/FileDialogFolders.h"
#include "shell/AboutDialog.h"
#include "shell/ExportCommands.h"
#include "view/gui/TidemarkView.h"

namespace {

// The application icon in the sizes the build drew from its SVG (resources/desktop).
QIcon WindowIcon() {
    // Each size is added with its own QSize, so Qt can pick the nearest drawn image instead of
    // scaling a single one.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/com.stravik.Helmscope.png").arg(size),
                     QSize(size, size));
    return icon;
}

}  // namespace

// Only the core is built here; the document, window and commands come in InitInstance, so nothing
// else exists until it runs.
CTidemarkApp::CTidemarkApp(InstallRoots roots, QObject* parent)
    : QObject(parent), core_(ui_, std::move(roots)) {}

// After ExitInstance most owners are already reset, so each step here checks or resets its member
// individually.
CTidemarkApp::~CTidemarkApp() {
    // The driver's threads call the view: they end before the frame (and the view) goes.
    if (session_) session_->Shutdown();
    if (doc_) {
        // Disconnecting and detaching the view keep the document from calling into the view while
        // the frame, which owns it, is destroyed.
        doc_->Disconnect(true);
        doc_->SetView(nullptr);
    }
    // Before the frame, whose commands they hold.
    witsIn_.reset();
    wits_.reset();
    // Detaching the frame from ui_ stops queued messages and status texts from being directed at
    // it.
    ui_.SetMainFrame(nullptr);
    platform::UninstallFileDialogFolders(dialogFolders_.get());
}

// Returns false only when the data servers refuse to start; members not yet created by then stay
// null, which ExitInstance and the destructor allow for.
bool CTidemarkApp::InitInstance(const QStringList& args) {
    QApplication::setOrganizationName(QStringLiteral("Stravik Systems"));
    QApplication::setApplicationName(QStringLiteral("Helmscope"));
    QApplication::setApplicationVersion(QString::fromStdString(GetVersionText()));
    QApplication::setWindowIcon(WindowIcon());
    // The desktop entry's name: a Wayland desktop matches the window to the menu entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.stravik.Helmscope"));

    // Messages shown on the way are queued: they appear over the frame once it is up.
    core_.Start();
    // The endpoint is read on the GUI thread when a command is posted.
    commands_ = std::make_unique<utility::LoggerCommands>(ui_, [this] {
        // The endpoint is built anew at each call, so a changed logger address or port applies to
        // the next command without rebuilding LoggerCommands.
        return utility::LoggerEndpoint{core_.LoggerAddress(), core_.UtilityPort()};
    });
    doc_ = std::make_unique<CTidemarkDoc>(core_, commands_.get());
    session_ = std::make_unique<acquisition::AcquisitionSession>(
        *doc_, acquisition::AcquisitionSession::Options{
                   acquisition::AcquisitionSession::kRetryMs, [](std::function<void()> fn) {
                       // Every continuation the session hands over is queued on the application
                       // object, so it runs on the GUI thread whichever thread finished the work.
                       QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                                 Qt::QueuedConnection);
                   }});
    modbus_ = std::make_unique<modbus::CModbusCommands>(core_, *doc_, ui_);
    cloud_ = std::make_unique<CCloudCommands>(core_, *doc_, ui_);
    // Calibration reads the Modbus input settings only when it needs them, which relies on
    // modbus_, created on the line before, still existing then.
    calibration_ = std::make_unique<CCalibrationCommands>(core_, *doc_, ui_,
                                                          [this] { return modbus_->Input().Settings(); });
    doc_->OnNewDocument();

    dialogFolders_ = std::make_unique<platform::FileDialogFolders>(core_.Profile());
    platform::InstallFileDialogFolders(dialogFolders_.get());
    // The theme is built before the frame, so the frame's widgets start in the chosen palette; its
    // menu can be filled only once the frame exists.
    theme_ = std::make_unique<CThemeManager>(core_.Profile(), CThemeManager::SessionBusIfAny());
    frame_ = std::make_unique<CMainFrame>(core_.Profile());
    theme_->FillMenu(frame_->ThemeMenu());
    // From here the messages queued during core_.Start can be shown over the frame.
    ui_.SetMainFrame(frame_.get());
    // The view is parented to the frame, which deletes it; view_ is a plain pointer and is nulled
    // in ExitInstance.
    view_ =
        new CTidemarkView(core_, *doc_, ui_, ViewServices{*commands_, chartStop_, *session_}, frame_.get());
    frame_->setCentralWidget(view_);
    doc_->SetView(view_);
    hardware_ = std::make_unique<CHardwareCommands>(core_, *doc_, ui_, frame_.get());
    advanced_ = std::make_unique<CAdvancedGraphCommands>(*view_, frame_.get(), &core_.Profile());
    // The Connect calls come after hardware_ and advanced_ exist, since ConnectView binds commands
    // to both.
    ConnectCommands();
    ConnectDocument();
    ConnectView();
    ConnectRecentFiles();

    std::vector<std::string> list;
    for (const QString& a : args) list.push_back(a.toStdString());
    // jobFile_ holds a path only when the command line names one.
    jobFile_ = JobFileFromCommandLine(list);
    UpdateTitle();

    frame_->RestorePlacement();
    frame_->show();
    // The data servers come up before any source, so that viewers can join from the first record;
    // No to "start another instance?" ends the program.
    servers_ = std::make_unique<CDataServers>(core_, *doc_, ui_);
    // The servers start after the frame is shown, so their question appears over a visible window
    // and they can report on its status bar.
    if (!servers_->Start(frame_->StatusBar())) return false;
    wits_ = std::make_unique<CWitsOutputCommands>(core_, *doc_, ui_, *frame_, servers_.get());
    witsIn_ = std::make_unique<CWitsInputCommands>(core_, *doc_, ui_, *frame_);
    // WITS input is given the same bind address the data servers use.
    witsIn_->SetModbusBindAddress(servers_->BindAddress());
    witsIn_->SetView(view_);
    mqtt_ = std::make_unique<CMqttRelay>(core_, *doc_, ui_);
    mqtt_->Apply();
    auto* exports = new CExportCommands(core_, *doc_, *view_, ui_, *frame_);  // owned by the frame
    exports->SetHorizontalDrawer(
        [this](std::int64_t from, std::int64_t to, std::string& png, std::string& error) {
            // advanced_ is reset early in ExitInstance; an export asking for a drawing after that
            // gets an error text instead of a call through a null pointer.
            if (!advanced_) {
                error = "the Advanced Graph window is gone";
                return false;
            }
            return advanced_->RenderHorizontal(from, to, png, error);
        });
    // A job file named on the command line is opened instead of connecting to the logger.
    view_->OnInitialUpdate(jobFile_.has_value());
    // The window never gets so small that the chart scrolls its time axis out of sight: the
    // chart's scroll area keeps the chart's least width; the rest (read-outs, margins, menu bar)
    // is what the frame holds besides it now.
    const Graph::CGraph* chart = view_->Chart();
    // For example, a two-track chart whose LeastWidth is 700 gets the larger of kMinWidthTwoTracks
    // and 710; with no chart the four-track minimum is used.
    int chartWidth = chart && chart->TrackCount() == 2 ? CTidemarkView::kMinWidthTwoTracks
                                                       : CTidemarkView::kMinWidthFourTracks;
    // The view keeps 10 pixels right of the chart.
    if (chart) chartWidth = std::max(chartWidth, chart->LeastWidth() + 10);
    // The chart's grandparent is taken as the scrolled area; besides is the frame's width not
    // spent on it, so a 1200-pixel frame with a 900-pixel area gives 300 added to chartWidth, and
    // without that area the view's minimum size hint width is used.
    const QWidget* scrolled =
        chart && chart->parentWidget() ? chart->parentWidget()->parentWidget() : nullptr;
    const int besides = scrolled ? frame_->width() - scrolled->width() : view_->minimumSizeHint().width();
    frame_->SetMinimumContentSize(QSize(besides + chartWidth, CMainFrame::kMinHeight));
    // The WITS0 pane stays empty until a WITS0 output runs.
    frame_->StatusBar()->SetPaneText(CIndicatorStatusBar::kWitsOutput, QString());
    // The command-line file opens only after the servers and view are ready, since opening it
    // resets the view and starts playback.
    if (jobFile_) OpenCommandLineFile(*jobFile_);
    UpdateCommandStates();
    return true;
}

// Tears down in dependency order: chart waits end first, then the session and the document's
// source stop, views are detached from everything that kept them, and the objects holding the
// document go before the frame, the session and the document.
int CTidemarkApp::ExitInstance() {
    // Every wait of the chart's data set ends now, so no painter or writer holds up the exit.
    chartStop_.Set();
    advanced_.reset();  // the Advanced Graph window closes with the main frame
    // The window closed once the source was closed (see the closing handler), so this waits for
    // nothing in the program; a test that ends without closing the window waits here.
    if (session_) session_->Shutdown();
    if (doc_) {
        doc_->OnCloseDocument();
        doc_->Disconnect(true);
        doc_->SetView(nullptr);
    }
    // The frame still owns the view; nulling view_ makes UpdateCommandStates return at once from
    // here on.
    view_ = nullptr;
    if (modbus_) modbus_->SetView(nullptr);
    if (cloud_) cloud_->SetView(nullptr);
    if (calibration_) calibration_->SetView(nullptr);
    ui_.SetMainFrame(nullptr);
    witsIn_.reset();
    wits_.reset();
    servers_.reset();
    mqtt_.reset();
    // Everything that holds the document goes before it: their destructors still reach it.
    hardware_.reset();
    modbus_.reset();
    cloud_.reset();
    calibration_.reset();
    // Destroying the frame also destroys the view and the export commands it owns, after the
    // command objects that hold it.
    frame_.reset();
    session_.reset();
    doc_.reset();
    // The folders are uninstalled before being freed, so no file dialog reaches a deleted store.
    platform::UninstallFileDialogFolders(dialogFolders_.get());
    dialogFolders_.reset();
    return 0;
}

void CTidemarkApp::ConnectDocument() {
    frame_->SetCommandHandler(cmd::kFileNew, [this] { OnFileNew(); });
    SetOpenJobFileHandler([this](const std::string& path) { OpenJobFile(path); });
    frame_->SetCommandHandler(cmd::kDataOptions, [this] { OnDataOptions(); });
    frame_->SetCommandHandler(cmd::kStopRecording, [this] {
        // WITS output is told first, so it acts before the view stops the recording.
        if (wits_) wits_->BeforeStopRecording();
        view_->OnStopRecording(0);
    });
    frame_->SetClosingHandler([this] {
        // Returns true only when nothing runs. Otherwise it returns false, and after the user's
        // Yes the session stops the source and then closes the frame again; that second close
        // finds everything idle and passes, and closeConfirmed_ keeps the question from being
        // repeated.
        if (session_->Idle() && !doc_->IsConnected()) return true;
        // Closing the window ends the recording: not without the user's word.
        if (!closeConfirmed_ && doc_->IsConnected() &&
            ui_.Ask("Helmscope is recording. Are you sure you want to stop recording and exit?",
                    platform::MsgButtons::YesNo, platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
            return false;
        closeConfirmed_ = true;
        // The source is closed on the session's thread; the window closes when it is done.
        QPointer<CMainFrame> frame(frame_.get());
        session_->Stop(true, [frame] {
            if (frame) frame->close();
        });
        return false;
    });
    // Posted messages reach this handler on the GUI thread; it returns true for the four kinds it
    // handles and false for any other.
    frame_->SetMessageHandler([this](int message, std::int64_t param, const QString& text) {
        if (message == msg::kCmdStopRecording) {
            view_->OnStopRecording(param);
            return true;
        }
        if (message == msg::kReloadCurveSettings) {
            view_->ReloadCurveSettings();
            return true;
        }
        if (message == msg::kRemoteViewerChanged) {
            if (servers_) servers_->OnViewerNotice(param, view_, frame_->StatusBar());
            return true;
        }
        if (message == msg::kErrorText) {
            // ui_.Show queues the text, so several error messages appear one after another instead
            // of stacking.
            ui_.Show(text.toStdString(), platform::MsgIcon::Error);
            return true;
        }
        return false;
    });
}

bool CTidemarkApp::ConfirmStopDownloading() {
    // Without a connection no question is asked and the answer is true.
    return !doc_->IsConnected() ||
           ui_.Ask("Are you sure you want to stop downloading?", platform::MsgButtons::YesNo,
                   platform::MsgIcon::Question) == platform::MsgAnswer::Yes;
}

void CTidemarkApp::UpdateTitle() {
    const std::string title = doc_->Title();
    // Only the part after the last slash is shown, so a title of /data/jobs/well7.tdg shows as
    // well7.tdg plus the fixed suffix; a title without a slash is shown whole.
    const auto slash = title.find_last_of('/');
    frame_->setWindowTitle(
        QString::fromStdString(slash == std::string::npos ? title : title.substr(slash + 1)) +
        QStringLiteral(" - Helmscope"));
}

void CTidemarkApp::AfterSourceStopped(std::function<void()> next) {
    // When nothing runs, next is called at once; otherwise the view stops recording and next runs
    // once the session reports the source stopped.
    if (session_->Idle() && !doc_->IsConnected()) {
        next();
        return;
    }
    view_->OnStopRecording(0);
    session_->Stop(false, std::move(next));
}

void CTidemarkApp::OnFileNew() {
    if (!ConfirmStopDownloading()) return;
    AfterSourceStopped([this] {
        doc_->OnCloseDocument();
        doc_->OnNewDocument();
        view_->OnInitialUpdate(true);
        UpdateTitle();
        UpdateCommandStates();
    });
}

void CTidemarkApp::OpenJobFile(const std::string& path) {
    if (!ConfirmStopDownloading()) return;
    AfterSourceStopped([this, path] {
        doc_->OnCloseDocument();
        // A failed open falls back to a new document, so the view always starts on an open one.
        if (!doc_->OnOpenDocument(path)) doc_->OnNewDocument();
        // A newly opened document starts on an empty chart, as a new one does.
        view_->OnInitialUpdate(true);
        UpdateTitle();
        // If the opened document left job data to play back, the view plays it on the freshly
        // reset chart.
        if (const auto data = doc_->TakePendingPlayback()) view_->PlayBackJobData(*data);
        UpdateCommandStates();
    });
}

void CTidemarkApp::OpenCommandLineFile(const std::string& path) {
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
    // The suffix check ignores case, so DATA.CSV is played back into a new document; every other
    // suffix, or none at all, is opened as a job file.
    if (suffix.compare(QStringLiteral("csv"), Qt::CaseInsensitive) != 0) {
        OpenJobFile(path);
        return;
    }
    if (!ConfirmStopDownloading()) return;
    AfterSourceStopped([this, path] {
        doc_->OnCloseDocument();
        doc_->OnNewDocument();
        view_->OnInitialUpdate(true);
        UpdateTitle();
        view_->PlayBackJobData(path);
        UpdateCommandStates();
    });
}

void CTidemarkApp::OnDataOptions() {
    CDefOptions dlg(core_, *doc_, ui_, frame_.get());
    dlg.exec();
    // The options dialog can change what the servers' panes and the MQTT relay use, so both are
    // refreshed after it closes.
    if (servers_) servers_->RefreshPanes(frame_->StatusBar());
    if (mqtt_) mqtt_->Apply();
}

void CTidemarkApp::OnStopRecording(std::int64_t connection) {
    view_->OnStopRecording(connection);
}

void CTidemarkApp::ConnectView() {
    view_->SetCommandStateHandler([this] { UpdateCommandStates(); });
    view_->SetFullScreenHandler([this] { frame_->ToggleFullScreen(); });
    frame_->SetCommandHandler(cmd::kFromStravik, [this] { view_->OnFromStravik(false); });
    frame_->SetCommandHandler(cmd::kFromSerial, [this] { view_->OnFromSerial(); });
    frame_->SetCommandHandler(cmd::kFromNetwork, [this] { view_->OnFromNetwork(); });
    frame_->SetCommandHandler(cmd::kFromMqtt, [this] { view_->OnFromMqtt(); });
    frame_->SetCommandHandler(cmd::kFromCrossmere, [this] { view_->OnFromCrossmere(); });
    // Each command object gets the view before its command is connected.
    modbus_->SetView(view_);
    frame_->SetCommandHandler(cmd::kFromModbusSerial, [this] { modbus_->OnFromModbusSerial(); });
    cloud_->SetView(view_);
    frame_->SetCommandHandler(cmd::kFromCloud, [this] { cloud_->OnFromCloud(); });
    calibration_->SetView(view_);
    frame_->SetCommandHandler(cmd::kLabSensorCalibration, [this] { calibration_->OnLabSensorCalibration(); });
    frame_->SetCommandHandler(cmd::kPressureSwitchCalibration,
                              [this] { calibration_->OnPressureSwitchCalibration(); });
    frame_->SetCommandHandler(cmd::kFromFile, [this] { OnFromFile(); });
    frame_->SetCommandHandler(cmd::kFileOpenHistorian, [this] { OnOpenFromHistorian(); });
    frame_->SetCommandHandler(cmd::kCombineDataFiles, [this] { OnCombineDataFiles(); });
    frame_->SetCommandHandler(cmd::kJobInformation, [this] { OnJobInformation(); });
    frame_->SetCommandHandler(cmd::kReportGenerate, [this] { OnReportGenerate(); });
    frame_->SetCommandHandler(cmd::kComments, [this] { view_->OnComments(); });
    frame_->SetCommandHandler(cmd::kClearChart, [this] { view_->OnClearChart(); });
    frame_->SetCommandHandler(cmd::kRefreshChart, [this] { view_->OnRefreshChart(); });
    frame_->SetCommandHandler(cmd::kFitWholeJob, [this] {
        if (Graph::CGraph* chart = view_->Chart()) chart->FitToData();
    });
    // The menu's zero commands press the form's buttons, so they do what the buttons do (a
    // calibration job takes over Zero Totals) and only while the buttons can be pressed.
    for (const int id : {cmd::kZeroPressure, cmd::kZeroTotals}) {
        // A command whose button or menu action is missing is skipped.
        QPushButton* button = view_->Button(id);
        QAction* action = frame_->Action(id);
        if (!button || !action) continue;
        frame_->SetCommandHandler(id, [button] {
            // Enabled and visible are checked when the command fires, so a shortcut cannot press a
            // button the form hides or disables.
            if (button->isEnabled() && button->isVisible()) button->click();
        });
        // The menu shows the button's caption and state as they are when it opens.
        for (QObject* o : action->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o))
                connect(menu, &QMenu::aboutToShow, action, [button, action] {
                    // The action is the connection's context, so the connection ends with the
                    // action.
                    action->setText(button->text());
                    action->setEnabled(button->isEnabled() && button->isVisible());
                });
    }
    frame_->SetCommandHandler(cmd::kFollowLive, [this] {
        if (Graph::CGraph* chart = view_->Chart()) chart->FollowLive();
    });
    frame_->SetCommandHandler(cmd::kResetSettings, [this] { view_->OnResetSettings(); });
    // These form buttons start the sibling programs directly, through the same launcher as the
    // menu.
    for (const int id : {cmd::kPalisor, cmd::kCrossmere})
        if (QPushButton* b = view_->Button(id))
            connect(b, &QPushButton::clicked, this, [this, id] { RunSiblingProgram(id); });
    ConnectHardwareCommands(*frame_, *view_, *hardware_);
    // Read-outs and dial.
    frame_->SetCommandHandler(cmd::kAnalogDial, [this] {
        view_->OnAnalogDial();
        // The check is read back from the view after the toggle, so the menu shows the dial's real
        // state.
        frame_->Action(cmd::kAnalogDial)->setChecked(view_->DialShown());
    });
    frame_->Action(cmd::kAnalogDial)->setChecked(view_->DialShown());
    frame_->SetCommandHandler(cmd::kAlarmOptions, [this] { view_->OnAlarmOptions(); });
    frame_->SetCommandHandler(cmd::kDigitalDisplayOptions, [this] { view_->OnDigitalDisplayOptions(); });
    frame_->SetCommandHandler(cmd::kDefineCustomVariable, [this] { view_->OnDefineCustomVariable(); });
    frame_->SetCommandHandler(cmd::kAdvancedGraph, [this] { advanced_->OnAdvancedGraph(); });
    frame_->SetCommandHandler(cmd::kChartOptions, [this] { view_->OnChartOptions(); });
    // The Advanced Graph button is enabled here regardless of state, and it runs the same command
    // as the menu.
    if (QPushButton* b = view_->Button(cmd::kAdvancedGraph)) {
        b->setEnabled(true);
        connect(b, &QPushButton::clicked, this, [this] { advanced_->OnAdvancedGraph(); });
    }
}

void CTidemarkApp::UpdateCommandStates() {
    // Returns early while the frame or view is missing, as before InitInstance has created them
    // and after ExitInstance has reset them.
    if (!frame_ || !view_) return;
    const bool connected = doc_->IsConnected();
    for (const int id : {cmd::kFromStravik, cmd::kFromSerial, cmd::kFromNetwork, cmd::kFromMqtt,
                         cmd::kFromCrossmere, cmd::kFromModbusSerial, cmd::kFromCloud})
        if (QAction* a = frame_->Action(id)) a->setEnabled(!connected);
    // Comments from remote viewers go to the logger of the current source, and only to it.
    if (servers_) {
        std::optional<utility::LoggerEndpoint> logger;
        // Only a TCP logger of the current connection gets an endpoint; otherwise nullopt clears
        // it, so remote comments are not sent to an earlier logger.
        if (connected && doc_->LoggerOverTcp())
            logger = utility::LoggerEndpoint{doc_->LastLoggerOptions().host, core_.UtilityPort()};
        servers_->SetLoggerEndpoint(logger);
    }
    // Stop Recording also stays enabled while the view reports a reconnect as armed.
    if (QAction* a = frame_->Action(cmd::kStopRecording)) a->setEnabled(connected || view_->ReconnectArmed());
    if (witsIn_) witsIn_->UpdateCommandStates();
}

void CTidemarkApp::ConnectCommands() {
    frame_->SetCommandHandler(cmd::kAppAbout, [this] { OnAppAbout(); });
    frame_->SetCommandHandler(cmd::kHelpUserGuide, [this] { OnUserGuide(); });
    frame_->SetCommandHandler(cmd::kRestoreDefaultOptions, [this] { OnRestoreDefaults(); });
    frame_->SetCommandHandler(cmd::kTwoCharts, [this] { OnTrackCount(2); });
    frame_->SetCommandHandler(cmd::kFourCharts, [this] { OnTrackCount(4); });
    frame_->SetCommandHandler(cmd::kPalisor, [this] { RunSiblingProgram(cmd::kPalisor); });
    frame_->SetCommandHandler(cmd::kFatigueCalculation, [this] { OnFatigueCalculation(); });
    UpdateTrackChecks();
}

void CTidemarkApp::SetOpenJobFileHandler(std::function<void(const std::string&)> handler) {
    // A null handler removes the File > Open command; otherwise a cancelled dialog calls nothing.
    if (!handler) {
        frame_->SetCommandHandler(cmd::kFileOpen, nullptr);
        return;
    }
    frame_->SetCommandHandler(cmd::kFileOpen, [this, handler = std::move(handler)] {
        const QString path = PromptForJobFile();
        if (!path.isEmpty()) handler(path.toStdString());
    });
}

QString CTidemarkApp::PromptForJobFile() {
    // The dialog starts in the folder remembered under JobFile, falling back to the data folder,
    // and a new folder is remembered only when a file is accepted.
    QFileDialog dialog(frame_.get(), tr("Open"),
                       platform::DialogStart("JobFile", QString::fromStdString(core_.DataFolder())),
                       QStringLiteral("Helmscope (*.tdg);;All files (*.*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("tdg"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    platform::RememberDialogFolder("JobFile", dialog.selectedFiles().front());
    return dialog.selectedFiles().front();
}

void CTidemarkApp::RunSiblingProgram(int command) {
    const char* shortcut = nullptr;
    const char* missing = nullptr;
    // An unknown command returns without a message.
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
    // An empty path means the shortcut was not found and is reported as not installed; otherwise
    // the desktop opens it, and only a refusal is reported.
    const std::string path = FindProgramShortcut(shortcut);
    if (path.empty()) {
        ui_.Show(missing, platform::MsgIcon::Error);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        ui_.Show(platform::FormatStepError("starting " + path, "the desktop could not open the launcher"),
                 platform::MsgIcon::Error);
}

void CTidemarkApp::OnAppAbout() {
    CAboutDlg dlg(QString::fromStdString(core_.DataFolder()), frame_.get());
    dlg.exec();
}

void CTidemarkApp::OnUserGuide() {
    // A second request raises the open guide instead of creating another window.
    if (guide_) {
        guide_->raise();
        guide_->activateWindow();
        return;
    }
    // An empty path means the guide is not shipped; the user is told where it belongs.
    const std::string path = core_.Shipped().Path("USER-GUIDE.md");
    if (path.empty()) {
        ui_.Show(
            "The user guide is not installed with this copy of Helmscope (it belongs in "
            "share/helmscope/guide beside the program's folder).",
            platform::MsgIcon::Information);
        return;
    }
    guide_ = new CUserGuideWindow(QString::fromStdString(path), frame_.get());
    guide_->show();
}

void CTidemarkApp::OnRestoreDefaults() {
    core_.Configuration().RestoreDefaults();
}

void CTidemarkApp::OnTrackCount(int tracks) {
    // Only the stored count and the menu checks change now; the chart keeps its tracks until a
    // restart.
    WriteTrackCount(core_.Configuration(), tracks);
    UpdateTrackChecks();
    ui_.Show("Please restart Helmscope for change in tracks to take effect.", platform::MsgIcon::Information);
}

void CTidemarkApp::UpdateTrackChecks() {
    const int tracks = ReadTrackCount(core_.Configuration());
    // Both actions must exist; this runs from ConnectCommands after the frame is built.
    frame_->Action(cmd::kTwoCharts)->setChecked(tracks == 2);
    frame_->Action(cmd::kFourCharts)->setChecked(tracks == 4);
}

// ---- Recent files and the modified flag ---------------------------------------------------------

void CTidemarkApp::ConnectRecentFiles() {
    frame_->SetRecentFiles(
        [this] {
            // The list is fetched at each call, and a missing list gives an empty menu.
            RecentFileList* list = core_.RecentFiles();
            return list ? list->Files() : std::vector<std::string>{};
        },
        [this](const std::string& path) { OpenRecentFile(path); });
    // Qt shows the modified state where the title holds "[*]": after the document's name.
    const auto markTitle = [this](const QString& title) {
        // For example, "well7.tdg - Helmscope" becomes "well7.tdg[*] - Helmscope". Setting the
        // title fires windowTitleChanged again, and this check returns early then, so it does not
        // loop.
        if (title.contains(QStringLiteral("[*]"))) return;
        const QString suffix = QStringLiteral(" - Helmscope");
        frame_->setWindowTitle(title.endsWith(suffix)
                                   ? title.left(title.size() - suffix.size()) + QStringLiteral("[*]") + suffix
                                   : title + QStringLiteral("[*]"));
    };
    connect(frame_.get(), &QWidget::windowTitleChanged, this, markTitle);
    markTitle(frame_->windowTitle());
    // The flag changes on the driver's thread too (comments, headers): the title follows on the
    // GUI thread.
    doc_->SetModifiedHandler([this](bool modified) {
        // Queued on this object so the frame changes on the GUI thread; the frame_ check covers
        // callbacks arriving after ExitInstance has reset it.
        QMetaObject::invokeMethod(
            this,
            [this, modified] {
                if (frame_) frame_->setWindowModified(modified);
            },
            Qt::QueuedConnection);
    });
    // The initial state is set directly, since the handler reports only later changes.
    frame_->setWindowModified(doc_->IsModified());
}

void CTidemarkApp::OpenRecentFile(const std::string& path) {
    // A vanished file is reported and nothing is opened.
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        ui_.Show("The file " + path + " cannot be opened: it no longer exists.", platform::MsgIcon::Error);
        return;
    }
    OpenJobFile(path);
    // The recent menu is rebuilt after the open request.
    frame_->RefreshRecentFiles();
}
// ---- end of recent files and the modified flag --------------------------------------------------
