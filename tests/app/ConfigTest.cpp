/*
 * Runs Config against real files in a temporary folder, with a ScriptedUiHost that records each
 * message, question, icon and caption so a test can compare them with exact texts. The loading
 * tests cover a missing file, which is created from the shipped default with mode 0600, a creation
 * failure, malformed XML with its reported row, permissions, non-regular paths and leftover save
 * temporaries. Saving is checked for CR LF line ends, the byte order mark, escaping and output
 * that stays the same over repeated saves. The Find family, version stamping and RestoreDefaults
 * follow. After a failed load, Find, FindOrCreate and SaveConfig give an empty node or false.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "AppTestSupport.h"
#include "app/Config.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

using platform::MsgAnswer;
using platform::MsgIcon;
using platform::ScriptedUiHost;
using Kind = ScriptedUiHost::Entry::Kind;

namespace {

// Masks with 07777 so that only permission bits, including setuid, setgid and sticky, are compared
// with values like 0600. The struct is zero-initialised, so a failed stat yields 0, which matches
// none of the modes expected here.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// A first start finds no file, writes the default, shows one error, and then loads it; a second
// start over the same file must show nothing.
TEST(ConfigLoad, MissingFileIsCreatedFromTheDefaultOnceWithItsMessage) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    ScriptedUiHost ui;
    {
        // The first Config lives in its own scope, so it is gone before the file bytes and
        // recorded messages are inspected.
        Config config(ui);
        ASSERT_TRUE(config.LoadConfig(path));
        EXPECT_TRUE(config.Enabled());
    }
    EXPECT_EQ(ReadFileBytes(path), std::string(Config::DefaultFile()));
    EXPECT_EQ(ModeOf(path), 0600u) << "the file holds passwords";
    const auto entries = ui.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text,
              "Configuration file " + path + " was not found, a default file has been created.");
    EXPECT_EQ(entries[0].icon, MsgIcon::Error);
    EXPECT_EQ(entries[0].caption, "Config File");

    // Clearing the record leaves only what the second load shows, so an empty list proves the
    // message belongs to creation and not to every load.
    ui.Clear();
    Config again(ui);
    EXPECT_TRUE(again.LoadConfig(path));
    EXPECT_TRUE(ui.Entries().empty()) << "a second start finds the file";
}

TEST(ConfigLoad, CreationFailureDisablesTheConfiguration) {
    TempDir dir;
    // The parent folder does not exist, so writing the default fails and the system's text for
    // that error is embedded in the message.
    const std::string path = dir.File("no-such-folder/Helmscope.config");
    ScriptedUiHost ui;
    Config config(ui);
    EXPECT_FALSE(config.LoadConfig(path));
    EXPECT_FALSE(config.Enabled());
    EXPECT_EQ(
        ui.Texts(Kind::Show),
        std::vector<std::string>{"Configuration file " + path +
                                 " was not found and creation of default configuration also failed because "
                                 "'No such file or directory'.\r\n\r\nPlease note configuration changes "
                                 "will not be saved."});
    // Each query on the disabled configuration gives an empty node or false, and the check after
    // the save proves nothing was created at the path.
    EXPECT_FALSE(config.Find("Helmscope"));
    EXPECT_FALSE(config.FindOrCreate("stravikDevice"));
    EXPECT_FALSE(config.SaveConfig());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Each bad file disables the configuration after the listed messages; the file itself stays as it
// was.
TEST(ConfigLoad, BadFilesAreReportedWithTheirRow) {
    // Messages are compared in order, and "%s" is replaced by the per-case temporary path before
    // comparison.
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> messages;  // "%s" stands for the path
    };
    // A document whose root is not Helmscope, or an empty one, shows this message first and then
    // the load error; malformed XML under a Helmscope root shows only the load error.
    const std::string parent = "Parent element <Helmscope> not found in config file";
    // Rows count from 1 and follow both CR LF and bare LF breaks: the other root starts on row 2,
    // the stray close tag is on row 4, and the LF-only attribute "b=1" sits on row 3.
    const std::vector<Case> cases = {
        {"other root",
         "<?xml version=\"1.0\"?>\r\n<Stravik version=\"2\">\r\n</Stravik>\r\n",
         {parent, "Error occurred while loading config file '%s'.\r\nDesc: 'No error' at row: 2"}},
        {"empty file",
         "",
         {parent,
          "Error occurred while loading config file '%s'.\r\nDesc: 'No document element found' at row: 1"}},
        {"mismatched tag",
         "<?xml version=\"1.0\"?>\r\n<Helmscope>\r\n  <tracks>\r\n</Helmscope>\r\n",
         {"Error occurred while loading config file '%s'.\r\nDesc: 'Start-end tags mismatch' at row: 4"}},
        {"LF only, bad attribute",
         "<Helmscope>\n<a\n b=1/>\n</Helmscope>\n",
         {"Error occurred while loading config file '%s'.\r\nDesc: 'Error parsing element attribute' at row: "
          "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("Helmscope.config");
        WriteFileBytes(path, c.content);
        ScriptedUiHost ui;
        Config config(ui);
        EXPECT_FALSE(config.LoadConfig(path));
        EXPECT_FALSE(config.Enabled());
        std::vector<std::string> expected;
        // Each message is copied by value, so the replace leaves the case table intact; only the
        // first "%s" is replaced, which is enough because each message holds at most one.
        for (std::string m : c.messages) {
            if (const auto at = m.find("%s"); at != std::string::npos) m.replace(at, 2, path);
            expected.push_back(m);
        }
        EXPECT_EQ(ui.Texts(Kind::Show), expected);
        EXPECT_FALSE(config.Find("stravikDevice"));
        EXPECT_FALSE(config.SaveConfig());
        // A failed load leaves the bad file byte for byte as it was written.
        EXPECT_EQ(ReadFileBytes(path), c.content);
    }
}

TEST(ConfigLoad, ReadOnlyAndOpenFilesAreMadePrivateAndWritable) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    // Both a read-only file and a group- and world-readable one end at 0600 after a successful
    // load, with no message. The second round's rewrite of the same path relies on the first load
    // having made it writable again.
    for (unsigned mode : {0400u, 0644u}) {
        WriteFileBytes(path, MakeConfig(""));
        ::chmod(path.c_str(), mode);
        ScriptedUiHost ui;
        Config config(ui);
        EXPECT_TRUE(config.LoadConfig(path));
        EXPECT_EQ(ModeOf(path), 0600u) << std::oct << mode;
        EXPECT_TRUE(ui.Entries().empty());
    }
}

TEST(ConfigLoad, OnlyARegularFileIsReadAndNothingElseAtThePathIsChanged) {
    // A FIFO would hang the start-up, a link to /dev/zero fill memory, a directory get its mode
    // changed: each is refused with a message, at once, and left as it is.
    TempDir dir;
    const std::string fifo = dir.File("fifo.config"), zero = dir.File("zero.config"),
                      folder = dir.File("dir.config");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    // The test checks only the last message shown, so other messages may come before it.
    for (const std::string& path : {fifo, zero, folder}) {
        ScriptedUiHost ui;
        Config config(ui);
        EXPECT_FALSE(config.LoadConfig(path)) << path;
        const auto shown = ui.Texts(Kind::Show);
        ASSERT_FALSE(shown.empty()) << path;
        EXPECT_NE(shown.back().find("it is not a regular file"), std::string::npos) << shown.back();
    }
    // The unchanged modes show that the refusal happens before any chmod on these paths.
    EXPECT_EQ(ModeOf(folder), 0755u);
    EXPECT_EQ(ModeOf(fifo), 0644u);
}

TEST(ConfigLoad, TemporariesOfAKilledSaveAreRemovedWhenOld) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    WriteFileBytes(path, LoopbackDefaultConfig());
    // The three siblings share the dot-prefixed name. The old and young files differ only in age,
    // and the old and other files only in the form of their suffix, so the test pins both the age
    // rule and the name rule.
    const std::string old = dir.File(".Helmscope.config.AbC123"),
                      young = dir.File(".Helmscope.config.XyZ789");
    const std::string other = dir.File(".Helmscope.config.keep-me");
    for (const std::string& p : {old, young, other}) WriteFileBytes(p, "partial");
    std::filesystem::last_write_time(old,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    std::filesystem::last_write_time(other,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(path));
    EXPECT_FALSE(std::filesystem::exists(old)) << "a killed save's temporary stays for ever otherwise";
    EXPECT_TRUE(std::filesystem::exists(young)) << "another instance may be saving right now";
    EXPECT_TRUE(std::filesystem::exists(other)) << "not one of our temporaries";
}

TEST(ConfigSave, WritesCrLfKeepsTheByteOrderMarkAndRoundTrips) {
    // Each round runs once without and once with a UTF-8 byte order mark in front of an otherwise
    // identical file.
    for (const bool bom : {false, true}) {
        SCOPED_TRACE(bom);
        TempDir dir;
        const std::string path = dir.File("Helmscope.config");
        WriteFileBytes(
            path,
            (bom ? "\xEF\xBB\xBF" : "") +
                MakeConfig("<!-- kept -->\n<primaryHelmscope host=\"\" port=\"9900\" password=\"\" />"));
        ScriptedUiHost ui;
        {
            Config config(ui);
            ASSERT_TRUE(config.LoadConfig(path));
            // The value holds & and < so that reloading proves the save escaped them and the
            // reload restored them.
            config.Find("primaryHelmscope").attribute("password") = "s3cret & <more>";
            config.FindOrCreate("miscSettings/usePCTimeForCSVFileName").append_attribute("value") = "1";
            ASSERT_TRUE(config.SaveConfig());
        }
        const std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0, bom);
        std::size_t bareLf = 0;
        // An LF not preceded by CR counts as bare; an LF at index 0 has no predecessor and also
        // counts.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++bareLf;
        EXPECT_EQ(bareLf, 0u);
        EXPECT_NE(bytes.find("<?xml version=\"1.0\""), std::string::npos);
        EXPECT_NE(bytes.find("<!-- kept -->"), std::string::npos);
        EXPECT_EQ(ModeOf(path), 0600u);

        // The same recorder spans both loads and the save, so the empty Show list covers the whole
        // round trip.
        Config again(ui);
        ASSERT_TRUE(again.LoadConfig(path));
        EXPECT_STREQ(again.FindAttribute("primaryHelmscope", "password").value(), "s3cret & <more>");
        EXPECT_STREQ(again.FindAttribute("usePCTimeForCSVFileName", "value").value(), "1");
        EXPECT_STREQ(again.FindAttribute("stravikDevice", "ip").value(), "127.0.0.1");
        EXPECT_TRUE(ui.Texts(Kind::Show).empty());
    }
}

// Multi-line texts (a company address typed on Windows, or set with CR LF by a dialog) keep one line
// break per line through repeated saves, and the file settles after the first save.
TEST(ConfigSave, MultiLineTextsKeepTheirLineBreaks) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    // The source holds one CR LF pair and one lone CR as character references, so each kind of
    // break is checked.
    WriteFileBytes(path, MakeConfig("<companyInfo><companyAddress>Line 1&#13;&#10;Line 2&#13;Line "
                                    "3</companyAddress></companyInfo>"));
    ScriptedUiHost ui;
    std::string previous;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Config config(ui);
        ASSERT_TRUE(config.LoadConfig(path));
        // In round 1 the file is round 0's output. Its CR LF breaks read back as single LFs, and
        // the text is then set with CR LF again to imitate a dialog.
        if (round == 1) {
            EXPECT_STREQ(config.Find("companyAddress").text().get(), "Line 1\nLine 2\nLine 3");
            config.Find("companyAddress").text() = "Line 1\r\nLine 2\r\nLine 3";
        }
        ASSERT_TRUE(config.SaveConfig());
        const std::string bytes = ReadFileBytes(path);
        EXPECT_NE(bytes.find("Line 1\r\nLine 2\r\nLine 3"), std::string::npos);
        // From round 1 on, the bytes must equal the previous round's. Setting CR LF text therefore
        // reproduces exactly what round 0 wrote, and round 2 changes nothing.
        if (round > 0) {
            EXPECT_EQ(bytes, previous);
        }
        previous = bytes;
    }
    EXPECT_TRUE(ui.Entries().empty());
}

TEST(ConfigSave, UnknownPathIsComputedFromTheFolder) {
    TempDir dir;
    WriteFileBytes(dir.File("Helmscope.config"), MakeConfig(""));
    ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(dir.File("Helmscope.config")));
    EXPECT_EQ(config.Path(), dir.File("Helmscope.config"));
    // After SetConfigFolder, SaveConfig writes the file of that name in the given folder, which
    // here is the same file that was loaded.
    config.SetConfigFolder(dir.str());
    config.FindOrCreate("dialType").append_attribute("showDial") = "0";
    ASSERT_TRUE(config.SaveConfig());
    EXPECT_NE(ReadFileBytes(dir.File("Helmscope.config")).find("showDial=\"0\""), std::string::npos);
}

TEST(ConfigFind, TheThreeSearchForms) {
    TempDir dir;
    WriteFileBytes(dir.File("c"), MakeConfig("<tracks total=\"2\"><track number=\"1\" title=\"A\"/>"
                                             "<track number=\"2\" title=\"B\"/></tracks>"
                                             "<overlay enabled=\"1\" title=\"overlay\"/>"));
    ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(dir.File("c")));
    // A bare name matches at any depth. "track" sits under "tracks" and still matches, taking the
    // first element in document order.
    EXPECT_STREQ(config.Find("track").attribute("title").value(), "A") << "first in document order";
    EXPECT_STREQ(config.Find("tracks/track").attribute("number").value(), "1");
    EXPECT_EQ(config.FindAll("tracks/track").size(), 2u);
    // With one argument, FindAttribute returns the first attribute of that name anywhere. The
    // track's "A" comes before the overlay's "overlay", so "A" is returned.
    EXPECT_STREQ(config.FindAttribute("title").value(), "A");
    EXPECT_STREQ(config.FindAttribute("overlay", "title").value(), "overlay");
    EXPECT_STREQ(config.FindAttribute("tracks", "total").value(), "2");
    EXPECT_FALSE(config.Find("missing"));
    EXPECT_FALSE(config.FindAttribute("missing"));
    EXPECT_FALSE(config.FindAttribute("tracks", "missing"));
    // Names that do not parse as a path give an empty result rather than an error or a message.
    EXPECT_FALSE(config.Find("a[")) << "a name that is not a valid path finds nothing";
    EXPECT_FALSE(config.FindAttribute("]", "x"));
}

TEST(ConfigFind, FindOrCreateBuildsEachStepUnderTheRoot) {
    TempDir dir;
    WriteFileBytes(dir.File("c"), MakeConfig("<alarms><flags beepOnAlarm=\"1\"/></alarms>"));
    ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(dir.File("c")));
    // FindOrCreate reuses each existing step and appends only the missing ones, so
    // "alarms/variables" lands beside "flags" under the one alarms element.
    const pugi::xml_node existing = config.FindOrCreate("alarms/flags");
    EXPECT_STREQ(existing.attribute("beepOnAlarm").value(), "1");
    const pugi::xml_node made = config.FindOrCreate("alarms/variables");
    ASSERT_TRUE(made);
    EXPECT_EQ(made.parent(), existing.parent()) << "the existing alarms element is reused";
    EXPECT_EQ(config.FindAll("alarms").size(), 1u);
    // When no step exists, both modbus and serial are created, with modbus directly under Root().
    const pugi::xml_node deep = config.FindOrCreate("modbus/serial");
    EXPECT_STREQ(deep.parent().name(), "modbus");
    EXPECT_EQ(deep.parent().parent(), config.Root());
}

TEST(ConfigVersion, MissingOrZeroCountsAsOneAndNewDocumentsStampTwo) {
    // A missing version attribute and the texts "0" and "1" all read as 1, while others read as
    // written. StampVersion then sets both Version() and the attribute to 2, so "3" is lowered to
    // 2 too.
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, int>>{{"", 1}, {"0", 1}, {"1", 1}, {"2", 2}, {"3", 3}}) {
        TempDir dir;
        WriteFileBytes(dir.File("c"), MakeConfig("", text));
        ScriptedUiHost ui;
        Config config(ui);
        ASSERT_TRUE(config.LoadConfig(dir.File("c")));
        EXPECT_EQ(config.Version(), expected) << text;
        config.StampVersion();
        EXPECT_EQ(config.Version(), 2);
        EXPECT_STREQ(config.Root().attribute("version").value(), "2");
    }
}

TEST(ConfigRestore, AsksThenOverwritesTheFileButNotTheTree) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    const std::string mine = MakeConfig("<dialType showDial=\"0\"/>");
    WriteFileBytes(path, mine);
    ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(path));

    // Answering No leaves the file untouched and returns false; the question carries the Question
    // icon.
    ui.QueueAnswer(MsgAnswer::No);
    EXPECT_FALSE(config.RestoreDefaults());
    EXPECT_EQ(ReadFileBytes(path), mine);
    EXPECT_EQ(ui.Texts(Kind::Ask),
              std::vector<std::string>{"Are you sure you want to restore default options? All "
                                       "graph colors, data settings etc. will be reset."});
    EXPECT_EQ(ui.Entries()[0].icon, MsgIcon::Question);

    ui.Clear();
    // Yes overwrites the file with the default bytes and confirms, but the loaded tree keeps
    // showDial="0" until the next load.
    ui.QueueAnswer(MsgAnswer::Yes);
    EXPECT_TRUE(config.RestoreDefaults());
    EXPECT_EQ(ReadFileBytes(path), std::string(Config::DefaultFile()));
    EXPECT_EQ(ui.Texts(Kind::Show), std::vector<std::string>{"Default options have been restored"});
    EXPECT_STREQ(config.FindAttribute("dialType", "showDial").value(), "0")
        << "defaults apply at the next start";

    // The folder is gone: the system's text is shown.
    std::filesystem::remove_all(dir.path());
    ui.Clear();
    ui.QueueAnswer(MsgAnswer::Yes);
    EXPECT_FALSE(config.RestoreDefaults());
    ASSERT_EQ(ui.Texts(Kind::Show), std::vector<std::string>{"No such file or directory"});
    EXPECT_EQ(ui.Entries().back().icon, MsgIcon::Error);
}

TEST(ConfigDefault, ShippedFileHoldsEverySection) {
    ScriptedUiHost ui;
    TempDir dir;
    WriteFileBytes(dir.File("c"), LoopbackDefaultConfig());
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(dir.File("c")));
    EXPECT_EQ(config.Version(), 2);
    for (const char* name :
         {"yAxis", "tracks", "knownVariables/pressureVar", "knownVariables/depthVar",
          "knownVariables/totalRateVar", "knownVariables/totalVolVar", "plotVariables", "reportOptions",
          "average", "stravikDevice", "wellborePlot", "overlay", "primaryHelmscope", "folders",
          "witsToHelmscope/fieldMap/field", "helmscopeToWits/fieldMap/field"})
        EXPECT_TRUE(config.Find(name)) << name;
    // The shipped file has 23 plot variables and 4 tracks; these counts match those the settings
    // readers return for it.
    EXPECT_EQ(config.FindAll("plotVariables/variable").size(), 23u);
    EXPECT_EQ(config.FindAll("tracks/track").size(), 4u);
    EXPECT_STREQ(config.FindAttribute("reportOptions", "jobType").value(), "4");
    EXPECT_STREQ(config.FindAttribute("helmscopeToWits", "baudRate").value(), "9600");
    EXPECT_STREQ(config.FindAttribute("primaryHelmscope", "port").value(), "9900");
    EXPECT_STREQ(config.FindAttribute("yAxis", "max").value(), "00:20");
    EXPECT_FALSE(config.Find("knownVariables/casingPressure"));
    // The shipped product default points at the field logger; tests use the loopback copy.
    EXPECT_NE(std::string(Config::DefaultFile()).find("ip=\"192.168.0.5\""), std::string::npos);
    EXPECT_STREQ(config.FindAttribute("stravikDevice", "ip").value(), "127.0.0.1");
}
