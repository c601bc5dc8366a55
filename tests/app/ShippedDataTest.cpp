// The shipped data folder: found beside an installed program (<prefix>/bin -> <prefix>/share/
// helmscope) and in the build tree, and used only as the source of default files that are missing
// from the user's folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "ShippedPaths.h"
#include "app/AppCore.h"
#include "app/ShippedData.h"
#include "platform/ScriptedUiHost.h"
#include "resources/Resources.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using platform::ScriptedUiHost;

namespace {

// An installed tree in a temporary folder: <dir>/usr/bin and <dir>/usr/share/helmscope, with the
// shipped files written as `files` names them (relative path -> bytes).
struct InstalledTree {
    TempDir dir;
    std::string bin = dir.File("usr/bin");
    std::string shared = dir.File("usr/share/helmscope");
    InstalledTree() {
        fs::create_directories(bin);
        fs::create_directories(shared);
    }
    void Ship(const std::string& name, const std::string& bytes) const {
        const std::string path = shared + "/" + ShippedData::RelativePath(name);
        fs::create_directories(fs::path(path).parent_path());
        WriteFileBytes(path, bytes);
    }
    // Roots of a program in bin whose base folder is <dir>/home.
    InstallRoots Roots() const {
        InstallRoots r;
        r.programFolder = bin;
        r.systemDataFolder = dir.File("var-lib");
        r.userDataHome = dir.File("data-home");
        r.userConfigHome = dir.File("config-home");
        r.homeOverride = dir.File("home");
        r.shippedData = ShippedData::FindFolder(bin);
        return r;
    }
};

const std::string kLoopbackConfig =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n<tracks total=\"2\"/>\r\n"
    "<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n</Helmscope>\r\n";

}  // namespace

TEST(ShippedData, AnInstalledProgramFindsTheFolderBesideItsBinFolder) {
    InstalledTree t;
    EXPECT_EQ(ShippedData::FindFolder(t.bin), fs::path(t.shared).lexically_normal().string());
    // Written with a trailing separator or a detour, it is the same folder.
    EXPECT_EQ(ShippedData::FindFolder(t.bin + "/../bin/"), fs::path(t.shared).lexically_normal().string());
}

TEST(ShippedData, AProgramWithoutTheFolderUsesItsBuiltInCopies) {
    TempDir dir;
    fs::create_directories(dir.File("opt/helmscope"));
    EXPECT_EQ(ShippedData::FindFolder(dir.File("opt/helmscope")), "");
    EXPECT_EQ(ShippedData::FindFolder(""), "");
    const ShippedData none;
    const auto comments = none.Read("Comments.txt");
    ASSERT_TRUE(comments.has_value());
    EXPECT_EQ(*comments, std::string(*resources::Find("Comments.txt")));
    EXPECT_FALSE(none.Read("NoSuchFile.txt").has_value());
}

TEST(ShippedData, ProgramsOfTheBuildTreeFindWhatTheBuildStaged) {
    // This test program lies in the build tree; the build stages the shipped folder before it.
    ASSERT_TRUE(fs::is_directory(kShippedStaged)) << "target helmscope_shipped_data was not built";
    EXPECT_EQ(ShippedData::FindFolder(std::string(kShippedBuildTree) + "/tools/cli"), kShippedStaged);
    const ShippedData staged{ShippedData::FindFolder(std::string(kShippedBuildTree) + "/src/shell")};
    // The staged copies are the built-in ones, in the installed layout.
    for (const char* name : {"Helmscope.config", "Comments.txt", "DefaultWITS0.csv",
                             "CementingCustomerReportTemplate.docx", "fatigue.rdb", "coiltub.dat"}) {
        ASSERT_FALSE(staged.Path(name).empty()) << name;
        EXPECT_EQ(*staged.Read(name), std::string(*resources::Find(name))) << name;
    }
    EXPECT_FALSE(staged.Path("USER-GUIDE.md").empty());
}

TEST(ShippedData, AnInstalledProgramNeverTakesTheBuildTreesFolder) {
    // A program installed on the machine that built it: its own folder has no shipped data, and the
    // build tree's (which exists here) is not used either.
    ASSERT_TRUE(fs::is_directory(kShippedStaged));
    TempDir dir;
    fs::create_directories(dir.File("usr/bin"));
    EXPECT_EQ(ShippedData::FindFolder(dir.File("usr/bin")), "");
}

