// The document and the record command against the logger simulator over loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "DocRig.h"
#include "jobdata/CsvFile.h"
#include "platform/Messages.h"
#include "support/RunProgram.h"

using namespace docrig;

namespace {

// Formats only record lines, without a header, so the tests can put comment lines between the
// blocks.
std::string Lines(const std::vector<Data>& records) {
    std::string out;
    std::vector<char> buf(kCsvRecordMaxLength);
    for (const Data& d : records) out.append(buf.data(), FormatCsvRecord(d, buf.data()));
    return out;
}

// Copies the stored records with index from `from` up to but not including the smaller of `to` and
// the stored count. The defaults copy them all.
std::vector<Data> Stored(const DocRig& rig, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    std::vector<Data> out;
    for (std::size_t i = from; i < std::min(to, rig.Stored()); ++i) out.push_back(rig.StoredAt(i));
    return out;
}

// Runs the document on a simulator until it ends its stream, as the view does on Stop Recording.
void RecordUntilEnd(DocRig& rig, LoggerSimProcess& sim, std::size_t expectStored) {
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", sim.Port())));
    ASSERT_TRUE(rig.WaitPosted(msg::kCmdStopRecording, 60));
    rig.doc->Disconnect(false);
    ASSERT_EQ(rig.Stored(), expectStored);
}

}  // namespace

TEST(DocumentSimulator, LiveJobIsRecordedExactly) {
    DocRig rig;
    const std::int64_t start = Utc(2026, 4, 7, 9, 30, 0);
    // The simulator sends 50 records 20 ms apart, with a comment after every 20th.
    LoggerSimProcess sim(
        {"--period", "20", "--records", "50", "--comment-every", "20", "--start", std::to_string(start)});
    RecordUntilEnd(rig, sim, 50);
    EXPECT_EQ(rig.clock.Hosts(), std::vector<std::string>{"127.0.0.1"});

    const std::string csv = ReadFileBytes(rig.DataFolder() + "/04072026.csv");
    const JobHeader h = rig.view->Headers().at(0);
    // The comments fall after records 20 and 40, which splits the file into three record blocks.
    const std::string expected = FormatCsvHeader(h, HelmscopeVersionText()) + Lines(Stored(rig, 0, 20)) +
                                 "##,Operator note after record 20\r\n" + Lines(Stored(rig, 20, 40)) +
                                 "##,Operator note after record 40\r\n" + Lines(Stored(rig, 40));
    EXPECT_EQ(csv, expected);
    EXPECT_EQ(h.serialNumber.str(), "SN-2041");
    // The first record's time equals the simulator's --start value.
    EXPECT_EQ(rig.StoredAt(0).time, start);
    EXPECT_EQ(rig.doc->Statistics().records, 50);
}

struct SimGapCase {
    const char* name;
    int periodMs;
    std::size_t stored;
};

class DocumentSimulatorGap : public ::testing::TestWithParam<SimGapCase> {};

