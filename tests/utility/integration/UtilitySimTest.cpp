// CStravikUtility against the logger simulator's configuration service over loopback, as an older
// and as a newer logger; what reached the logger is checked from the simulator's command log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "platform/FileIo.h"
#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "utility/StravikUtility.h"

namespace fs = std::filesystem;
using utility::VariableSetupRecord;

namespace {

// Normal operations get a generous time-out for a loaded machine; the misbehaving logger tests
// shorten it so that they end soon.
void PointAt(CStravikUtility& u, const ConfigSim& sim, int timeoutSeconds = 15) {
    // A port of 0 or less means the simulator never came up, and every later step would only time
    // out.
    ASSERT_GT(sim.Port(), 0) << "the simulator did not start";
    ASSERT_TRUE(u.SetHost("127.0.0.1"));
    u.SetPort(sim.Port());
    u.SetTimeout(timeoutSeconds, 0);
}

// One test parameter: the name used in test names and whether the simulator plays a newer logger.
struct Kind {
    const char* name;
    bool newer;
};

// Lets GoogleTest print the parameter by its name rather than as raw bytes.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

class UtilityKind : public ::testing::TestWithParam<Kind> {
protected:
    // Appends the controller flag for the current parameter to the simulator's arguments, so each
    // parameterised test runs once per logger kind.
    std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
        extra.push_back("--controller");
        extra.push_back(GetParam().newer ? "newer" : "older");
        return extra;
    }
    // Each test gets its own folder for the simulator's files and command log.
    TempDir dir;
};

TEST_P(UtilityKind, GreetingDecidesTheKindAndHelpGivesTheFirmware) {
    ConfigSim sim(dir.str(), Args({"--firmware", "9.7c"}));
    CStravikUtility u(true);
    PointAt(u, sim);
    std::vector<int> progress;
    // Encodes each progress call as step*10+steps, so 13, 23 and 33 read as steps 1, 2 and 3 of 3.
    u.SetProgressCallback([&](int step, int steps) { progress.push_back(step * 10 + steps); });
    // ProbeController returns 1 for a newer logger and 0 for an older one, decided from the
    // greeting alone.
    EXPECT_EQ(u.ProbeController(), GetParam().newer ? 1 : 0);
    EXPECT_EQ(progress, (std::vector<int>{13, 23, 33}));
    EXPECT_FALSE(u.IsOpen());  // auto-connect closes after every operation
    EXPECT_EQ(u.TestConnection(), 1);

    utility::FirmwareVersion v;
    ASSERT_TRUE(u.GetFirmwareVersion(v)) << u.GetError().message;
    EXPECT_EQ(v.major, 9);
    EXPECT_EQ(v.minor, 7);
    EXPECT_EQ(v.letter, 'c');
    EXPECT_EQ(v.newerController, GetParam().newer);
    // The firmware version comes from a single "help" command, sent with CR LF.
    EXPECT_EQ(sim.Texts({"help"}), (std::vector<std::string>{"help\r\n"}));
}

TEST_P(UtilityKind, ZeroingTakesTheFormOfTheKind) {
    ConfigSim sim(dir.str(), Args());
    CStravikUtility u(true);
    PointAt(u, sim);
    // Seeded with 99 so the test shows that ZeroVariables clears the out-list rather than
    // appending to it.
    std::vector<int> notZeroed = {99};
    ASSERT_TRUE(u.ZeroVariables({3, 7}, notZeroed)) << u.GetError().message;
    EXPECT_TRUE(notZeroed.empty());
    if (GetParam().newer) {
        // The newer form is one "GY" line carrying every index, each followed by a blank. The
        // older form is one "GZ" line per index.
        EXPECT_EQ(sim.Texts({"GY", "GZ"}), (std::vector<std::string>{"GY 3 7 \r\n"}));
    } else {
        EXPECT_EQ(sim.Texts({"GY", "GZ"}), (std::vector<std::string>{"GZ 3\r\n", "GZ 7\r\n"}));
    }
    // One connection carries the whole zeroing.
    const auto commands = sim.Commands();
    // Every logged command carries the id of the connection it came on, and each must match the
    // first.
    for (const auto& c : commands) EXPECT_EQ(c["connection"], commands.front()["connection"]);
}

