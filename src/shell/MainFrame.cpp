/*
 * Builds the main window and keeps its state between runs. The constructor makes the status bar
 * and the written-file notice, then BuildMenus creates every command through AddCommand. Each
 * command stays disabled until SetCommandHandler gives it a handler, and triggering looks that
 * handler up by command number each time. StorePlacement writes the window placement to the
 * profile as a 44-byte record on close, and RestorePlacement reads it back. ToggleFullScreen saves
 * the geometry, the state and the status bar's visibility, which CurrentPlacement, the context
 * menu and the application-wide Escape filter rely on.
 */
#include "shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

#include "platform/Messages.h"

namespace {

// Used by DefaultSize when the window has no screen or the screen reports an empty free area.
constexpr QSize kDefaultSize(1024, 768);

// Appends v as four bytes, least significant first: 0x01020304 becomes 04 03 02 01, and -1 becomes
// four 0xFF bytes.
void Put32(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Reads the four bytes starting at at back into a signed number, least significant first, as the
// inverse of Put32. The caller must ensure at + 4 does not exceed the size, which Decode does by
// checking the length first.
std::int32_t Get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

}  // namespace

// Writes eleven numbers in order: the record length, flags, the show command, four placeholders,
// then the normal rectangle's left, top and exclusive right and bottom. A rectangle at 10,20 sized
// 300 by 200 is stored as 10, 20, 310, 220, so Decode's subtraction gives back 300 by 200.
std::vector<std::uint8_t> WindowPlacement::Encode() const {
    std::vector<std::uint8_t> out;
    Put32(out, kSize);
    Put32(out, flags);
    Put32(out, showCmd);
    for (int i = 0; i < 4; ++i) Put32(out, -1);  // minimised and maximised positions: not used
    Put32(out, normal.left());
    Put32(out, normal.top());
    Put32(out, normal.left() + normal.width());
    Put32(out, normal.top() + normal.height());
    return out;
}

std::optional<WindowPlacement> WindowPlacement::Decode(const std::vector<std::uint8_t>& bytes) {
    // A record of any other length, or one whose first number is not 44, is refused, and
    // RestorePlacement then falls back to the default size.
    if (bytes.size() != kSize || Get32(bytes, 0) != kSize) return std::nullopt;
    WindowPlacement p;
    p.flags = Get32(bytes, 4);
    p.showCmd = Get32(bytes, 8);
    // Offsets 12 to 27 hold the unused positions and are skipped.
    const int left = Get32(bytes, 28), top = Get32(bytes, 32), right = Get32(bytes, 36),
              bottom = Get32(bytes, 40);
    p.normal = QRect(left, top, right - left, bottom - top);
    return p;
}

CMainFrame::CMainFrame(platform::ProfileStore& profile, QWidget* parent)
    : QMainWindow(parent), profile_(profile) {
    setWindowTitle(QStringLiteral("Helmscope"));
    status_ = new CIndicatorStatusBar(this);
    setStatusBar(status_);
    // The notice reports through this callback. Each warning box deletes itself when closed, so
    // repeated notices leave no boxes behind.
    written_ = new CWrittenFileNotice(
        [this](const std::string& text) {
            // Not modal: the message needs no answer, and the program goes on meanwhile.
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Helmscope"),
                                        QString::fromStdString(text), QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
        status_);
    // Index 1 among the stretching widgets puts the notice just after the message pane and ahead
    // of the fixed indicator panes on the right.
    status_->insertWidget(1, written_, 0);
    BuildMenus();
    // Filtering every application event lets Escape leave full screen whichever child has the
    // focus. The destructor removes the filter so that no event reaches a destroyed frame.
    qApp->installEventFilter(this);
    SetStatusText(QStringLiteral("Ready"));
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
}

// Every command starts disabled and is enabled only by SetCommandHandler. The triggered slot looks
// the handler up when it fires, so a handler set or replaced later takes effect without
// reconnecting.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text) {
    // "Text\tShortcut" as the menu resources write it.
    const int tab = text.indexOf('\t');
    auto* action = new QAction(tab < 0 ? text : text.left(tab), this);
    // For the text &New, a tab, then Ctrl+N, the label is &New and the shortcut is Ctrl+N. Text
    // without a tab gets no shortcut.
    if (tab >= 0) action->setShortcut(QKeySequence(text.mid(tab + 1)));
    action->setData(id);
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] {
        const auto h = handlers_.find(id);
        if (h != handlers_.end() && h->second) h->second();
    });
    if (menu) menu->addAction(action);
    addAction(action);  // shortcuts keep working while the menu bar is hidden (full screen)
    // Action and SetCommandHandler find commands through this map by their number.
    actions_[id] = action;
    return action;
}

