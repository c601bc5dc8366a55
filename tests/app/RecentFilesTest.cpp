// File menu's recent files: the last four, the latest first, one entry per file, kept in the
// profile so that the next start shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "app/AppTestSupport.h"
#include "app/RecentFiles.h"
#include "platform/ProfileStore.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

TEST(RecentFiles, LastFourLatestFirstWithoutRepeats) {
    TempDir dir;
    platform::ProfileStore profile(dir.File("Helmscope.ini"));
    RecentFileList recent(profile);
    EXPECT_TRUE(recent.Files().empty());
    for (const char* name : {"a.tdg", "b.tdg", "c.tdg", "d.tdg", "e.tdg"})
        EXPECT_TRUE(recent.Add(dir.File(name)));
    EXPECT_EQ(recent.Files(),
              (Files{dir.File("e.tdg"), dir.File("d.tdg"), dir.File("c.tdg"), dir.File("b.tdg")}));

    // A file already listed moves to the top, also when named another way.
    WriteFileBytes(dir.File("c.tdg"), "job");
    EXPECT_TRUE(recent.Add(dir.str() + "/./sub/../c.tdg"));
    EXPECT_EQ(recent.Files(),
              (Files{dir.File("c.tdg"), dir.File("e.tdg"), dir.File("d.tdg"), dir.File("b.tdg")}));
    fs::create_symlink(dir.File("c.tdg"), dir.File("link.tdg"));
    EXPECT_TRUE(recent.Add(dir.File("link.tdg")));
    EXPECT_EQ(recent.Files(),
              (Files{dir.File("link.tdg"), dir.File("e.tdg"), dir.File("d.tdg"), dir.File("b.tdg")}));

    // Kept in the profile: another reader of the file sees the same list.
    platform::ProfileStore again(dir.File("Helmscope.ini"));
    EXPECT_EQ(again.GetString(RecentFileList::kSection, "File1"), dir.File("link.tdg"));
    EXPECT_EQ(RecentFileList(again).Files(), recent.Files());
    EXPECT_FALSE(recent.Add(""));
}

TEST(RecentFiles, RelativeNamesAreKeptAbsoluteAndTheProgramKeepsThemInItsProfile) {
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    platform::ProfileStore profile(dir.File("p.ini"));
    RecentFileList recent(profile);
    recent.Add("job.tdg");
    fs::current_path(before);
    EXPECT_EQ(recent.Files(), Files{dir.File("job.tdg")});

    const std::string home = dir.File("home");
    fs::create_directories(home);
    WriteFileBytes(home + "/Helmscope.config", LoopbackDefaultConfig());
    platform::ScriptedUiHost ui(platform::MsgAnswer::Yes);
    InstallRoots roots;
    roots.programFolder = dir.File("bin");
    roots.homeOverride = home;
    AppCore app(ui, roots);
    app.AddRecentFile(dir.File("early.tdg"));  // before the profile exists: nothing to keep it in
    app.Start();
    ASSERT_NE(app.RecentFiles(), nullptr);
    EXPECT_TRUE(app.RecentFiles()->Files().empty());
    app.AddRecentFile(dir.File("x.tdg"));
    platform::ProfileStore stored(app.Profile().Path());
    EXPECT_EQ(RecentFileList(stored).Files(), Files{dir.File("x.tdg")});
    EXPECT_EQ(fs::path(app.Profile().Path()).filename(), AppCore::kProfileFileName);
}