TEST_P(UtilityKind, GCommandsReachTheLoggerByteForByte) {
    ConfigSim sim(dir.str(), Args());
    CStravikUtility u(true);
    PointAt(u, sim);
    ASSERT_TRUE(u.UndoZero({2, 5}));
    ASSERT_TRUE(u.SetVariableValues({{4, 12.5}, {6, -1234.56789}}));
    ASSERT_TRUE(u.SendComments({"Pump on", "two\r\nGZ 1"}));
    std::vector<int> notAcknowledged = {1};
    // The out-list is seeded with 1 and must come back empty once every alarm state is
    // acknowledged.
    ASSERT_TRUE(u.SendAlarmStates('A', {-1}, &notAcknowledged));
    EXPECT_TRUE(notAcknowledged.empty());
    ASSERT_TRUE(u.SendAlarmStates('A', {4, 9}));
    // Values are written with four decimals, rounded, so -1234.56789 becomes -1234.5679. The CR
    // and the LF in a comment each turn into a blank, so "two\r\nGZ 1" stays one "GC" line and
    // cannot start a zeroing command.
    EXPECT_EQ(sim.Texts({"GU", "GS", "GC", "GA", "GZ"}),
              (std::vector<std::string>{"GU 2\r\n", "GU 5\r\n", "GS 4 12.5000\r\n", "GS 6 -1234.5679\r\n",
                                        "GC Pump on\r\n", "GC two  GZ 1\r\n", "GA -1\r\n", "GA 4\r\n",
                                        "GA 9\r\n"}));
}

TEST_P(UtilityKind, ClockIsSetToLocalTimeDayFirst) {
    ConfigSim sim(dir.str(), Args());
    CStravikUtility u(true);
    PointAt(u, sim);
    // Brackets the call with wall-clock readings, because the time sent must fall between them.
    const std::time_t before = std::time(nullptr);
    std::string reply;
    ASSERT_EQ(u.SetClock(&reply), 1) << u.GetError().message;
    const std::time_t after = std::time(nullptr);
    EXPECT_NE(reply.find("Clock set to"), std::string::npos) << reply;

    const auto texts = sim.Texts({"6"});
    ASSERT_EQ(texts.size(), 1u);
    std::smatch m;
    // The clock command is "6" followed by day, month, four-digit year, hour, minute and second,
    // separated by dots. regex_match needs the whole text to match, so the logged text carries no
    // line end.
    ASSERT_TRUE(
        std::regex_match(texts[0], m, std::regex(R"(6(\d\d)\.(\d\d)\.(\d{4})\.(\d\d)\.(\d\d)\.(\d\d))")))
        << texts[0];
    std::tm tm{};
    tm.tm_mday = std::stoi(m[1]);
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_year = std::stoi(m[3]) - 1900;
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    // -1 lets mktime decide whether daylight saving applies, since the logger is sent local time
    // without that flag.
    tm.tm_isdst = -1;
    const std::time_t sent = std::mktime(&tm);
    // One second of slack on each side covers the whole-second truncation of time().
    EXPECT_GE(sent, before - 1);
    EXPECT_LE(sent, after + 1);
}