void CMainFrame::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    AddCommand(file, cmd::kFileNew, tr("&New\tCtrl+N"));
    AddCommand(file, cmd::kFileOpen, tr("&Open...\tCtrl+O"));
    AddCommand(file, cmd::kFileOpenHistorian, tr("Open From &Historian..."));
    AddCommand(file, cmd::kDataOptions, tr("Data Options..."));
    AddCommand(file, cmd::kResetSettings, tr("Reset Settings"));
    AddCommand(file, cmd::kRestoreDefaultOptions, tr("Restore Default Options"));
    file->addSeparator();
    AddCommand(file, cmd::kJobInformation, tr("Job Information...\tCtrl+J"));
    AddCommand(file, cmd::kReportGenerate, tr("Report &Generate...\tCtrl+P"));
    AddCommand(file, cmd::kExportGraph, tr("Export Graph...\tCtrl+Shift+P"));
    AddCommand(file, cmd::kExportLas, tr("Export LAS..."));
    AddCommand(file, cmd::kCombineDataFiles, tr("Combine Data Files"));
    file->addSeparator();
    AddCommand(file, cmd::kAppExit, tr("E&xit"));

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    AddCommand(edit, cmd::kComments, tr("Comments...\tF2"));
    AddCommand(edit, cmd::kViewCommentsReceived, tr("View Comments Received..."));
    AddCommand(edit, cmd::kDefineCustomVariable, tr("Define Custom Variable..."));
    edit->addSeparator();
    AddCommand(edit, cmd::kClearChart, tr("&Clear Chart\tCtrl+Shift+C"));
    AddCommand(edit, cmd::kRefreshChart, tr("&Refresh Chart\tF5"));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    AddCommand(view, cmd::kFullScreen, tr("&Full Screen\tF11"));
    AddCommand(view, cmd::kViewStatusBar, tr("&Show Status Bar"))->setCheckable(true);
    // Left empty here; ThemeMenu hands it to whoever fills it.
    themeMenu_ = view->addMenu(tr("&Theme"));
    view->addSeparator();
    AddCommand(view, cmd::kFitWholeJob, tr("Fit &Whole Job\tCtrl+0"));
    AddCommand(view, cmd::kFollowLive, tr("Follow &Live\tEnd"));
    view->addSeparator();
    AddCommand(view, cmd::kTwoCharts, tr("&2 Charts"))->setCheckable(true);
    AddCommand(view, cmd::kFourCharts, tr("&4 Charts"))->setCheckable(true);
    AddCommand(view, cmd::kAnalogDial, tr("A&nalog Dial"))->setCheckable(true);
    view->addSeparator();
    AddCommand(view, cmd::kChartOptions, tr("Chart &Options...\tCtrl+I"));
    AddCommand(view, cmd::kDigitalDisplayOptions, tr("&Digital Display Options..."));
    AddCommand(view, cmd::kAlarmOptions, tr("&Alarm Options..."));
    AddCommand(view, cmd::kAdvancedGraph, tr("Advanced Graph"));

    QMenu* acquisition = menuBar()->addMenu(tr("&Acquisition"));
    AddCommand(acquisition, cmd::kFromStravik, tr("From Stravik\tCtrl+D"));
    // The logger over a serial line: otherwise no menu would reach it.
    AddCommand(acquisition, cmd::kFromSerial, tr("From Stravik Serial Port..."));
    AddCommand(acquisition, cmd::kFromFile, tr("From &File...\tCtrl+F"));
    AddCommand(acquisition, cmd::kFromNetwork, tr("From Net&work..."));
    AddCommand(acquisition, cmd::kFromMqtt, tr("From MQTT Broker..."));
    AddCommand(acquisition, cmd::kFromCrossmere, tr("From Crossmere"));
    AddCommand(acquisition, cmd::kFromCloud, tr("From Stravik Cloud..."));
    AddCommand(acquisition, cmd::kFromWitsSerial, tr("From WITS0 Serial..."));
    AddCommand(acquisition, cmd::kFromWitsNetwork, tr("From WITS0 &Network..."));
    AddCommand(acquisition, cmd::kFromModbusSerial, tr("From Modbus Serial..."));
    AddCommand(acquisition, cmd::kFromModbusNetwork, tr("From Modbus Network..."));
    acquisition->addSeparator();
    AddCommand(acquisition, cmd::kStopRecording, tr("Stop Recording\tCtrl+Shift+S"));
    acquisition->addSeparator();
    // The form's zero buttons, with keys that no stray press reaches (the logger zeroes at once).
    AddCommand(acquisition, cmd::kZeroPressure, tr("Zero &Pressure\tCtrl+Alt+P"));
    AddCommand(acquisition, cmd::kZeroTotals, tr("Zero &Totals\tCtrl+Alt+T"));

    QMenu* wits = menuBar()->addMenu(tr("&WITS0"));
    AddCommand(wits, cmd::kOutputWitsSerial, tr("Output WITS0 On Serial..."));
    AddCommand(wits, cmd::kStopWitsOutput, tr("Stop WITS0 Output"));
    AddCommand(wits, cmd::kOutputWitsNetwork, tr("Output WITS0 on Network"))->setCheckable(true);

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    AddCommand(tools, cmd::kStravikHardware, tr("Stravik System Hardware...\tCtrl+H"));
    AddCommand(tools, cmd::kStravikDiagnostics, tr("Stravik Diagnostics..."));
    tools->addSeparator();
    AddCommand(tools, cmd::kLabSensorCalibration, tr("Lab Sensor &Calibration..."));
    AddCommand(tools, cmd::kPressureSwitchCalibration, tr("Pressure Switch Calibration..."));
    AddCommand(tools, cmd::kSensorInterfaceCalibration, tr("Sensor Interface Calibration..."));
    tools->addSeparator();
    AddCommand(tools, cmd::kFatigueCalculation, tr("Fatigue Calculation"));
    tools->addSeparator();
    AddCommand(tools, cmd::kPalisor, tr("Palisor"));
    AddCommand(tools, cmd::kSetupUtility, tr("Stravik Setup Utility"));

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    AddCommand(help, cmd::kHelpUserGuide, tr("&User Guide\tF1"));
    help->addSeparator();
    AddCommand(help, cmd::kAppAbout, tr("&About Helmscope..."));

    // The frame's own commands.
    SetCommandHandler(cmd::kFullScreen, [this] { ToggleFullScreen(); });
    // Exit goes through close(), so the closing handler and the placement saving in closeEvent run
    // just as they do for the title-bar button.
    SetCommandHandler(cmd::kAppExit, [this] { close(); });
    QAction* statusAction = Action(cmd::kViewStatusBar);
    // The status bar starts visible, so the check starts set. The handler reads the check after Qt
    // has flipped it and shows or hides the bar to match.
    statusAction->setChecked(true);
    SetCommandHandler(cmd::kViewStatusBar,
                      [this, statusAction] { status_->setVisible(statusAction->isChecked()); });
}