// The simulator resends its header before the second record; its records are one period apart.
TEST_P(DocumentSimulatorGap, ResentHeader) {
    DocRig rig;
    // Averaging is off, so a long gap gives exactly two fillers. OnNewDocument applies the change.
    rig.app->Configuration().Find("average").attribute("enabled") = "0";
    rig.doc->OnNewDocument();
    LoggerSimProcess sim({"--period", std::to_string(GetParam().periodMs), "--records", "2",
                          "--repeat-header-at", "1", "--start", std::to_string(Utc(2026, 4, 7, 9, 30, 0))});
    // Worked cases: a 6000 ms period stores 2 records plus 2 fillers, making 4. A 5000 ms period
    // stores only the 2 records.
    RecordUntilEnd(rig, sim, GetParam().stored);
    EXPECT_EQ(rig.view->Headers().size(), 2u);
    // Filler records never reach the data file.
    const std::string csv = ReadFileBytes(rig.DataFolder() + "/04072026.csv");
    // The file holds the first and the last stored record only, whatever lies between them.
    EXPECT_EQ(csv, FormatCsvHeader(rig.view->Headers().at(0), HelmscopeVersionText()) +
                       Lines({rig.StoredAt(0), rig.StoredAt(rig.Stored() - 1)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentSimulatorGap,
                         ::testing::Values(SimGapCase{"SixSeconds", 6000, 4},
                                           SimGapCase{"FiveSeconds", 5000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentSimulator, RecordsAcrossMidnightStartANewPair) {
    DocRig rig;
    LoggerSimProcess sim(
        {"--period", "500", "--records", "6", "--start", std::to_string(Utc(2026, 4, 7, 23, 59, 58))});
    RecordUntilEnd(rig, sim, 6);
    const std::string folder = rig.DataFolder();
    ASSERT_EQ(rig.DataFiles(),
              (std::vector<std::string>{folder + "/04072026.csv", folder + "/04082026.csv"}));
    const std::string header = FormatCsvHeader(rig.view->Headers().at(0), HelmscopeVersionText());
    EXPECT_EQ(ReadFileBytes(folder + "/04072026.csv"), header + Lines(Stored(rig, 0, 4)));
    EXPECT_EQ(ReadFileBytes(folder + "/04082026.csv"), header + Lines(Stored(rig, 4)));
    EXPECT_TRUE(std::filesystem::exists(folder + "/04082026.tdg"));
}

TEST(DocumentSimulator, SecondSourceClosesTheFirstDataFile) {
    DocRig rig;
    // Without --records the first simulator keeps sending until it is replaced.
    LoggerSimProcess first({"--period", "20", "--start", std::to_string(Utc(2026, 4, 7, 9, 0, 0))});
    LoggerSimProcess second(
        {"--period", "20", "--records", "5", "--start", std::to_string(Utc(2026, 4, 7, 10, 0, 0))});
    ASSERT_TRUE(first.Started() && second.Started());
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", first.Port())));
    ASSERT_TRUE(rig.WaitStored(10));
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", second.Port())));
    // Stored records count as the first source's only while the view has seen a single header.
    const std::size_t fromFirst = rig.view->Headers().size() == 1 ? rig.Stored() : 0;
    const std::string firstCsv = rig.DataFolder() + "/04072026.csv";
    // Everything the first source delivered is in its file, which is complete and closed.
    const std::string firstText = ReadFileBytes(firstCsv);
    EXPECT_EQ(firstText, FormatCsvHeader(rig.view->Headers().at(0), HelmscopeVersionText()) +
                             Lines(Stored(rig, 0, fromFirst)));
    // (Stop Recording was posted already when the first driver stopped.)
    ASSERT_TRUE(rig.WaitStored(fromFirst + 5));
    rig.doc->Disconnect(false);
    ASSERT_EQ(rig.Stored(), fromFirst + 5);
    // Reading the first file again shows nothing was added to it after the switch.
    EXPECT_EQ(ReadFileBytes(firstCsv), firstText);
    // The second source on the same day gets the name with "-0" added, as the plain name is
    // already used.
    EXPECT_EQ(
        ReadFileBytes(rig.DataFolder() + "/04072026-0.csv"),
        FormatCsvHeader(rig.view->Headers().at(1), HelmscopeVersionText()) + Lines(Stored(rig, fromFirst)));
}

TEST(DocumentSimulator, OverrideReachesStoreAndDataFile) {
    DocRig rig;
    LoggerSimProcess sim(
        {"--period", "20", "--records", "30", "--start", std::to_string(Utc(2026, 4, 7, 9, 30, 0))});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", sim.Port())));
    // The override is set while records are already flowing. So the test looks for the first
    // record that carries it instead of a fixed index.
    rig.doc->SetValueOverride(2, -12.75);
    ASSERT_TRUE(rig.WaitPosted(msg::kCmdStopRecording, 60));
    rig.doc->Disconnect(false);
    ASSERT_EQ(rig.Stored(), 30u);
    // Every record from the first one after the override was set carries it.
    std::size_t first = 0;
    while (first < 30 && rig.StoredAt(first).values[2] != -12.75) ++first;
    ASSERT_LT(first, 30u);
    for (std::size_t i = first; i < 30; ++i) EXPECT_EQ(rig.StoredAt(i).values[2], -12.75) << i;
    EXPECT_EQ(ReadFileBytes(rig.DataFolder() + "/04072026.csv"),
              FormatCsvHeader(rig.view->Headers().at(0), HelmscopeVersionText()) + Lines(Stored(rig)));
    std::lock_guard l(rig.server.m);
    ASSERT_EQ(rig.server.records.size(), 30u);
    // The last relayed record carries the override as well.
    EXPECT_EQ(rig.server.records.back().values[2], -12.75);
}

TEST(RecordCommand, RecordsALiveJobFromTheSimulator) {
    UtcZone zone;
    TempDir home;
    WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
    // The simulator serves its configuration service too, so the clock step reaches a logger.
    const std::string commandLog = home.File("logger-commands.jsonl");
    // The simulator also serves the configuration port and logs every command it receives to
    // commandLog as JSON lines.
    LoggerSimProcess sim({"--period", "20", "--records", "30", "--comment-every", "10", "--start",
                          std::to_string(Utc(2026, 4, 7, 9, 30, 0)), "--config", "--command-log",
                          commandLog});
    ASSERT_TRUE(sim.Started());
    ASSERT_GT(sim.ConfigPort(), 0);
    // --every 10 and --utility-port are passed to the command as they stand, and --no-reconnect
    // lets it end when the simulator stops.
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"record", "--no-reconnect", "--source",
                                   "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", home.str(),
                                   "--every", "10", "--utility-port", std::to_string(sim.ConfigPort())});
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    std::vector<nlohmann::json> events;
    std::istringstream lines(r.out);
    // Each line on standard output must be one JSON object; a line that fails to parse ends the
    // test with an exception.
    for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
    std::vector<std::string> kinds;
    for (const auto& e : events) kinds.push_back(e["kind"]);
    // Returns the first event of that kind, or a null JSON value when there is none.
    auto find = [&](const std::string& kind) {
        for (const auto& e : events)
            if (e["kind"] == kind) return e;
        return nlohmann::json();
    };
    EXPECT_EQ(find("clock")["host"], "127.0.0.1");
    EXPECT_EQ(find("clock")["set"], true);
    // The logger received the clock command: "6" then the computer's local date and time.
    bool clockCommand = false;
    std::istringstream logged(ReadFileBytes(commandLog));
    for (std::string line; std::getline(logged, line);)
        if (!line.empty() && nlohmann::json::parse(line).value("command", "") == "6") clockCommand = true;
    EXPECT_TRUE(clockCommand) << ReadFileBytes(commandLog);
    EXPECT_EQ(find("connected")["dataFolder"], home.File("Data"));
    EXPECT_EQ(find("header")["serialNumber"], "SN-2041");
    EXPECT_EQ(find("files")["dataFile"], home.File("Data") + "/04072026.csv");
    EXPECT_EQ(find("comment")["text"], "Operator note after record 10");
    // With 30 records and a comment every 10, three comments are expected.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "comment"), 3);
    EXPECT_EQ(events.back()["kind"], "stopped");
    EXPECT_EQ(events.back()["records"], 30);
    EXPECT_EQ(events.back()["byItself"], true);

    const std::string csv = ReadFileBytes(home.File("Data") + "/04072026.csv");
    EXPECT_EQ(csv.rfind("#,Stravik Job Data\r\n", 0), 0u);
    std::size_t records = 0, comments = 0;
    std::istringstream csvLines(csv);
    for (std::string line; std::getline(csvLines, line);) {
        // Record lines are counted by the date and time prefix of the records.
        records += line.rfind("04/07/26,09:30:", 0) == 0;
        comments += line.rfind("##,Operator note", 0) == 0;
    }
    EXPECT_EQ(records, 30u);
    EXPECT_EQ(comments, 3u);
    EXPECT_TRUE(std::filesystem::exists(home.File("Data") + "/04072026.tdg"));
    // A person reads a summary at the end; the JSON lines stay on standard output.
    EXPECT_NE(r.err.find("Recorded 30 records and 3 comments in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" records/s); 2 files written in " + home.File("Data") + ".\n"), std::string::npos)
        << r.err;
}

TEST(RecordCommand, UnreachableSourceIsAnErrorEvent) {
    TempDir home;
    WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
    RefusingPort refusing;
    const ProgramResult r = RunProgram(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(refusing.Port()), "--home", home.str()});
    // An unreachable source exits with status 1 and emits an error event, but no clock event.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"kind\":\"error\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"kind\":\"clock\""), std::string::npos) << "no clock without a connection";
    // A record command without --source exits with status 2.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"record", "--records", "1"}).status, 2);
}

TEST(RecordCommand, ReplayingARecordedDataFileRecordsTheSameFile) {
    UtcZone zone;
    TempDir first, second;
    for (const TempDir* d : {&first, &second})
        WriteFileBytes(d->File("Helmscope.config"), LoopbackDefaultConfig());
    LoggerSimProcess sim({"--period", "10", "--records", "40", "--comment-every", "15", "--start",
                          std::to_string(Utc(2026, 4, 7, 9, 30, 0))});
    ASSERT_TRUE(sim.Started());
    // The first run records from the simulator into the first home. Its data file then becomes the
    // replay source for the second home.
    ASSERT_EQ(
        RunProgram(HELMSCOPE_CLI, {"record", "--no-reconnect", "--source",
                                   "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", first.str()})
            .status,
        0);
    const std::string recorded = first.File("Data") + "/04072026.csv";
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"record", "--source", "file:" + recorded, "--home", second.str()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"kind\":\"stopped\",\"byItself\":true,\"records\":40"), std::string::npos)
        << r.out;
    // Replaying the file must reproduce it byte for byte, comments included.
    EXPECT_EQ(ReadFileBytes(second.File("Data") + "/04072026.csv"), ReadFileBytes(recorded));
}