TEST_P(UtilityKind, SetupRecordsReadAndWriteBack) {
    ConfigSim sim(dir.str(), Args());
    CStravikUtility u(true);
    PointAt(u, sim);
    VariableSetupRecord relay;
    // ReadVariableSetup returns 0 on success, unlike the operations above, which return 1.
    ASSERT_EQ(u.ReadVariableSetup(relay), 0) << u.GetError().message;
    EXPECT_EQ(relay.Name(), "Shutdown");
    EXPECT_EQ(relay.TypeCode(), utility::kRelayTypeCode);
    EXPECT_EQ(relay.ShutdownPressure(), 5000.0f);

    VariableSetupRecord changed = relay;
    changed.SetShutdownPressure(6500.0f);
    ASSERT_EQ(u.WriteVariableSetup(changed), 0) << u.GetError().message;
    const auto writes = sim.Commands();
    ASSERT_EQ(writes.back()["command"], "7");
    // The last logged command is the write. Its hex must be the fixed "370a" prefix followed by
    // the hex of exactly the 36 record bytes.
    EXPECT_EQ(writes.back()["hex"],
              "370a" + utility::ToHex(std::string(reinterpret_cast<const char*>(changed.bytes.data()), 36)));
    VariableSetupRecord again;
    ASSERT_EQ(u.ReadVariableSetup(again), 0);
    // The equality covers all 36 bytes, including those the record's accessors never touch.
    EXPECT_EQ(again, changed);  // the bytes it does not interpret went back as they came

    std::vector<VariableSetupRecord> all;
    ASSERT_EQ(u.ReadAllVariableSetups(all), 0) << u.GetError().message;
    // The bulk read yields 100 records, and in this simulator entry 99 is blank.
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all[10].TypeCode(), utility::kRelayTypeCode);
    int limitIndex = -1;
    // Searches only the first 32 records for a limit-range record, stopping at the first one
    // found.
    for (int i = 0; i < 32 && limitIndex < 0; ++i)
        if (all[i].TypeCode() == utility::kLimitRangeTypeCode) limitIndex = i;
    ASSERT_GE(limitIndex, 0);
    EXPECT_EQ(all[limitIndex].HighLimit(), 20000.0f);
    EXPECT_EQ(all[limitIndex].LowLimit(), 2500.0f);
    EXPECT_TRUE(all[99].IsBlank());
    // Entry 10 is the relay record written above. In the bulk read it matches that write in bytes
    // 0 to 27 and holds zeros in bytes 28 to 35.
    for (std::size_t k = 28; k < 36; ++k) EXPECT_EQ(all[10].bytes[k], 0);
    for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(all[10].bytes[k], changed.bytes[k]);

    VariableSetupRecord limits = all[limitIndex];
    limits.SetHighLimit(100.0f);
    limits.SetLowLimit(50.0f);
    ASSERT_EQ(u.WriteVariable(limitIndex, limits), 0) << u.GetError().message;
    ASSERT_EQ(u.ReadAllVariableSetups(all), 0);
    EXPECT_EQ(all[limitIndex].HighLimit(), 100.0f);
    EXPECT_EQ(all[limitIndex].LowLimit(), 50.0f);
    // A write by index appears in the log as an "O" command, not the "7" that WriteVariableSetup
    // sent.
    EXPECT_EQ(sim.Commands().back()["command"], "O");
}