// Returns null for numbers AddCommand never saw, which is how SetCommandHandler ignores unknown
// commands.
QAction* CMainFrame::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::SetCommandHandler(int id, std::function<void()> handler) {
    QAction* action = Action(id);
    // A handler for a command with no action is dropped, not kept for later.
    if (!action) return;
    handlers_[id] = std::move(handler);
    // An empty function stores nothing callable and leaves the command greyed.
    action->setEnabled(static_cast<bool>(handlers_[id]));
}

void CMainFrame::ShowWrittenFile(const QString& what, const QString& path) {
    // An empty path shows nothing.
    if (!path.isEmpty()) written_->Show(what, path);
}

void CMainFrame::SetStatusText(const QString& text) {
    status_->SetPaneText(CIndicatorStatusBar::kMessage, text);
}

void CMainFrame::OnMessage(int message, std::int64_t param, const QString& text) {
    // Status text is consumed here. Every other message goes to the message handler if one is set
    // and is otherwise dropped.
    if (message == msg::kStatusText) {
        SetStatusText(text);
        return;
    }
    if (messages_) messages_(message, param, text);
}

WindowPlacement CMainFrame::CurrentPlacement() const {
    // Only the show command and the normal rectangle are filled in; flags stay 0.
    WindowPlacement p;
    // While full screen, the placement is the one the window will return to.
    const bool maximized = fullScreen_ ? savedState_.testFlag(Qt::WindowMaximized) : isMaximized();
    p.showCmd = maximized ? WindowPlacement::kShowMaximized : WindowPlacement::kShowNormal;
    p.normal = fullScreen_ ? savedGeometry_ : normalGeometry();
    // normalGeometry can be invalid before the window has been shown normally, and the current
    // geometry is then used instead.
    if (!p.normal.isValid()) p.normal = geometry();
    return p;
}

