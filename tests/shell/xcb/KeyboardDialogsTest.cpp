// File dialogs and a dialog worked from the keyboard, on the whole main window through a real X
// server: File > Open starts in the data folder, then in the folder the user last opened a job
// from (kept in the profile); Acquisition > From Network is filled with Tab, typing and a
// mnemonic, and Enter stores the host, port and password and connects to them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// Brings a dialog up with trigger and works it with act once it is on screen. act runs from a timer
// inside the dialog's own event loop, since the command's exec holds trigger until the dialog
// closes; true once it has closed.
bool WithDialog(const std::function<void()>& trigger, const std::function<void(QDialog&)>& act) {
    bool acted = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (acted || !dialog || !dialog->isVisible()) return;
        acted = true;
        watch.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        Settle();
        act(*dialog);
    });
    watch.start();
    trigger();
    const bool closed = WaitFor([&] { return acted && QApplication::activeModalWidget() == nullptr; }, 60);
    watch.stop();
    return closed;
}

}  // namespace

TEST(KeyboardDialogsOnX11, FileOpenStartsWhereTheLastJobCameFromAndFromNetworkTakesKeysOnly) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home;
    const QString elsewhere = QString::fromStdString(home.File("field-jobs"));
    std::filesystem::create_directories(elsewhere.toStdString());
    const QString job = elsewhere + QStringLiteral("/day1.tdg");
    WriteFileBytes(job.toStdString(), "job");

    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // What File > Open hands on; reading the job itself is another test's business.
    QStringList opened;
    app.SetOpenJobFileHandler([&](const std::string& path) { opened << QString::fromStdString(path); });
    const QString dataFolder = QDir(QString::fromStdString(app.Core().DataFolder())).absolutePath();

    // The first time, the dialog starts in the data folder; the job is chosen by its path.
    const auto fileOpen = [&] { ChooseFromMenu(frame->menuBar(), frame->Action(cmd::kFileOpen)); };
    QString startedIn;
    EXPECT_TRUE(WithDialog(fileOpen, [&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(files, nullptr) << "Qt's own file dialog, as on a desktop without a native one";
        startedIn = files->directory().absolutePath();
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        TypeInto(name, job);
        // The name's completion list, when it is up, takes the first Enter.
        for (int i = 0; i < 2 && files->isVisible(); ++i) Xdo({"key", "Return"});
    }));
    EXPECT_EQ(startedIn, dataFolder);
    EXPECT_EQ(opened, QStringList{job});

    // Again: it starts where the job came from; Escape closes it and opens nothing.
    startedIn.clear();
    EXPECT_TRUE(WithDialog(fileOpen, [&](QDialog& dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(&dialog)) startedIn = files->directory().absolutePath();
        Xdo({"key", "Escape"});
    }));
    EXPECT_EQ(startedIn, elsewhere);
    EXPECT_EQ(opened, QStringList{job});
    // The folder, never the file, is in the profile for the next run.
    const std::string profile = ReadFileBytes(app.Core().Profile().Path());
    EXPECT_NE(profile.find("JobFile=" + elsewhere.toStdString() + "\n"), std::string::npos) << profile;

    // From Network by keys alone: the menu's mnemonics open it, the host field has the focus,
    // Tab goes on to the port and the password, Alt+H comes back to the host, Enter is OK.
    LoopbackListener server;
    ASSERT_GT(server.Port(), 0);
    QString title;
    const auto fromNetworkByKeys = [&] {
        frame->activateWindow();
        Settle();
        Xdo({"key", "alt+a"});
        Xdo({"key", "w"});
    };
    EXPECT_TRUE(WithDialog(fromNetworkByKeys, [&](QDialog& dialog) {
        title = dialog.windowTitle();
        Xdo({"key", "ctrl+a"});
        Xdo({"type", "--delay", "20", "localhost"});
        Xdo({"key", "Tab"});
        Xdo({"type", "--delay", "20", QString::number(server.Port())});
        Xdo({"key", "Tab"});
        Xdo({"type", "--delay", "20", "secret"});
        Xdo({"key", "alt+h"});
        Xdo({"key", "ctrl+a"});
        Xdo({"type", "--delay", "20", "127.0.0.1"});
        Xdo({"key", "Return"});
    }));
    EXPECT_EQ(title, QStringLiteral("Network Download Options"));
    const TcpOptions stored = app.Document()->RemoteViewerOptions();
    EXPECT_EQ(stored.host, "127.0.0.1");
    EXPECT_EQ(stored.port, server.Port());
    EXPECT_EQ(stored.password, "secret");
    int viewer = -1;
    EXPECT_TRUE(WaitFor([&] { return (viewer = server.Accept(50)) >= 0; }, 20))
        << "connected to what was typed";
    if (viewer >= 0) ::close(viewer);
    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("port=\"" + std::to_string(server.Port()) + "\""), std::string::npos) << config;
    app.ExitInstance();
}