// The name lambda makes the test names end in /older and /newer.
INSTANTIATE_TEST_SUITE_P(Loggers, UtilityKind, ::testing::Values(Kind{"older", false}, Kind{"newer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same client without auto-connect: one connection for several commands, as the
// shutdown-pressure procedure uses it.
TEST(Utility, OneConnectionForSeveralCommands) {
    TempDir dir;
    ConfigSim sim(dir.str(), {});
    // false turns auto-connect off, so Connect and Disconnect bracket the commands.
    CStravikUtility u(false);
    PointAt(u, sim);
    ASSERT_TRUE(u.Connect()) << u.GetError().message;
    EXPECT_TRUE(u.IsOpen());
    EXPECT_TRUE(u.HasPrompt());
    VariableSetupRecord r;
    ASSERT_EQ(u.ReadVariableSetup(r), 0) << u.GetError().message;
    r.SetShutdownPressure(7000.0f);
    ASSERT_EQ(u.WriteVariableSetup(r), 0) << u.GetError().message;
    ASSERT_TRUE(u.SendComments({"Shutdown Pressure set to 7000.00"})) << u.GetError().message;
    u.Disconnect();
    EXPECT_FALSE(u.IsOpen());
    const auto commands = sim.Commands();
    // Read, write and comment make three commands, and all arrive on the first connection.
    ASSERT_EQ(commands.size(), 3u);
    for (const auto& c : commands) EXPECT_EQ(c["connection"], 1);
}

TEST(Utility, CloudRelayLoginComesFirst) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--relay", "--relay-password", "pa55"});
    ASSERT_GT(sim.Port(), 0);
    CStravikUtility u(true);
    // SetPort below then points the client at the simulator, which plays the relay. The relay
    // login must come before the logger's greeting.
    ASSERT_TRUE(u.SetCloudRelay("127.0.0.1", 7, "SN-2041", "pa55"));
    u.SetPort(sim.Port());
    u.SetTimeout(15, 0);
    EXPECT_EQ(u.ProbeController(), 1) << u.GetError().message;
    ASSERT_TRUE(u.SendComments({"via relay"})) << u.GetError().message;
    EXPECT_EQ(sim.Texts({"GC"}), (std::vector<std::string>{"GC via relay\r\n"}));

    ASSERT_TRUE(u.SetCloudRelay("127.0.0.1", 7, "SN-2041", "wrong"));
    // A wrong password fails at Connect, carrying the relay's own message.
    EXPECT_FALSE(u.Connect());
    EXPECT_EQ(u.GetError().message, "Password is incorrect");
    // SetHost turns the relay off again: no login line is sent, and the relay never greets.
    ASSERT_TRUE(u.SetHost("127.0.0.1"));
    u.SetTimeout(1, 0);
    // -1: no greeting arrived within the 1-second timeout.
    EXPECT_EQ(u.ProbeController(), -1);
}

TEST(Utility, OlderLoggerFilesThroughTheUtilityService) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    std::string content;
    // Content that changes with position, so a truncated or reordered download fails the
    // comparison.
    for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7 + i / 256);
    WriteFileBytes(sim.FilesDir() + "/JOB0001.CSV", content);
    WriteFileBytes(sim.FilesDir() + "/JOB0002.TDG", "tdg");

    CStravikUtility u(true);
    PointAt(u, sim);
    std::vector<std::string> lines;
    ASSERT_EQ(u.ListFiles(lines), 1) << u.GetError().message;
    // ListFiles gives one line per file with its size, ends with "Done" and returns 1 on success.
    EXPECT_EQ(lines, (std::vector<std::string>{"JOB0001.CSV 3000 bytes", "JOB0002.TDG 3 bytes", "Done"}));

    const std::string local = dir.File("download");
    fs::create_directories(local);
    std::vector<std::pair<int, long long>> progress;
    platform::ErrorRecord fileError;
    ASSERT_EQ(u.GetFile(
                  "JOB0001.CSV", local, [&](int kind, long long kb) { progress.emplace_back(kind, kb); },
                  fileError),
              1)
        << fileError.message;
    EXPECT_FALSE(fileError.failed);
    EXPECT_EQ(ReadFileBytes(local + "/JOB0001.CSV"), content);
    ASSERT_FALSE(progress.empty());
    // Each progress call passes a kind and a size in KB. The first, kind 0, gives the total; the
    // last, kind 1, gives the final amount. Both are 2 for 3000 bytes.
    EXPECT_EQ(progress.front(), (std::pair<int, long long>{0, 2}));
    EXPECT_EQ(progress.back(), (std::pair<int, long long>{1, 2}));
    // The download asks with "3" followed by the name, and the logged text has no line end.
    EXPECT_EQ(sim.Texts({"3"}), (std::vector<std::string>{"3 JOB0001.CSV"}));

    const std::size_t before = sim.Commands().size();
    ASSERT_EQ(u.EraseAllFiles(), 1) << u.GetError().message;
    // The erase may be logged after EraseAllFiles returns, so this waits for the one extra
    // command.
    const auto commands = sim.WaitForCommands(before + 1);
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back()["hex"], "4b");  // a lone "K"
    EXPECT_TRUE(fs::is_empty(sim.FilesDir()));
}