void CMainFrame::StorePlacement() {
    // Called from closeEvent once the close has been allowed.
    profile_.WriteBinary(kPlacementSection, kPlacementEntry, CurrentPlacement().Encode());
}

QSize CMainFrame::DefaultSize() const {
    // The chart and the read-outs want room; a rig laptop's screen is small, so take 90 % of it.
    const QScreen* s = screen();
    const QSize free = s ? s->availableGeometry().size() : QSize();
    // A free area of 1920 by 1040 gives 1728 by 936. A minimum size set through
    // SetMinimumContentSize still wins when it is larger.
    const QSize wanted = free.isEmpty() ? kDefaultSize : QSize(free.width() * 9 / 10, free.height() * 9 / 10);
    return wanted.expandedTo(minimumSize());
}

void CMainFrame::SetMinimumContentSize(QSize wanted) {
    const QScreen* s = screen();
    const QSize free = s ? s->availableGeometry().size() : QSize();
    // Asking for 1400 by 900 on a free area of 1366 by 728 sets a minimum of 1366 by 728, so the
    // window can still fit on the screen.
    setMinimumSize(free.isEmpty() ? wanted : wanted.boundedTo(free));
}

void CMainFrame::RestorePlacement() {
    const auto bytes = profile_.GetBinary(kPlacementSection, kPlacementEntry);
    const auto p = bytes ? WindowPlacement::Decode(*bytes) : std::nullopt;
    // Falls back to DefaultSize when there is no stored record, when the record fails Decode, or
    // when its rectangle is narrower than kMinPlacementWidth or has no height.
    if (!p || p->normal.width() < kMinPlacementWidth || p->normal.height() <= 0) {
        resize(DefaultSize());
        return;
    }
    setGeometry(p->normal);
    // Maximising after setGeometry keeps the stored rectangle as the normal geometry the window
    // returns to when it is un-maximised.
    if (p->showCmd == WindowPlacement::kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::ToggleFullScreen() {
    // Entering saves what leaving needs: the normal rectangle, the window state and whether the
    // status bar showed.
    if (!fullScreen_) {
        savedGeometry_ = normalGeometry().isValid() ? normalGeometry() : geometry();
        savedState_ = windowState();
        // Before the window is first shown, the status bar reports itself hidden even though it
        // would show, so a window not yet visible counts the bar as visible.
        statusWasVisible_ = status_->isVisible() || !isVisible();
        menuBar()->hide();
        // While fullScreen_ is set, CurrentPlacement uses the saved rectangle and state, and the
        // Escape filter is active.
        fullScreen_ = true;
        showFullScreen();
    } else {
        fullScreen_ = false;
        menuBar()->show();
        status_->setVisible(statusWasVisible_);
        // showNormal leaves full screen first, and only then is the saved rectangle applied.
        // Maximising comes last, so that rectangle stays the one the window returns to.
        showNormal();
        setGeometry(savedGeometry_);
        if (savedState_.testFlag(Qt::WindowMaximized)) showMaximized();
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The status pane says Closing driver while the closing handler runs. When the handler returns
    // false, the close is ignored and no placement is stored.
    SetStatusText(QStringLiteral("Closing driver"));
    if (closing_ && !closing_()) {
        event->ignore();
        return;
    }
    SetStatusText(QStringLiteral("Exiting"));
    StorePlacement();
    event->accept();
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* item = menu.addAction(fullScreen_ ? tr("Restore Screen") : tr("Full Screen"));
    item->setData(fullScreen_ ? cmd::kRestoreScreen : cmd::kFullScreen);
    // Either label runs the same toggle; leaving the menu without a choice does nothing.
    if (menu.exec(event->globalPos()) == item) ToggleFullScreen();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Releasing Escape anywhere in the full-screen window brings the normal window back.
    if (fullScreen_ && event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeated releases are skipped, so only a real release toggles. Returning true
        // consumes the key, so the focused widget does not also receive it.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
            ToggleFullScreen();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- File menu's recent files -------------------------------------------------------------------

void CMainFrame::SetRecentFiles(std::function<std::vector<std::string>()> files,
                                std::function<void(const std::string&)> open) {
    recentFiles_ = std::move(files);
    openRecent_ = std::move(open);
    QAction* exit = Action(cmd::kAppExit);
    // Every menu that holds Exit refreshes on aboutToShow, so the list is read afresh each time
    // the File menu opens. The frame itself is also associated with Exit, and the cast skips it.
    for (QObject* o : exit ? exit->associatedObjects() : QList<QObject*>{})
        if (auto* menu = qobject_cast<QMenu*>(o))
            connect(menu, &QMenu::aboutToShow, this, [this] { RefreshRecentFiles(); });
    // An immediate refresh builds the entries before the menu is first opened.
    RefreshRecentFiles();
}

void CMainFrame::RefreshRecentFiles() {
    QAction* exit = Action(cmd::kAppExit);
    QMenu* menu = nullptr;
    for (QObject* o : exit ? exit->associatedObjects() : QList<QObject*>{})
        if ((menu = qobject_cast<QMenu*>(o))) break;
    // Uses the first menu that holds Exit; without such a menu there is nowhere to put the
    // entries.
    if (!menu) return;
    for (QAction* a : recentActions_) {
        menu->removeAction(a);
        // deleteLater defers each deletion to the event loop instead of deleting inside the menu's
        // own signal.
        a->deleteLater();
    }
    recentActions_.clear();
    if (recentSeparator_) {
        menu->removeAction(recentSeparator_);
        recentSeparator_->deleteLater();
        recentSeparator_ = nullptr;
    }
    const std::vector<std::string> files = recentFiles_ ? recentFiles_() : std::vector<std::string>{};
    // With no files, no entries and no extra separator are added.
    if (files.empty()) return;
    const QFontMetrics metrics(menu->font());
    int n = 0;
    for (const std::string& file : files) {
        const QString path = QDir::toNativeSeparators(QString::fromStdString(file));
        // Long paths keep their start and their file name.
        QString shown =
            metrics.elidedText(path, Qt::ElideMiddle, metrics.horizontalAdvance(QLatin1Char('x')) * 60);
        // Doubling each & keeps a path's ampersand literal instead of turning it into a mnemonic.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Entries are numbered from 1, so &1 makes 1 the first entry's key.
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(shown), this);
        // The entry keeps the unconverted path, and the lambda captures that path by value for
        // openRecent_.
        action->setData(QString::fromStdString(file));
        action->setStatusTip(path);
        connect(action, &QAction::triggered, this, [this, file] {
            if (openRecent_) openRecent_(file);
        });
        menu->insertAction(exit, action);
        recentActions_.push_back(action);
    }
    // Entries go before Exit in list order, followed by a separator before Exit. The menu then
    // reads Combine Data Files, separator, entries, separator, Exit.
    recentSeparator_ = menu->insertSeparator(exit);
}
// ---- end of recent files ------------------------------------------------------------------------
