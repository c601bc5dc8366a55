// The folder each file dialog was left in, kept in the profile file from one run of the program to
// the next; a kept folder that has gone falls back to the dialog's configured start.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <filesystem>
#include <string>

#include "platform/ProfileStore.h"
#include "platform/gui/FileDialogFolders.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TEST(FileDialogFolders, TheChosenFolderIsKeptForTheNextRunAndAVanishedOneFallsBack) {
    gui_test::App();
    TempDir dir;
    const std::string ini = dir.File("config/Helmscope.ini");
    fs::create_directories(dir.File("config"));
    for (const char* sub : {"data", "jobs", "overlays", "graphs", "logos"})
        fs::create_directories(dir.File(sub));
    const QString data = Q(dir.File("data"));

    // What the user chose in each dialog, and the folder kept for it: never a file's name.
    struct Case {
        const char* purpose;
        std::string chosen;
        std::string kept;
    };
    const Case cases[] = {
        {"JobFile", dir.File("jobs/day1.tdg"), dir.File("jobs")},         // an opened file: its folder
        {"Overlay", dir.File("overlays"), dir.File("overlays")},          // a chosen folder: itself
        {"ExportGraph", dir.File("graphs/new.pdf"), dir.File("graphs")},  // a file not written yet
        {"CompanyLogo", dir.File("logos/../logos/logo.png"), dir.File("logos")},
    };
    {
        platform::ProfileStore profile(ini);
        platform::FileDialogFolders folders(profile);
        for (const Case& c : cases) {
            // Nothing chosen yet: the dialog opens at its configured start.
            EXPECT_EQ(folders.StartFolder(c.purpose, data), data) << c.purpose;
            folders.Remember(c.purpose, Q(c.chosen));
        }
        // A cancelled dialog keeps what was there.
        folders.Remember("JobFile", QString());
    }
    const std::string text = ReadFileBytes(ini);
    EXPECT_NE(text.find("[FileDialogs]"), std::string::npos) << text;
    EXPECT_NE(text.find("JobFile=" + dir.File("jobs") + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(".tdg"), std::string::npos) << text;
    EXPECT_EQ(text.find(".pdf"), std::string::npos) << text;

    // The next run reads the same profile file.
    platform::ProfileStore profile(ini);
    platform::FileDialogFolders folders(profile);
    for (const Case& c : cases) EXPECT_EQ(folders.StartFolder(c.purpose, data), Q(c.kept)) << c.purpose;

    // The program's dialogs use the installed folders: a save dialog proposes its name in the kept
    // folder, a field naming an existing file wins, an empty field opens in the kept folder.
    platform::InstallFileDialogFolders(&folders);
    EXPECT_EQ(platform::DialogStartWithName("ExportGraph", data, "Job.pdf"), Q(dir.File("graphs/Job.pdf")));
    EXPECT_EQ(platform::FieldDialogStart("JobFile", data), data);
    EXPECT_EQ(platform::FieldDialogStart("JobFile", QString()), Q(dir.File("jobs")));
    EXPECT_EQ(platform::FieldDialogStart("JobFile", Q(dir.File("gone/old.tdg"))), Q(dir.File("jobs")));
    platform::RememberDialogFolder("Overlay", Q(dir.File("logos/curve.txt")));
    EXPECT_EQ(folders.StartFolder("Overlay", data), Q(dir.File("logos")));
    platform::UninstallFileDialogFolders(&folders);
    EXPECT_EQ(platform::DialogStart("Overlay", data), data);

    // A kept folder that was removed since: the configured start again, and nothing at all for a
    // dialog without one.
    fs::remove_all(dir.File("graphs"));
    EXPECT_EQ(folders.StartFolder("ExportGraph", data), data);
    EXPECT_EQ(folders.StartFolder("ExportGraph", QString()), QString());
}