TEST(Utility, FileNamesFromTheLoggerStayInTheChosenFolder) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    const std::string local = dir.File("download");
    fs::create_directories(local);
    CStravikUtility u(true);
    PointAt(u, sim);
    // Each name either leaves the chosen folder or would carry a line break into the command. All
    // must be refused locally with return 0.
    for (const char* name : {"../escaped.csv", "sub/x.csv", "..", "/tmp/abs.csv", "a\r\nK"}) {
        platform::ErrorRecord e;
        EXPECT_EQ(u.GetFile(name, local, nullptr, e), 0) << name;
        EXPECT_TRUE(e.failed) << name;
        EXPECT_NE(e.message.find("not a plain file name"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(fs::is_empty(local));
    EXPECT_FALSE(fs::exists(dir.File("escaped.csv")));
    EXPECT_TRUE(sim.Commands().empty());  // the logger was never asked

    // A folder that cannot be written: refused before the logger is contacted.
    platform::ErrorRecord e;
    // A destination folder that does not exist fails when the local file is created, before any
    // command is sent.
    EXPECT_EQ(u.GetFile("JOB.CSV", dir.File("missing/folder"), nullptr, e), 0);
    EXPECT_TRUE(e.failed);
    EXPECT_NE(e.message.find("Error occurred while creating local file"), std::string::npos) << e.message;
    EXPECT_TRUE(sim.Commands().empty());
}

// Fails every write with "No space left on device", as a full disk does.
class FullDisk : public platform::FileIo {
public:
    // The comma operator sets errno to ENOSPC and then yields -1, as a failed pwrite does.
    ssize_t Pwrite(int, const void*, std::size_t, off_t) override { return errno = ENOSPC, -1; }
};

TEST(Utility, LocalWriteFailureEndsTheDownloadAndKeepsTheEarlierCopy) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    WriteFileBytes(sim.FilesDir() + "/full", std::string(5000, 'j'));
    const std::string local = dir.File("download");
    fs::create_directories(local);
    WriteFileBytes(local + "/full", "the good copy");
    CStravikUtility u(true);
    PointAt(u, sim);
    FullDisk disk;
    // Routes the client's local writes through FullDisk for the next download.
    u.SetFileIo(&disk);
    platform::ErrorRecord e;
    // -5 is the local-write failure code. The message names the target path and the system's error
    // text.
    EXPECT_EQ(u.GetFile("full", local, nullptr, e), -5);
    EXPECT_TRUE(e.failed);
    EXPECT_NE(e.message.find("writing local file " + local + "/full"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("No space left on device"), std::string::npos) << e.message;
    EXPECT_EQ(ReadFileBytes(local + "/full"), "the good copy");
    // Only the earlier copy remains, so the failed download left no other file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 1) << "a file was left";

    // A name borne by something other than a file (a pipe here) is never replaced, and the
    // logger is not asked.
    const std::size_t asked = sim.Commands().size();
    // A FIFO now holds the target name "pipe".
    ASSERT_EQ(::mkfifo((local + "/pipe").c_str(), 0600), 0);
    u.SetFileIo(nullptr);
    EXPECT_EQ(u.GetFile("pipe", local, nullptr, e), 0);
    EXPECT_NE(e.message.find("something other than a file has that name"), std::string::npos) << e.message;
    EXPECT_TRUE(fs::is_fifo(local + "/pipe"));
    EXPECT_EQ(sim.Commands().size(), asked);
}

TEST(Utility, UnknownFileSizeRunsUntilTheLoggerFallsSilent) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    const std::string local = dir.File("download");
    fs::create_directories(local);
    CStravikUtility u(true);
    PointAt(u, sim);
    long long total = -1;
    platform::ErrorRecord e;
    // The simulator announces size 0 for a file it does not have.
    EXPECT_EQ(u.GetFile(
                  "NONE.CSV", local,
                  [&](int kind, long long kb) {
                      if (kind == 0) total = kb;
                  },
                  e),
              -4);
    // The first progress call gives the total the download ran against, even though the simulator
    // announced size 0.
    EXPECT_EQ(total, 4882);
    EXPECT_TRUE(e.failed);
    // Nothing arrived: no file is left under the name, nor beside it.
    EXPECT_TRUE(fs::is_empty(local));
}

TEST(Utility, RefusedConnectionGivesTheConnectCodes) {
    RefusingPort refusing;
    CStravikUtility u(true);
    ASSERT_TRUE(u.SetHost("127.0.0.1"));
    u.SetPort(refusing.Port());
    u.SetTimeout(10, 0);
    int errors = 0;
    u.SetErrorCallback([&](const std::string&) { ++errors; });
    std::vector<std::string> lines;
    std::vector<int> notZeroed;
    // A refused connection makes ProbeController return -1, while the other operations return -2.
    EXPECT_EQ(u.ProbeController(), -1);
    EXPECT_EQ(u.TestConnection(), -2);
    EXPECT_EQ(u.ListFiles(lines), -2);
    EXPECT_EQ(u.SetClock(), -2);
    EXPECT_EQ(u.EraseAllFiles(), -2);
    EXPECT_FALSE(u.ZeroVariables({1, 2}, notZeroed));
    // Nothing reached the logger, so every requested index stays in notZeroed.
    EXPECT_EQ(notZeroed, (std::vector<int>{1, 2}));
    EXPECT_TRUE(u.GetError().failed);
    EXPECT_FALSE(u.GetError().message.empty());
    // Each of the six failing calls above reports once through the error callback: probe, test,
    // list, clock, erase and zero.
    EXPECT_EQ(errors, 6);

    // A download that never reached the logger leaves an existing local file as it was and
    // creates none.
    TempDir local;
    WriteFileBytes(local.File("KEEP.CSV"), "earlier download");
    platform::ErrorRecord fileError;
    // The failure comes before any byte is received, so the existing KEEP.CSV is left as it was.
    EXPECT_EQ(u.GetFile("KEEP.CSV", local.str(), nullptr, fileError), -2);
    EXPECT_TRUE(fileError.failed);
    EXPECT_EQ(ReadFileBytes(local.File("KEEP.CSV")), "earlier download");
    EXPECT_EQ(u.GetFile("NEW.CSV", local.str(), nullptr, fileError), -2);
    EXPECT_FALSE(fs::exists(local.File("NEW.CSV")));

    // A peer that accepts but never greets: the connection opened, the greeting timed out.
    LoopbackListener silent;
    u.SetPort(silent.Port());
    u.SetTimeout(1, 0);
    // -3: the TCP connection opened, but the greeting did not arrive within one second, and the
    // connection is closed again.
    EXPECT_EQ(u.TestConnection(), -3);
    EXPECT_EQ(u.GetError().message, "A timeout occurred while waiting for an operation to complete");
    EXPECT_FALSE(u.IsOpen());
}

TEST(Utility, OlderZeroTimingOutOnTheSecondOfFour) {
    TempDir dir;
    // The simulator confirms the first zeroing and never the second. With the 1-second timeout,
    // the client stops there.
    ConfigSim sim(dir.str(), {"--controller", "older", "--no-done-after", "1"});
    CStravikUtility u(true);
    PointAt(u, sim, 1);
    std::vector<int> notZeroed;
    EXPECT_FALSE(u.ZeroVariables({4, 5, 6, 7}, notZeroed));
    // 5 was sent but never confirmed, and 6 and 7 were never sent, so all three stay in notZeroed.
    EXPECT_EQ(notZeroed, (std::vector<int>{5, 6, 7}));
    EXPECT_TRUE(u.GetError().failed);
    EXPECT_EQ(sim.Texts({"GZ"}), (std::vector<std::string>{"GZ 4\r\n", "GZ 5\r\n"}));
}

TEST(Utility, NewerZeroWithoutDoneZeroesNothing) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--no-done-after", "0"});
    CStravikUtility u(true);
    PointAt(u, sim, 1);
    std::vector<int> notZeroed;
    EXPECT_FALSE(u.ZeroVariables({3, 7}, notZeroed));
    // The zeroing got no confirmation, so neither index counts as zeroed, and UndoZero fails the
    // same way.
    EXPECT_EQ(notZeroed, (std::vector<int>{3, 7}));
    EXPECT_FALSE(u.UndoZero({3}));
}

