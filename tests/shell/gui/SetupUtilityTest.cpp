// The maker's setup tool, started from the Tools menu and the form's button: the configured
// program runs as it stands (no shell between), and every way it cannot run is told plainly.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <filesystem>

#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "view/gui/TidemarkView.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

// A program that writes its own path and its arguments, one a line, to record (whole or not at all).
void WriteRecorder(const std::string& path, const std::string& record) {
    // The script prints its own path ($0), its argument count ($#) and each argument, one a line,
    // into a .part file and then renames it, so the record appears whole or not at all; started
    // with no arguments it writes "path\n0\n".
    WriteFileBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" > '" + record + ".part' && mv '" +
                             record + ".part' '" + record + "'\n");
    // Without the owner's execute bit the start fails with "Permission denied", as the second
    // test's plain file shows.
    fs::permissions(path, fs::perms::owner_all);
}

// The path is placed between double quotes as it stands, so it must hold none itself; the test's
// folder uses only single quotes and backquotes.
std::string ConfigWith(const std::string& setupUtility) {
    return std::string(test_support::AppHome::kLoopbackLogger) + "<tools setupUtility=\"" + setupUtility +
           "\"/>\r\n";
}

}  // namespace

TEST(SetupUtility, TheConfiguredProgramRunsWithoutAShell) {
    App();
    TempDir dir;
    // Blanks, quotes and shell syntax in the path: a shell would split it or run the $(...) part.
    const std::string folder = dir.File("tools; $(touch x) 'a' `b` |c");
    fs::create_directories(folder);
    const std::string program = folder + "/Stravik System Utility";
    const std::string record = dir.File("record.txt");
    WriteRecorder(program, record);
    test_support::AppHome home(ConfigWith(program));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    QSignalSpy shown(&app.Ui(), &QtUiHost::messageShown);

    for (int way = 0; way < 2; ++way) {
        // Removed each round so the wait below sees only the file written by this way of starting.
        fs::remove(record);
        if (way == 0) {
            app.Frame()->Action(cmd::kSetupUtility)->trigger();
        } else {
            QPushButton* button = app.View()->Button(cmd::kSetupUtility);
            ASSERT_NE(button, nullptr);
            button->click();
        }
        // Only existence is polled; the rename in the script makes an existing record complete.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(record); })) << way;
        // "0" on the second line shows no arguments were added, and the first line shows the path
        // arrived unsplit.
        EXPECT_EQ(ReadFileBytes(record), program + "\n0\n") << way;
    }
    // Lets any queued message arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 0);
    // No "x" shows the $(touch x) part of the folder name was never run.
    EXPECT_FALSE(fs::exists(dir.File("x")));
    app.ExitInstance();
}

TEST(SetupUtility, EveryWayItCannotRunIsToldPlainly) {
    App();
    TempDir dir;
    const std::string plain = dir.File("not-executable");
    WriteFileBytes(plain, "#!/bin/sh\n");
    // Read and write only: the file exists but cannot be executed.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const std::string missing = dir.File("missing");
    const std::string folder = dir.path().string();
    const std::string error = "Error occurred while starting ";
    const std::pair<std::string, std::string> cases[] = {
        {"<tools/>", "Stravik System Utility has not been installed"},
        {"<tools setupUtility=\"  \"/>", "Stravik System Utility has not been installed"},
        {"<tools setupUtility=\"" + missing + "\"/>",
         error + missing + ". Error details: No such file or directory"},
        {"<tools setupUtility=\"" + plain + "\"/>", error + plain + ". Error details: Permission denied"},
        {"<tools setupUtility=\"" + folder + "\"/>", error + folder + ". Error details: Is a directory"},
        {"<tools setupUtility=\"no-such-helmscope-tool\"/>",
         error + "no-such-helmscope-tool. Error details: No such file or directory"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        // A fresh home and app per case, so no configuration carries from one case to the next.
        test_support::AppHome home(std::string(test_support::AppHome::kLoopbackLogger) + body + "\r\n");
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        QSignalSpy shown(&app.Ui(), &QtUiHost::messageShown);
        app.Frame()->Action(cmd::kSetupUtility)->trigger();
        ASSERT_TRUE(WaitFor([&] { return shown.count() == 1; }));
        EXPECT_EQ(shown.at(0).at(0).toString().toStdString(), message);
        // Closed before exit so the next case starts with no box still open.
        CloseMessageBoxes();
        app.ExitInstance();
    }
}
