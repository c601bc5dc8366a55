// File menu's recent files and the modified mark of the window title, in the desktop program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <filesystem>
#include <string>
#include <vector>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::WaitFor;

std::vector<std::string> MenuPaths(const CMainFrame& frame) {
    std::vector<std::string> paths;
    for (const QAction* a : frame.RecentFileActions()) paths.push_back(a->data().toString().toStdString());
    return paths;
}

QMenu* FileMenu(CMainFrame& frame) {
    for (QObject* o : frame.Action(cmd::kAppExit)->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o)) return menu;
    return nullptr;
}

}  // namespace

TEST(RecentFilesMenu, OpensTheChosenJobFileAndKeepsAMissingOneListed) {
    App();
    test_support::AppHome home;
    const std::string a = home.File("a.tdg"), b = home.File("b.tdg");
    WriteFileBytes(a, "");
    WriteFileBytes(b, "");
    CTidemarkApp app(home.roots);
    std::vector<QString> messages;
    QObject::connect(&app.Ui(), &QtUiHost::messageShown,
                     [&](const QString& text, int) { messages.push_back(text); });
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.Frame();
    EXPECT_TRUE(frame.RecentFileActions().empty());

    // Opened job files are listed, the latest first, when the File menu opens.
    app.OpenJobFile(b);
    app.OpenJobFile(a);
    QMenu* menu = FileMenu(frame);
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    EXPECT_EQ(MenuPaths(frame), (std::vector<std::string>{a, b}));
    ASSERT_EQ(frame.RecentFileActions().size(), 2u);
    EXPECT_TRUE(frame.RecentFileActions()[0]->text().startsWith(QStringLiteral("&1 ")));
    EXPECT_TRUE(frame.RecentFileActions()[1]->text().endsWith(QStringLiteral("b.tdg")));
    // Above Exit, inside the File menu.
    const QList<QAction*> items = menu->actions();
    EXPECT_LT(items.indexOf(frame.RecentFileActions()[1]), items.indexOf(frame.Action(cmd::kAppExit)));

    // Choosing an entry opens it as File > Open does.
    frame.RecentFileActions()[1]->trigger();
    EXPECT_EQ(app.Document()->Title(), b);
    EXPECT_EQ(MenuPaths(frame), (std::vector<std::string>{b, a}));

    // A file that is gone is reported; the document and the list stay as they were.
    fs::remove(a);
    frame.RecentFileActions()[1]->trigger();
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back().toStdString(), "The file " + a + " cannot be opened: it no longer exists.");
    EXPECT_EQ(app.Document()->Title(), b);
    emit menu->aboutToShow();
    EXPECT_EQ(MenuPaths(frame), (std::vector<std::string>{b, a}));

    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    app.ExitInstance();
}

TEST(RecentFilesMenu, TheTitleShowsTheDocumentsModifiedFlag) {
    App();
    test_support::AppHome home;
    const std::string job = home.File("job.tdg");
    WriteFileBytes(job, "");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.Frame();
    app.OpenJobFile(job);
    EXPECT_TRUE(frame.windowTitle().contains(QStringLiteral("job.tdg[*]")))
        << frame.windowTitle().toStdString();
    EXPECT_FALSE(frame.isWindowModified());

    app.Document()->AddComment("Plug bumped");
    EXPECT_TRUE(WaitFor([&] { return frame.isWindowModified(); }));
    // Saving clears it and lists the job file.
    ASSERT_TRUE(app.Document()->OnSaveDocument());
    EXPECT_TRUE(WaitFor([&] { return !frame.isWindowModified(); }));
    EXPECT_EQ(app.Core().RecentFiles()->Files().front(), job);
    app.ExitInstance();
}