TEST(Utility, DroppedConnectionEndsTheAlarmStates) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--drop-after", "2"});
    CStravikUtility u(true);
    PointAt(u, sim);
    std::vector<int> notAcknowledged;
    EXPECT_FALSE(u.SendAlarmStates('A', {1, 2, 3}, &notAcknowledged));
    // Alarm 1 was acknowledged before the connection dropped. 2 and 3 come back as not
    // acknowledged, and a later SendComments fails too.
    EXPECT_EQ(notAcknowledged, (std::vector<int>{2, 3}));
    EXPECT_FALSE(u.SendComments({"one", "two"}));
}

TEST(Utility, WrongIndexInTheRepliesIsRefused) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--wrong-index"});
    CStravikUtility u(true);
    PointAt(u, sim);
    VariableSetupRecord r;
    // A reply whose header carries the wrong index makes the read fail with -5.
    EXPECT_EQ(u.ReadVariableSetup(r), -5);
    EXPECT_EQ(u.GetError().message, "Header did not have the correct index set");
    EXPECT_EQ(u.WriteVariableSetup(r), -1);
    EXPECT_EQ(u.GetError().message, "Incorrect response received for write request");
    // The error record's code matches the value the call returned.
    EXPECT_EQ(u.GetError().code, -1);
    EXPECT_EQ(u.WriteVariable(11, r), -1);
    EXPECT_EQ(u.GetError().message, "Incorrect response received for write request");

    // An index that does not fit the command's byte is never sent.
    const auto before = sim.Commands().size();
    // 300 does not fit in one byte, so the write fails with -2 before anything is sent. The
    // message begins with the index, then a details line.
    EXPECT_EQ(u.WriteVariable(300, r), -2);
    EXPECT_EQ(u.GetError().message.rfind("Error occurred while setting variable 300.\r\nError details: ", 0),
              0u);
    EXPECT_EQ(sim.Commands().size(), before);
}

