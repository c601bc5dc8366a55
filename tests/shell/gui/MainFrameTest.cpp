/*
 * Drives the main window that CTidemarkApp::InitInstance builds, mostly against a fresh home
 * folder. The tests cover the five-pane status bar's texts and widths, the menus and their
 * actions, and full-screen on F11. They also cover the window placement kept in the profile file,
 * the minimum size against the screen, and how QtUiHost shows messages and questions that come
 * from worker threads. The About dialog is built on its own, without an application.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "platform/Messages.h"
#include "shell/AboutDialog.h"
#include "shell/IndicatorStatusBar.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

using Home = test_support::AppHome;

}  // namespace

TEST(MainFrame, StartsWithMenusAndTheFivePaneStatusBar) {
    App();
    Home home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    CIndicatorStatusBar* bar = frame->StatusBar();
    // The WITS0 pane is emptied once the view has started; the data server names where it listens
    // (the tests keep it on 127.0.0.1, on a port the system chose) and counts no viewer yet.
    const QStringList expected = {"Ready", "", "Host ", "IP: 127.0.0.1:", "Client: 0"};
    // The IP pane ends with the chosen port, so only its start is compared; every other pane must
    // match exactly.
    for (int i = 0; i < CIndicatorStatusBar::kPaneCount; ++i) {
        if (i == CIndicatorStatusBar::kIpPort)
            EXPECT_TRUE(bar->PaneText(i).startsWith(expected[i])) << bar->PaneText(i).toStdString();
        else
            EXPECT_EQ(bar->PaneText(i), expected[i]) << i;
    }
    // At least the scaled widths; wider only where a text needs it.
    const int widths[] = {0, 75, 150, 75, 75};
    // Layout happens through events, so they are processed before any width is read.
    QCoreApplication::processEvents();
    // Pane 0 is skipped. With Scaled(75) = 75, a label hinting 60 must be exactly 75 wide, while
    // one hinting 90 may grow wider. Each label's width must equal its pane's width.
    for (int i = 1; i < CIndicatorStatusBar::kPaneCount; ++i) {
        EXPECT_GE(bar->PaneWidth(i), bar->Scaled(widths[i])) << i;
        EXPECT_EQ(bar->PaneLabel(i)->width(), bar->PaneWidth(i)) << i;
        if (bar->PaneLabel(i)->sizeHint().width() <= bar->Scaled(widths[i])) {
            EXPECT_EQ(bar->PaneWidth(i), bar->Scaled(widths[i])) << i;
        }
    }
    EXPECT_GT(bar->PaneLabel(0)->width(), bar->Scaled(75)) << "the message pane takes the rest";

    QStringList menus;
    for (QAction* a : frame->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Acquisition", "&WITS0", "&Tools", "&Help"}));
    EXPECT_EQ(frame->Action(cmd::kFileOpen)->text(), "&Open...");
    EXPECT_EQ(frame->Action(cmd::kFileOpen)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_TRUE(frame->Action(cmd::kFileOpen)->isEnabled()) << "the document handles it";
    EXPECT_TRUE(frame->Action(cmd::kAppAbout)->isEnabled());
    EXPECT_TRUE(frame->Action(cmd::kFourCharts)->isChecked());
    EXPECT_FALSE(frame->Action(cmd::kTwoCharts)->isChecked());

    // The status text message reaches the first pane.
    app.Ui().Post(msg::kStatusText, 0, "Client connected on port: 9900");
    EXPECT_TRUE(WaitFor([&] { return bar->PaneText(0) == "Client connected on port: 9900"; }));
    // The worker is joined before the wait, so its text lands only when the GUI thread gets to it.
    std::thread worker([&] { app.Ui().SetStatusText("Connecting..."); });
    worker.join();
    EXPECT_TRUE(WaitFor([&] { return bar->PaneText(0) == "Connecting..."; }));

    // The status bar can be hidden from the View menu.
    frame->Action(cmd::kViewStatusBar)->trigger();
    // Each trigger toggles the bar: the first hides it, the second shows it again.
    EXPECT_FALSE(bar->isVisible());
    frame->Action(cmd::kViewStatusBar)->trigger();
    EXPECT_TRUE(bar->isVisible());
    app.ExitInstance();
}

// On a 1600 x 1000 window every indicator shows its whole text, however long the texts the
// program puts there; the message pane keeps the rest.
TEST(MainFrame, StatusPanesShowTheirWholeTexts) {
    App();
    Home home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1600, 1000);
    CIndicatorStatusBar* bar = frame->StatusBar();
    // The IP pane is tried with both its listening text and its not-started text. After each text,
    // events run so the label is resized. Its content width is then compared with the text's pixel
    // advance, and its right edge with the bar's width.
    const std::pair<int, const char*> texts[] = {
        {CIndicatorStatusBar::kIpPort, "IP: 127.0.0.1:49321"},
        {CIndicatorStatusBar::kIpPort, "Server not started"},
        {CIndicatorStatusBar::kWitsOutput, "WITS0 Output"},
        {CIndicatorStatusBar::kClients, "Client: 1234"},
        {CIndicatorStatusBar::kHost, "Host "},
    };
    for (const auto& [pane, text] : texts) {
        bar->SetPaneText(pane, QString::fromLatin1(text));
        QCoreApplication::processEvents();
        const QLabel* label = bar->PaneLabel(pane);
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << text;
        EXPECT_LE(label->geometry().right(), bar->width()) << text;
    }
    EXPECT_GT(bar->PaneLabel(CIndicatorStatusBar::kMessage)->width(), bar->Scaled(75));
    app.ExitInstance();
}

TEST(MainFrame, FullScreenOnF11AndBackOnF11OrEscape) {
    App();
    Home home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(30, 40, 700, 500);
    QCoreApplication::processEvents();
    const QRect before = frame->geometry();
    frame->activateWindow();

    // Both ways back are tried in turn. F11 enters full screen and hides the menu bar. F11 again,
    // or Escape, must bring back the menu bar, the status bar and the exact geometry held before.
    for (const Qt::Key back : {Qt::Key_F11, Qt::Key_Escape}) {
        QTest::keyClick(frame, Qt::Key_F11);
        EXPECT_TRUE(WaitFor([&] { return frame->isFullScreen(); })) << back;
        EXPECT_TRUE(frame->IsFullScreenMode());
        EXPECT_FALSE(frame->menuBar()->isVisible());
        if (back == Qt::Key_Escape) {
            QTest::keyPress(frame, Qt::Key_Escape);
            // Escape acts on release: after the press alone, the frame is still in full-screen
            // mode.
            EXPECT_TRUE(frame->IsFullScreenMode()) << "the normal window returns when Escape is released";
            QTest::keyRelease(frame, Qt::Key_Escape);
        } else {
            QTest::keyClick(frame, Qt::Key_F11);
        }
        EXPECT_TRUE(WaitFor([&] { return !frame->isFullScreen(); })) << back;
        EXPECT_FALSE(frame->IsFullScreenMode());
        EXPECT_TRUE(frame->menuBar()->isVisible());
        EXPECT_TRUE(frame->StatusBar()->isVisible());
        EXPECT_EQ(frame->geometry(), before) << back;
    }
    app.ExitInstance();
}

// Three runs share one home. The first stores the placement, the second restores it exactly, and
// the third finds a narrow placement written into the profile and uses the default size.
TEST(MainFrame, PlacementIsRememberedUnlessTooNarrow) {
    App();
    Home home;
    QRect placed;
    {
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        // The minimum size is used so the frame accepts the rectangle as it is.
        placed = QRect(QPoint(25, 35), app.Frame()->minimumSize());
        app.Frame()->setGeometry(placed);
        QCoreApplication::processEvents();
        app.Frame()->close();
        // Closing the frame shows Exiting in the message pane, and the placement then found in the
        // profile below must be there.
        EXPECT_EQ(app.Frame()->StatusBar()->PaneText(0), "Exiting");
        app.ExitInstance();
    }
    const auto stored = platform::ProfileStore(home.dir.File("home/Helmscope.ini"))
                            .GetBinary(CMainFrame::kPlacementSection, CMainFrame::kPlacementEntry);
    ASSERT_TRUE(stored);
    // The placement is kept as a 44-byte binary entry.
    EXPECT_EQ(stored->size(), 44u);
    {
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_EQ(app.Frame()->geometry(), placed);
        app.ExitInstance();
    }
    // A stored rectangle narrower than 100 pixels is ignored: the default size is used.
    WindowPlacement narrow;
    // 99 is one below the 100-pixel width a stored rectangle needs in order to be used.
    narrow.normal = QRect(5, 5, 99, 300);
    platform::ProfileStore(home.dir.File("home/Helmscope.ini"))
        .WriteBinary(CMainFrame::kPlacementSection, CMainFrame::kPlacementEntry, narrow.Encode());
    {
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_EQ(app.Frame()->size(), app.Frame()->DefaultSize());
        EXPECT_GT(app.Frame()->width(), 99);
        app.ExitInstance();
    }
    // Three bytes are not a placement, so Decode yields nothing. An encoded placement decodes back
    // to the same normal rectangle.
    EXPECT_FALSE(WindowPlacement::Decode({1, 2, 3}));
    const auto back = WindowPlacement::Decode(narrow.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->normal, narrow.normal);
}

TEST(MainFrame, HasAMinimumSizeThatTheScreenCanHold) {
    // Whether the chart fits beside the read-outs at that size is tested on a real X server's
    // larger screen (tests/shell/xcb); the offscreen screen is smaller than that.
    App();
    Home home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    const QSize screen = frame->screen()->availableGeometry().size();
    // The minimum is the screen's available width by the smaller of its height and kMinHeight.
    // With 800 pixels of height and a larger kMinHeight, the minimum height is 800.
    EXPECT_EQ(frame->minimumSize(), QSize(screen.width(), std::min(screen.height(), CMainFrame::kMinHeight)))
        << "four tracks beside the read-outs want more than the offscreen screen's 800 pixels";
    // Asking for less than the minimum leaves the frame at the minimum.
    frame->resize(320, 240);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), frame->minimumSize());
    // Where the screen is large enough, the wanted size is the minimum.
    frame->SetMinimumContentSize(QSize(200, 150));
    EXPECT_EQ(frame->minimumSize(), QSize(200, 150));
    app.ExitInstance();
}

TEST(QtUiHost, AWorkerIsNeverKeptWaitingForTheUserAndShowNeverBlocks) {
    App();
    Home home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    // The spy counts a message only when it is actually shown on the GUI thread, not when it is
    // requested.
    QSignalSpy shown(&app.Ui(), &QtUiHost::messageShown);

    // Show returns at once; the box appears when the GUI thread gets to it.
    app.Ui().Show("Comment could not be written to Stravik", platform::MsgIcon::Error);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_TRUE(WaitFor([&] { return shown.count() == 1; }));
    EXPECT_EQ(shown.at(0).at(0).toString(), "Comment could not be written to Stravik");
    CloseMessageBoxes();

    // Messages given together appear one after the other, in order.
    shown.clear();
    app.Ui().Show("first", platform::MsgIcon::Error, "Config File");
    app.Ui().Show("second", platform::MsgIcon::Error);
    EXPECT_TRUE(WaitFor([&] { return shown.count() == 1; }));
    // Five rounds of event processing would have shown the second message if it were not queued
    // behind the open first one.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 1) << "the second waits for the first";
    auto* first = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "first");
    EXPECT_EQ(first->windowTitle(), "Config File");
    first->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(WaitFor([&] { return shown.count() == 2; }));
    EXPECT_EQ(shown.at(1).at(0).toString(), "second");
    CloseMessageBoxes();

    // A worker never waits for the user: Ask is refused at once with the negative answer (and a
    // warning in the log), while AskLater shows the question and hands the answer to the GUI
    // thread.
    static QStringList warnings;
    // qInstallMessageHandler takes a plain function pointer, so the lambda captures nothing and
    // collects warnings into this static list, which is cleared first.
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) warnings << text;
        });
    platform::MsgAnswer refused = platform::MsgAnswer::Yes;
    std::thread asking([&] {
        refused = app.Ui().Ask("Are you sure you want to stop downloading?", platform::MsgButtons::YesNo,
                               platform::MsgIcon::Question);
    });
    asking.join();  // returns without any event processing here: nobody was asked
    qInstallMessageHandler(previous);
    EXPECT_EQ(refused, platform::MsgAnswer::No);
    // Exactly one warning is expected, naming the refused question.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("Are you sure you want to stop downloading?"));

    shown.clear();
    std::optional<platform::MsgAnswer> later;
    bool answeredOnGui = false;
    std::thread worker([&] {
        app.Ui().AskLater("File has been saved to: /tmp/x. Would you like to view it?",
                          platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                          [&](platform::MsgAnswer a) {
                              answeredOnGui = QThread::currentThread() == qApp->thread();
                              later = a;
                          });
    });
    worker.join();  // AskLater returned before anyone answered
    EXPECT_FALSE(later.has_value());
    // The box runs its own event loop on the GUI thread; a timer plays the user.
    QString asked;
    QTimer user;
    user.setInterval(20);
    // Every 20 the timer looks for the active modal box, keeps its text, stops itself so it
    // answers only once, and clicks Yes.
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        asked = box->text();
        user.stop();
        box->button(QMessageBox::Yes)->click();
    });
    user.start();
    EXPECT_TRUE(WaitFor([&] { return later.has_value(); }));
    EXPECT_EQ(asked, "File has been saved to: /tmp/x. Would you like to view it?");
    EXPECT_EQ(later, platform::MsgAnswer::Yes);
    EXPECT_TRUE(answeredOnGui);
    app.ExitInstance();
}

// The home override is an empty temporary folder, so no configuration exists yet. The spy is
// attached before InitInstance so the creation message is not missed, and the job path given at
// start must be kept for opening.
TEST(MainFrame, FirstStartShowsTheCreationMessageOverTheFrame) {
    App();
    TempDir dir;
    InstallRoots roots;
    roots.programFolder = dir.File("bin");
    roots.homeOverride = dir.File("home");
    CTidemarkApp app(roots);
    QSignalSpy shown(&app.Ui(), &QtUiHost::messageShown);
    ASSERT_TRUE(app.InitInstance({"/jobs/job.tdg"}));
    // Setting the logger address and writing the device section must both succeed on the newly
    // made configuration.
    ASSERT_TRUE(app.Core().SetLoggerAddress("127.0.0.1"));
    ASSERT_TRUE(app.Core().WriteStravikDevice());
    EXPECT_TRUE(WaitFor([&] { return shown.count() == 1; }));
    EXPECT_EQ(shown.at(0).at(0).toString(),
              QString::fromStdString("Configuration file " + dir.File("home") +
                                     "/Helmscope.config was not found, a default "
                                     "file has been created."));
    EXPECT_EQ(app.JobFileToOpen(), "/jobs/job.tdg");
    CloseMessageBoxes();
    app.ExitInstance();
}

TEST(AboutBox, ShowsVersionBuildAndDataFolder) {
    App();
    // The dialog is built directly with a data folder, and each label is found by its object name.
    CAboutDlg dlg("/data/jobs");
    EXPECT_EQ(dlg.findChild<QLabel*>("version")->text(),
              QString::fromStdString("Helmscope Version " + GetVersionText()));
    EXPECT_EQ(dlg.findChild<QLabel*>("dataFolder")->text(), "Data Folder: /data/jobs");
    EXPECT_TRUE(dlg.findChild<QLabel*>("built")->text().startsWith("Built "));
    EXPECT_TRUE(dlg.findChild<QLabel*>("link")->openExternalLinks());
}
