/*
 * Tests how the application starts. AppCore::Start and the free function SettleFolders pick a
 * folder layout from InstallRoots: a home override, a per-user folder, a portable HelmscopeData
 * folder beside the program, or a system-wide layout marked by system_wide.txt in the program
 * folder. Start then writes any missing default files and reports problems through a
 * ScriptedUiHost, whose recorded entries the tests compare word for word. The later tests cover
 * the smaller services on their own: %MY_DOCS% expansion, firmware version extraction, logger
 * address parsing, serial port and shortcut lookup, the download folder probe and the command
 * line. Every test builds its roots inside a TempDir, so no real user folder is read or changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "Version.h"
#include "app/AppCore.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using platform::ScriptedUiHost;
using Kind = ScriptedUiHost::Entry::Kind;

namespace {

// Install roots that all lie in one temporary folder.
struct Roots {
    // Declared before roots so that it exists when the constructor body fills roots from it.
    TempDir dir;
    InstallRoots roots;
    Roots() {
        roots.programFolder = dir.File("bin");
        roots.systemDataFolder = dir.File("var-lib");
        roots.userDataHome = dir.File("data-home");
        roots.userConfigHome = dir.File("config-home");
        // userConfigHome is left for SettleFolders to create, and homeOverride stays empty unless
        // a test sets it, which selects the per-user layout.
        for (const auto& p : {roots.programFolder, roots.systemDataFolder, roots.userDataHome})
            fs::create_directories(p);
    }
};

// Lets the system-wide test order the shared and user copies by modification time explicitly,
// instead of relying on write order and clock resolution.
void SetTime(const std::string& path, fs::file_time_type t) {
    fs::last_write_time(path, t);
}

}  // namespace

// With homeOverride set, that one folder serves as both the base and the configuration folder.
TEST(Startup, FirstStartInAnEmptyHomeCreatesTheConfigurationAndDefaultFiles) {
    Roots r;
    r.roots.homeOverride = r.dir.File("home");
    ScriptedUiHost ui;
    AppCore app(ui, r.roots);
    app.Start();
    const std::string home = r.dir.File("home");
    // The new file carries the field logger's address: point it at the loopback address at once.
    ASSERT_TRUE(app.SetLoggerAddress("127.0.0.1"));
    // The check below shows that the saved file holds the new address and none of the default
    // 192.168. one.
    ASSERT_TRUE(app.WriteStravikDevice());
    EXPECT_EQ(ReadFileBytes(home + "/Helmscope.config").find("192.168."), std::string::npos);
    // Exactly one message, the notice that the configuration was created; the default files are
    // written without a word.
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{"Configuration file " + home +
                                       "/Helmscope.config was not found, a default file "
                                       "has been created."});
    EXPECT_TRUE(app.Configuration().Enabled());
    EXPECT_EQ(app.Folders().base, home);
    EXPECT_EQ(app.Folders().config, home);
    EXPECT_EQ(app.DataFolder(), home + "/Data");
    EXPECT_EQ(app.ReportFolder(), home + "/Reports");
    EXPECT_EQ(app.LocalFolder(), home);
    EXPECT_EQ(app.WellboreFile(), home + "/Wellbore.txt");
    EXPECT_EQ(app.OverlayFile(), home + "/overlayFile.txt");
    EXPECT_TRUE(fs::is_directory(home + "/Data"));
    // These are the 52 bytes of the built-in Wellbore.txt: 10 for "#\tTidemark", 2 for CRLF, 27
    // for the title, 2, 8 for "[collar]", 2 and the final "0".
    EXPECT_EQ(ReadFileBytes(home + "/Wellbore.txt"),
              "#\tTidemark\r\n# Wellbore Information File\r\n[collar]\r\n0");
    EXPECT_EQ(fs::file_size(home + "/overlayFile.txt"), 0u);
    const std::string comments = ReadFileBytes(home + "/Comments.txt");
    EXPECT_NE(comments.find("Bump Plug\r\n"), std::string::npos);
    const std::string wits = ReadFileBytes(home + "/DefaultWITS0.csv");
    // rfind with position 0 is a starts-with test; the WITS default keeps LF line ends, unlike the
    // CRLF files.
    EXPECT_EQ(wits.rfind("# WITS Configuration file,,,,,,,,,,,,,,,,,,,\n", 0), 0u);
    EXPECT_NE(wits.find("\n0,105,2,W,Date\n0,106,2,W,Time\n"), std::string::npos);
    EXPECT_NE(wits.find(",146,2,W,Pump Stroke Rate #4 (Custom Wits0 Record)\n"), std::string::npos);
    EXPECT_TRUE(app.ShowDial());
    EXPECT_FALSE(app.AutoConnect());
    EXPECT_EQ(app.Profile().Path(), home + "/Helmscope.ini");

    // A second start finds everything and says nothing; files the user changed stay.
    WriteFileBytes(home + "/Comments.txt", "Mine\r\n");
    // A fresh host, so that only messages from the second start are counted.
    ScriptedUiHost ui2;
    AppCore again(ui2, r.roots);
    again.Start();
    EXPECT_TRUE(ui2.Entries().empty());
    EXPECT_EQ(ReadFileBytes(home + "/Comments.txt"), "Mine\r\n");
}

TEST(Startup, SettingsFromTheConfigurationPlaceTheFiles) {
    Roots r;
    r.roots.homeOverride = r.dir.File("home");
    fs::create_directories(r.roots.homeOverride);
    // %MY_DOCS% is expanded against the base folder, and the Windows backslashes become slashes.
    WriteFileBytes(r.dir.File("home/Helmscope.config"),
                   "<Helmscope version=\"2\"><stravikDevice ip=\"127.0.0.1\" port=\"6000\" "
                   "downloadDir=\"%MY_DOCS%\\Jobs\\Today\" "
                   "localFolder=\"" +
                       r.dir.File("local") +
                       "\" autoConnect=\"1\" lastDataSource=\"2\"/>"
                       "<wellborePlot fileName=\"\"/><overlay fileName=\"%MY_DOCS%\\ov.txt\"/>"
                       "<dialType showDial=\"0\"/><miscSettings><usePCTimeForCSVFileName "
                       "value=\"1\"/></miscSettings></Helmscope>");
    ScriptedUiHost ui;
    AppCore app(ui, r.roots);
    app.Start();
    EXPECT_TRUE(ui.Entries().empty());
    const std::string home = r.dir.File("home");
    // "%MY_DOCS%\Jobs\Today" resolves to home/Jobs/Today, and Start creates that folder.
    EXPECT_EQ(app.DataFolder(), home + "/Jobs/Today");
    EXPECT_TRUE(fs::is_directory(home + "/Jobs/Today"));
    EXPECT_TRUE(fs::is_directory(r.dir.File("local")));
    EXPECT_EQ(app.WellboreFile(), home + "/wellbore.txt")
        << "an empty name means wellbore.txt in the base folder";
    // Created with the same 52 built-in bytes, under the lowercase name used for an empty
    // fileName.
    EXPECT_EQ(ReadFileBytes(home + "/wellbore.txt").size(), 52u);
    // The overlay file named in the configuration is created even though it did not exist.
    EXPECT_TRUE(fs::exists(home + "/ov.txt"));
    EXPECT_EQ(app.LoggerAddress(), "127.0.0.1");
    EXPECT_EQ(app.LoggerPort(), 6000);
    EXPECT_TRUE(app.AutoConnect());
    EXPECT_EQ(app.LastDataSource(), 2);
    EXPECT_FALSE(app.ShowDial());
    EXPECT_TRUE(app.UsePcTimeForCsvFileName());
}

TEST(Startup, DisabledConfigurationStillStartsWithBuiltInDefaults) {
    Roots r;
    r.roots.homeOverride = r.dir.File("home");
    fs::create_directories(r.roots.homeOverride);
    // A root element other than Helmscope leaves the configuration disabled.
    const std::string bad = "<Other/>";
    WriteFileBytes(r.dir.File("home/Helmscope.config"), bad);
    ScriptedUiHost ui;
    AppCore app(ui, r.roots);
    app.Start();
    // Two messages are shown, but start still completes with the built-in settings.
    EXPECT_EQ(ui.Texts(Kind::Show).size(), 2u);
    EXPECT_FALSE(app.Configuration().Enabled());
    // The in-memory logger address can still be set; only the calls that would save,
    // SetLastDataSource and WriteStravikDevice, return false.
    ASSERT_TRUE(app.SetLoggerAddress("127.0.0.1"));
    EXPECT_EQ(app.DataFolder(), r.dir.File("home/Data"));
    EXPECT_FALSE(app.SetLastDataSource(2));
    EXPECT_FALSE(app.WriteStravikDevice());
    EXPECT_EQ(ReadFileBytes(r.dir.File("home/Helmscope.config")), bad)
        << "a disabled configuration is never written";
}

// No home override, no portable folder and no system_wide.txt: the per-user layout under
// userDataHome/Helmscope.
TEST(Folders, PerUser) {
    Roots r;
    ScriptedUiHost ui;
    const FolderLayout f = SettleFolders(r.roots, ui);
    EXPECT_EQ(f.base, r.roots.userDataHome + "/Helmscope");
    EXPECT_EQ(f.config, f.base);
    EXPECT_EQ(f.configFile, f.base + "/Helmscope.config");
    EXPECT_EQ(f.data, f.base + "/Data");
    EXPECT_FALSE(f.portable || f.systemWide);
    EXPECT_TRUE(fs::is_directory(f.config));
    // Creating the per-user folder produces no message.
    EXPECT_TRUE(ui.Entries().empty());
}

// The portable folder beside the program is chosen even though a per-user folder already exists.
TEST(Folders, PortableWinsOverAnExistingPerUserFolder) {
    Roots r;
    fs::create_directories(r.roots.userDataHome + "/Helmscope");
    const std::string portable = r.roots.programFolder + "/HelmscopeData";
    fs::create_directories(portable);
    WriteFileBytes(portable + "/Comments.txt", "Own\r\n");
    ScriptedUiHost ui;
    AppCore app(ui, r.roots);
    app.Start();
    EXPECT_TRUE(app.Folders().portable);
    EXPECT_EQ(app.Folders().base, portable);
    EXPECT_EQ(app.Folders().config, portable);
    EXPECT_EQ(app.DataFolder(), portable + "/Data");
    // Unlike the home-override case, the portable configuration is created from
    // Config::DefaultFile with no notice.
    EXPECT_TRUE(ui.Entries().empty()) << "the configuration is written with the portable defaults, silently";
    EXPECT_EQ(ReadFileBytes(portable + "/Helmscope.config"), std::string(Config::DefaultFile()));
    for (const char* name : {"Wellbore.txt", "DefaultWITS0.csv", "overlayFile.txt"})
        EXPECT_TRUE(fs::exists(portable + "/" + name)) << name;
    // Files already in the portable folder are kept; only the missing ones are added.
    EXPECT_EQ(ReadFileBytes(portable + "/Comments.txt"), "Own\r\n");
    ASSERT_TRUE(app.SetLoggerAddress("127.0.0.1"));
    ASSERT_TRUE(app.WriteStravikDevice());
    EXPECT_EQ(ReadFileBytes(portable + "/Helmscope.config").find("192.168."), std::string::npos);
}

// Every copy into the portable folder fails, and each failure is shown while SettleFolders still
// returns the portable layout.
TEST(Folders, PortableCopyFailureIsReportedAndStartGoesOn) {
    Roots r;
    const std::string portable = r.roots.programFolder + "/HelmscopeData";
    std::string error;
    // Root ignores the read-only mode, so for root the folder is a link into /proc/sys instead,
    // where creating a file fails with ENOENT rather than EACCES.
    if (::geteuid() != 0) {
        fs::create_directories(portable);
        ::chmod(portable.c_str(), 0555);
        error = "Permission denied";
    } else {
        // Root writes into read-only folders; a folder of the kernel's own takes no new files at all.
        fs::create_directory_symlink("/proc/sys", portable);
        error = "No such file or directory";
    }
    ScriptedUiHost ui;
    const FolderLayout f = SettleFolders(r.roots, ui);
    // Write access is restored so that TempDir can delete the folder.
    if (::geteuid() != 0) ::chmod(portable.c_str(), 0755);
    EXPECT_TRUE(f.portable);
    EXPECT_EQ(f.config, portable);
    const auto shown = ui.Texts(Kind::Show);
    // The messages follow a fixed order: the configuration file first and the overlay file last.
    ASSERT_EQ(shown.size(), 10u) << "the four default files, the five report templates and the overlay file";
    EXPECT_EQ(shown[0], "Portable installation directory '" + portable +
                            "' found but 'Helmscope.config' file was missing. There was an error copying the "
                            "default file. Error: " +
                            error + ".");
    EXPECT_NE(shown[9].find("'overlayFile.txt' file was missing"), std::string::npos);
    // Portable copy failures carry their own caption.
    EXPECT_EQ(ui.Entries()[0].caption, "Portable Installation");
}

// system_wide.txt in the program folder selects the system-wide layout: data in the shared folder,
// configuration in the user's folder.
TEST(Folders, SystemWideCopiesANewerSharedConfigurationOnly) {
    Roots r;
    WriteFileBytes(r.roots.programFolder + "/system_wide.txt", "");
    const std::string shared = r.roots.systemDataFolder + "/Helmscope";
    fs::create_directories(shared);
    const std::string sharedFile = shared + "/Helmscope.config";
    const std::string userFile = r.roots.userConfigHome + "/Helmscope/Helmscope.config";
    WriteFileBytes(sharedFile, MakeConfig("<dialType showDial=\"0\"/>"));
    const auto now = fs::file_time_type::clock::now();
    // The shared copy is set an hour in the past so that the user copy written later counts as
    // newer.
    SetTime(sharedFile, now - std::chrono::hours(1));

    // No user copy yet: the folders on the way are made and the shared file copied.
    ScriptedUiHost ui;
    // With no user copy yet, SettleFolders creates the user configuration folders and copies the
    // shared file silently.
    FolderLayout f = SettleFolders(r.roots, ui);
    EXPECT_TRUE(f.systemWide);
    EXPECT_EQ(f.base, shared);
    EXPECT_EQ(f.config, r.roots.userConfigHome + "/Helmscope");
    EXPECT_EQ(f.data, shared + "/Data");
    EXPECT_EQ(ReadFileBytes(userFile), ReadFileBytes(sharedFile));
    EXPECT_TRUE(ui.Entries().empty());

    // The user's copy is newer: it stays.
    WriteFileBytes(userFile, MakeConfig("<dialType showDial=\"1\"/>"));
    // Newer than the shared copy (now against one hour ago), so SettleFolders leaves it alone.
    SetTime(userFile, now);
    SettleFolders(r.roots, ui);
    EXPECT_NE(ReadFileBytes(userFile).find("showDial=\"1\""), std::string::npos);

    // The shared one is newer: it replaces the user's copy, readable by the user only.
    SetTime(sharedFile, now + std::chrono::hours(1));
    // Now the shared copy is an hour ahead, so it overwrites the user copy.
    SettleFolders(r.roots, ui);
    EXPECT_NE(ReadFileBytes(userFile).find("showDial=\"0\""), std::string::npos);
    struct stat st {};
    ::stat(userFile.c_str(), &st);
    // The replaced copy has mode 0600, read and write for its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With no user configuration home, the shared folder also holds the configuration, and the missing
// folder is reported with ENOENT.
TEST(Folders, SystemWideWithoutAUserFolderUsesTheSharedOne) {
    Roots r;
    r.roots.userConfigHome.clear();
    WriteFileBytes(r.roots.programFolder + "/system_wide.txt", "");
    ScriptedUiHost ui;
    const FolderLayout f = SettleFolders(r.roots, ui);
    EXPECT_EQ(f.config, r.roots.systemDataFolder + "/Helmscope");
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{
                  "Could not get the user configuration settings folder. Error: No such file or directory"});
}

// The override lies beneath a regular file, so creating it fails with ENOTDIR; that is reported
// once, and nothing is thrown.
TEST(Folders, UnusableConfigurationFolderIsReported) {
    Roots r;
    WriteFileBytes(r.dir.File("file"), "");
    r.roots.homeOverride = r.dir.File("file/home");
    ScriptedUiHost ui;
    SettleFolders(r.roots, ui);
    ASSERT_EQ(ui.Texts(Kind::Show).size(), 1u);
    EXPECT_EQ(ui.Texts(Kind::Show)[0],
              "Configuration folder '" + r.dir.File("file/home") +
                  "' was not found and trying to create it, resulted in the error 'Not a "
                  "directory'");
}

// The cases show that the first %MY_DOCS% is replaced wherever it appears, that backslashes become
// slashes only in a text that held the token, that a second token is kept literally, and that an
// empty text stays empty.
TEST(Folders, ExpandMyDocs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%MY_DOCS%", "/b"},
        {"%MY_DOCS%\\Data", "/b/Data"},
        {"%MY_DOCS%\\a\\b.txt", "/b/a/b.txt"},
        {"x%MY_DOCS%\\a", "x/b/a"},
        {"%MY_DOCS%\\%MY_DOCS%", "/b/%MY_DOCS%"},
        {"/plain/path\\kept", "/plain/path\\kept"},
        {"", ""},
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(ExpandMyDocs(text, "/b"), expanded) << text;
}

TEST(AppServices, FirmwareVersionExtraction) {
    struct Case {
        std::string text;
        FirmwareVersion before, after;
    };
    // The first number.number pair wins, and a lone number such as "12" is skipped. A letter right
    // after the pair replaces the letter of `before`; without one, `before`'s letter is kept (0 by
    // default). A text with no pair returns `before` unchanged, and leading zeros are dropped
    // ("007.010" gives 7, 10).
    const std::vector<Case> cases = {
        {"9.6a", {}, {9, 6, 'a'}},
        {"Firmware V10.12", {1, 1, 'z'}, {10, 12, 'z'}},
        {"build 12 rev 8.7w2", {}, {8, 7, 'w'}},
        {"1.2.3", {}, {1, 2, 0}},
        {"x.5 and 3.", {4, 5, 'b'}, {4, 5, 'b'}},
        {"", {7, 8, 'c'}, {7, 8, 'c'}},
        {"007.010", {}, {7, 10, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractFirmwareVersion(c.text, c.before), c.after) << c.text;

    ScriptedUiHost ui;
    // Built without install roots and never started; only the job header services are used.
    AppCore app(ui);
    JobHeader h;
    h.firmwareVersion = "Ver 9.6b";
    app.SetJobHeader(h);
    EXPECT_EQ(app.Firmware(), (FirmwareVersion{9, 6, 'b'}));
    EXPECT_EQ(app.CurrentJobHeader().firmwareVersion, "Ver 9.6b");
    h.firmwareVersion = "";
    h.serialNumber = "SN1";
    app.SetJobHeader(h);
    // The header itself is replaced, as the serial number shows, but an empty version text leaves
    // the firmware at its last parsed value.
    EXPECT_EQ(app.Firmware(), (FirmwareVersion{9, 6, 'b'})) << "no version text keeps the last one";
    EXPECT_EQ(app.CurrentJobHeader().serialNumber, "SN1");
}

TEST(AppServices, LoggerAddress) {
    struct Case {
        std::string text;
        bool ok;
        std::string ip;
        int port;
    };
    // Port 0 or an empty port falls back to 5000, and 65535 is the highest port accepted. Host
    // names, IPv6, short or out-of-range IPv4, port 65536 and non-digit ports are refused.
    const std::vector<Case> cases = {
        {"127.0.0.1", true, "127.0.0.1", 5000},
        {"127.0.0.2:6001", true, "127.0.0.2", 6001},
        {"127.0.0.3:0", true, "127.0.0.3", 5000},
        {"127.0.0.4:", true, "127.0.0.4", 5000},
        {"127.0.0.5:65535", true, "127.0.0.5", 65535},
        {"localhost", false, "", 0},
        {"127.0.0", false, "", 0},
        {"127.0.0.256", false, "", 0},
        {"", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:50x", false, "", 0},
        {"::1", false, "", 0},
    };
    for (const Case& c : cases) {
        ScriptedUiHost ui;
        AppCore app(ui);
        // A known earlier value, so every refused input can be seen to leave both the address and
        // the port unchanged.
        ASSERT_TRUE(app.SetLoggerAddress("127.0.0.9:7000"));
        EXPECT_EQ(app.SetLoggerAddress(c.text), c.ok) << c.text;
        EXPECT_EQ(app.LoggerAddress(), c.ok ? c.ip : "127.0.0.9") << c.text;
        EXPECT_EQ(app.LoggerPort(), c.ok ? c.port : 7000) << c.text;
    }
}

// The inner block destroys the first AppCore before the second one reads the same files.
TEST(AppServices, LoggerAddressAndLastSourceAreSaved) {
    Roots r;
    r.roots.homeOverride = r.dir.File("home");
    ScriptedUiHost ui;
    {
        AppCore app(ui, r.roots);
        app.Start();
        ASSERT_TRUE(app.SetLoggerAddress("127.0.0.1:5123"));
        ASSERT_TRUE(app.WriteStravikDevice());
        ASSERT_TRUE(app.SetLastDataSource(2));
    }
    AppCore again(ui, r.roots);
    again.Start();
    EXPECT_EQ(again.LoggerAddress(), "127.0.0.1");
    EXPECT_EQ(again.LoggerPort(), 5123);
    EXPECT_EQ(again.LastDataSource(), 2);
    // downloadDir keeps its unexpanded %MY_DOCS% form when the device element is written back.
    EXPECT_EQ(again.Device().downloadDir, "%MY_DOCS%\\Data") << "paths are written back as they were read";
}

TEST(AppServices, VersionText) {
    EXPECT_EQ(GetVersionText(), std::to_string(HELMSCOPE_VERSION_MAJOR) + "." +
                                    std::to_string(HELMSCOPE_VERSION_MINOR) + "." +
                                    std::to_string(HELMSCOPE_VERSION_PATCH));
}

// The TempDir stands in as the filesystem root, so sys/class/tty is looked up inside it.
TEST(AppServices, SerialPortList) {
    TempDir dir;
    const auto fallback = ListSerialPorts(dir.str());
    // With no tty class folder at all, the ten ports /dev/ttyS0 onward are offered.
    ASSERT_EQ(fallback.size(), 10u) << "no port list at all offers the ten standard ports";
    EXPECT_EQ(fallback.front().name, "/dev/ttyS0");
    fs::create_directories(dir.File("sys/class/tty/tty0"));
    // tty0 has no device subfolder, so it is not a port.
    EXPECT_TRUE(ListSerialPorts(dir.str()).empty()) << "a readable list without devices is empty";
    fs::create_directories(dir.File("sys/class/tty/ttyUSB0/device"));
    const auto ports = ListSerialPorts(dir.str());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, "/dev/ttyUSB0");
}

// A trailing ".lnk" is dropped, and the name is looked up as a .desktop file under "Stravik
// Systems" in each folder in turn.
TEST(AppServices, ProgramShortcuts) {
    TempDir dir;
    const std::string user = dir.File("user/applications"), system = dir.File("system/applications");
    fs::create_directories(user + "/Stravik Systems");
    fs::create_directories(system + "/Stravik Systems");
    WriteFileBytes(system + "/Stravik Systems/Palisor.desktop", "[Desktop Entry]\n");
    WriteFileBytes(system + "/Stravik Systems/Crossmere.desktop", "[Desktop Entry]\n");
    WriteFileBytes(user + "/Stravik Systems/Crossmere.desktop", "[Desktop Entry]\n");
    const std::vector<std::string> dirs{user, system};
    EXPECT_EQ(FindProgramShortcut("Palisor.lnk", dirs), system + "/Stravik Systems/Palisor.desktop");
    // The user folder comes first in dirs, so its copy wins over the system one.
    EXPECT_EQ(FindProgramShortcut("Crossmere", dirs), user + "/Stravik Systems/Crossmere.desktop");
    EXPECT_EQ(FindProgramShortcut("Stravik System Utility.lnk", dirs), "");
    // A name that climbs out of the folder with ".." is not found.
    EXPECT_EQ(FindProgramShortcut("../Stravik Systems/Palisor", dirs), "");
}

// CheckDownloadFolder writes a probe file to test the folder; a missing folder shows the error
// text from the system.
TEST(AppServices, DownloadFolderCheck) {
    TempDir dir;
    ScriptedUiHost ui;
    EXPECT_TRUE(CheckDownloadFolder(dir.str(), ui));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the probe file is removed";
    EXPECT_FALSE(CheckDownloadFolder(dir.File("missing"), ui));
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{"Error setting the download directory:\r\nNo such file or directory"});
}

// The first argument that is not an option is the job file; relative names are made absolute
// against the current directory.
TEST(AppServices, CommandLine) {
    EXPECT_FALSE(JobFileFromCommandLine({}));
    EXPECT_FALSE(JobFileFromCommandLine({"--verbose"}));
    EXPECT_EQ(JobFileFromCommandLine({"/jobs/a.tdg", "/jobs/b.tdg"}), "/jobs/a.tdg");
    EXPECT_EQ(JobFileFromCommandLine({"-x", "a.tdg"}), (fs::current_path() / "a.tdg").string());
}