TEST(Utility, SlowLoggerTimesOut) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--reply-delay", "5000"});
    CStravikUtility u(true);
    PointAt(u, sim, 1);
    std::string reply = "old";
    // -3 is the timeout code. The reply string is cleared rather than left as "old".
    EXPECT_EQ(u.SetClock(&reply), -3);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(u.GetError().message, "A timeout occurred while waiting for an operation to complete");
    utility::FirmwareVersion v;
    EXPECT_FALSE(u.GetFirmwareVersion(v));
    std::vector<VariableSetupRecord> all;
    // ReadAllVariableSetups reports the same timeout as -4.
    EXPECT_EQ(u.ReadAllVariableSetups(all), -4);
}

TEST(Utility, FirmwareWithoutLetter) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--firmware", "10.2"});
    CStravikUtility u(true);
    PointAt(u, sim);
    utility::FirmwareVersion v;
    ASSERT_TRUE(u.GetFirmwareVersion(v)) << u.GetError().message;
    EXPECT_EQ(v.major, 10);
    EXPECT_EQ(v.minor, 2);
    // When the version has no letter after the minor number, letter is 0.
    EXPECT_EQ(v.letter, 0);
}

TEST(UtilityCli, PrintsOneJsonObjectPerOperation) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    const std::vector<std::string> base = {
        "utility", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()), "--timeout", "15"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), base.begin(), base.end());
        return RunProgram(HELMSCOPE_CLI, args);
    };
    auto zero = run({"zero", "3", "7"});
    ASSERT_EQ(zero.status, 0) << zero.err;
    // Each operation prints one JSON object with the result, the logger kind and the error record.
    auto j = nlohmann::json::parse(zero.out);
    EXPECT_EQ(j["result"], true);
    EXPECT_EQ(j["newerController"], false);
    EXPECT_EQ(j["error"]["failed"], false);

    auto read = run({"read-setup"});
    ASSERT_EQ(read.status, 0) << read.err;
    j = nlohmann::json::parse(read.out);
    EXPECT_EQ(j["record"]["name"], "Shutdown");
    EXPECT_EQ(j["record"]["type"], 14);
    EXPECT_EQ(j["record"]["lowLimit"], 5000.0);
    // 72 hex digits are the 36 record bytes.
    EXPECT_EQ(j["record"]["hex"].get<std::string>().size(), 72u);

    // The record goes back as JSON: its hex, plus fields that overwrite the matching values.
    auto write = run({"write-variable", "11",
                      R"({"hex":")" + j["record"]["hex"].get<std::string>() +
                          R"(","name":"Weight","highLimit":100,"lowLimit":50})"});
    ASSERT_EQ(write.status, 0) << write.err << write.out;
    // Writing variable 11 by index shows up in the log as an "L" command.
    EXPECT_EQ(sim.Commands().back()["command"], "L");

    auto alarm = run({"alarm", "A", "-1"});
    ASSERT_EQ(alarm.status, 0) << alarm.err;
    EXPECT_EQ(sim.Texts({"GZ", "GA"}), (std::vector<std::string>{"GZ 3\r\n", "GZ 7\r\n", "GA -1\r\n"}));

    // Status 2 for arguments the CLI cannot use: an index that is not a number, and an unknown
    // operation.
    EXPECT_EQ(run({"zero", "x"}).status, 2);
    EXPECT_EQ(run({"bogus"}).status, 2);
    const auto refused = RunProgram(HELMSCOPE_CLI, {"utility", "--host", "127.0.0.1", "--port",
                                                    std::to_string(RefusingPort().Port()), "probe"});
    // A refused probe exits with 1 and still prints JSON, with the probe's -1 as result.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(nlohmann::json::parse(refused.out)["result"], -1);
}

}  // namespace