TEST(ShippedData, FilesLieInTheFoldersOfTheInstalledLayout) {
    const struct {
        const char* name;
        const char* relative;
    } cases[] = {
        {"Helmscope.config", "Helmscope.config"},
        {"Wellbore.txt", "Wellbore.txt"},
        {"DefaultWITS0.csv", "DefaultWITS0.csv"},
        {"PumpingCustomerReportTemplate.docx", "templates/PumpingCustomerReportTemplate.docx"},
        {"fatigue.rdb", "fatigue/fatigue.rdb"},
        {"cttypes.dat", "fatigue/cttypes.dat"},
        {"coiltub.dat", "fatigue/coiltub.dat"},
        {"USER-GUIDE.md", "guide/USER-GUIDE.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShippedData::RelativePath(c.name), c.relative) << c.name;
}

TEST(ShippedData, MissingDefaultFilesAreCopiedFromTheInstalledFolder) {
    InstalledTree t;
    t.Ship("Helmscope.config", kLoopbackConfig);
    t.Ship("Comments.txt", "Installed comment\r\n");
    t.Ship("DefaultWITS0.csv", "installed mapping\r\n");
    t.Ship("coiltub.dat", "installed catalogue\r\n");
    // Wellbore.txt is not shipped in this tree: the built-in copy stands in.
    ScriptedUiHost ui;
    AppCore app(ui, t.Roots());
    app.Start();
    const std::string home = t.dir.File("home");
    EXPECT_EQ(ReadFileBytes(home + "/Helmscope.config"), kLoopbackConfig);
    EXPECT_EQ(app.LoggerAddress(), "127.0.0.1");
    EXPECT_EQ(ReadFileBytes(home + "/Comments.txt"), "Installed comment\r\n");
    EXPECT_EQ(ReadFileBytes(home + "/DefaultWITS0.csv"), "installed mapping\r\n");
    EXPECT_EQ(ReadFileBytes(home + "/fatigue/coiltub.dat"), "installed catalogue\r\n");
    EXPECT_EQ(ReadFileBytes(app.WellboreFile()), std::string(*resources::Find("Wellbore.txt")));
}

TEST(ShippedData, TheUsersOwnFilesAreNeverReplaced) {
    InstalledTree t;
    t.Ship("Comments.txt", "Installed comment\r\n");
    const std::string home = t.dir.File("home");
    fs::create_directories(home);
    WriteFileBytes(home + "/Helmscope.config", kLoopbackConfig);
    WriteFileBytes(home + "/Comments.txt", "My own list\r\n");
    ScriptedUiHost ui;
    AppCore app(ui, t.Roots());
    app.Start();
    EXPECT_EQ(ReadFileBytes(home + "/Comments.txt"), "My own list\r\n");
}

TEST(ShippedData, APortableFolderBesideAnInstalledProgramIsFilledFromTheInstalledFiles) {
    InstalledTree t;
    t.Ship("Helmscope.config", kLoopbackConfig);
    t.Ship("CementingCustomerReportTemplate.docx", "installed template");
    InstallRoots roots = t.Roots();
    roots.homeOverride.clear();
    const std::string portable = t.bin + "/HelmscopeData";
    fs::create_directories(portable);
    ScriptedUiHost ui;
    AppCore app(ui, roots);
    app.Start();
    EXPECT_TRUE(app.Folders().portable);
    EXPECT_EQ(ReadFileBytes(portable + "/Helmscope.config"), kLoopbackConfig);
    EXPECT_EQ(ReadFileBytes(portable + "/CementingCustomerReportTemplate.docx"), "installed template");
    // Not shipped in this tree: the built-in template.
    EXPECT_EQ(ReadFileBytes(portable + "/AcidizingCustomerReportTemplate.docx"),
              std::string(*resources::Find("AcidizingCustomerReportTemplate.docx")));
}

TEST(ShippedData, RestoreDefaultOptionsWritesTheInstalledConfiguration) {
    InstalledTree t;
    t.Ship("Helmscope.config", kLoopbackConfig);
    const std::string home = t.dir.File("home");
    fs::create_directories(home);
    const std::string mine =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n"
        "<stravikDevice ip=\"127.0.0.1\" port=\"5001\"/>\r\n</Helmscope>\r\n";
    WriteFileBytes(home + "/Helmscope.config", mine);
    ScriptedUiHost ui(platform::MsgAnswer::Yes);
    AppCore app(ui, t.Roots());
    app.Start();
    ASSERT_TRUE(app.Configuration().RestoreDefaults());
    EXPECT_EQ(ReadFileBytes(home + "/Helmscope.config"), kLoopbackConfig);
}
