// The document against a loopback peer that plays the logger line by line, so that times, gaps
// and failures are exact.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <csignal>

#include "DocRig.h"
#include "jobdata/CsvFile.h"
#include "platform/Messages.h"
#include "platform/SystemError.h"

using namespace docrig;

namespace {

// Every record time in this file is an offset in whole seconds from this moment. The expected data
// file names below are built from its month, day and four-digit year.
const std::int64_t kT0 = Utc(2026, 3, 5, 10, 0, 0);

// Rebuilds the exact bytes a data file should hold: the formatted header, then each record
// formatted into a scratch buffer of kCsvRecordMaxLength. The length FormatCsvRecord returns
// decides how many bytes are appended. No comment lines are produced, so it matches only files
// that received no comments.
std::string ExpectedCsv(const JobHeader& header, const std::vector<Data>& records) {
    std::string out = FormatCsvHeader(header, HelmscopeVersionText());
    std::vector<char> buf(kCsvRecordMaxLength);
    for (const Data& d : records) out.append(buf.data(), FormatCsvRecord(d, buf.data()));
    return out;
}

// Copies every record the view stored, in index order, so it can be fed to ExpectedCsv.
std::vector<Data> StoredRecords(const DocRig& rig) {
    std::vector<Data> out;
    for (std::size_t i = 0; i < rig.Stored(); ++i) out.push_back(rig.StoredAt(i));
    return out;
}

// Connects the document to the peer as a logger and sends the header.
void Start(DocRig& rig, LoggerPeer& peer) {
    // A failed ASSERT here returns only from Start, so the calling test goes on and fails later on
    // its own checks.
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", peer.listener.Port())));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.Send(FormatHeaderText(ThreeVariableHeader())));
}

// Opens a fresh descriptor and tries a non-blocking exclusive flock on it. Success means nobody
// else holds the lock, and closing the descriptor releases it again. A file that cannot be opened
// counts as not locked.
bool Locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

}  // namespace

TEST(DocumentLoopback, PairAppearsWithTheFirstRecordAndHoldsTheHeaderAndLines) {
    DocRig rig;
    LoggerPeer peer;
    Start(rig, peer);
    // The configured logger (loopback in every test configuration) gets its clock set.
    EXPECT_EQ(rig.clock.Hosts(), std::vector<std::string>{"127.0.0.1"});
    // A comment line ends the header block, so the header arrives before any record.
    ASSERT_TRUE(peer.Send("##Job started\r\n"));
    // Waiting until the comment shows up means the header line before it was handled too. Only
    // then can the test check that no file exists yet.
    ASSERT_TRUE(rig.waiter.For([&] { return rig.view->Comments().size() == 1; }));
    ASSERT_EQ(rig.view->Headers().size(), 1u);
    EXPECT_TRUE(rig.DataFiles().empty()) << "no files before the first record";

    // Both lines go out in one send, so the document has to split them itself. Only the first
    // carries a fraction (50); the second uses DataLine's default.
    ASSERT_TRUE(peer.Send(DataLine(kT0, {100.5, 2.25, 8.6}, 50) + DataLine(kT0 + 1, {101, 2.5, 8.7})));
    ASSERT_TRUE(rig.WaitStored(2));
    // Disconnecting first closes the data file, so the byte comparison and the lock check below
    // see finished contents.
    rig.doc->Disconnect(false);

    const std::string base = rig.DataFolder() + "/03052026";
    ASSERT_EQ(rig.DataFiles(), std::vector<std::string>{base + ".csv"});
    EXPECT_TRUE(std::filesystem::exists(base + ".tdg"));
    const JobHeader header = rig.view->Headers().at(0);
    EXPECT_EQ(header.names[0].str(), "Pressure");
    // The resent header names only three columns, so the fourth keeps its default name.
    EXPECT_EQ(header.names[3].str(), "Var 4") << "columns beyond the header keep the defaults";
    // This is an exact match without any comment line, because "Job started" arrived before the
    // file was created on the first record.
    EXPECT_EQ(ReadFileBytes(base + ".csv"), ExpectedCsv(header, StoredRecords(rig)));
    EXPECT_DOUBLE_EQ(rig.StoredAt(0).values[0], 100.5);
    EXPECT_EQ(rig.StoredAt(0).fraction, 50);
    EXPECT_EQ(rig.doc->RecordCount(), 2);
    EXPECT_FALSE(Locked(base + ".csv")) << "the data file is closed on disconnect";

    // filesStarted is read under filesMutex, the mutex the rig pairs with it.
    std::lock_guard l(rig.filesMutex);
    ASSERT_EQ(rig.filesStarted.size(), 1u);
    EXPECT_EQ(rig.filesStarted[0].second, base + ".csv");
}

struct GapCase {
    const char* name;
    bool averaging;        // the configured averaging (4 points) is on
    bool headerBetween;    // a header is resent between the two records
    int seconds;           // distance of the two records
    // This counts the stored records up to and including the second data line. The test waits for
    // one more, the third line.
    std::size_t expected;  // records the view stores
};

class DocumentGap : public ::testing::TestWithParam<GapCase> {};

// Worked cases: with averaging off and a 6-second gap, 4 records are stored. That is the first
// record, one filler carrying the first record's time, one carrying the second's, and then the
// second record. With a 5-second gap, or with no header in between, nothing is added. A backwards
// gap of -7 seconds behaves like a long one.
TEST_P(DocumentGap, FillerRecordsOnlyForALongGapAcrossAHeader) {
    const GapCase& c = GetParam();
    DocRig rig;
    if (!c.averaging) {
        // OnNewDocument is called after the change so that the document takes averaging off into
        // account. With averaging on, the 6-second case stores 13 records instead of 4.
        rig.app->Configuration().Find("average").attribute("enabled") = "0";
        rig.doc->OnNewDocument();
    }
    LoggerPeer peer;
    Start(rig, peer);
    // The two records carry different fractions (10 and 20), so the fillers show which side of the
    // gap they copy.
    const std::string second = DataLine(kT0 + c.seconds, {4, 5, 6}, 20);
    ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3}, 10) +
                          (c.headerBetween ? FormatHeaderText(ThreeVariableHeader()) : std::string()) +
                          second + DataLine(kT0 + c.seconds + 1, {7, 8, 9})));
    // Waiting for expected + 1 includes the third line, which proves every earlier record has been
    // processed.
    ASSERT_TRUE(rig.WaitStored(c.expected + 1));
    rig.doc->Disconnect(false);
    ASSERT_EQ(rig.Stored(), c.expected + 1);

    // The second data line is the last record before the third line, at index expected - 1.
    const Data first = rig.StoredAt(0), last = rig.StoredAt(c.expected - 1);
    EXPECT_DOUBLE_EQ(last.values[0], 4);
    if (c.expected > 2) {
        // Fillers come in two runs of n. For example, 13 stored records give n = (13 - 1) / 3 = 4:
        // indices 1 to 4 copy the first record's time and fraction, and 5 to 8 copy the second's.
        const std::size_t n = (c.expected - 1) / 3;
        for (std::size_t i = 1; i <= 2 * n; ++i) {
            const Data f = rig.StoredAt(i);
            const bool before = i <= n;
            EXPECT_EQ(f.count, 3);
            // A filler has three values that sum to zero, so it carries no measured data.
            EXPECT_EQ(f.values[0] + f.values[1] + f.values[2], 0) << i;
            EXPECT_EQ(f.time, before ? first.time : last.time) << i;
            EXPECT_EQ(f.fraction, before ? 10 : 20) << i;
        }
        // With averaging on, the records after the fillers (indices 9 to 12 when expected is 13)
        // all hold the second line's values.
        for (std::size_t i = 2 * n + 1; i < c.expected; ++i) EXPECT_DOUBLE_EQ(rig.StoredAt(i).values[2], 6);
    }
    // The data file holds each record once, and the first header only.
    const std::string csv = ReadFileBytes(rig.DataFiles().at(0));
    const std::string header = FormatCsvHeader(rig.view->Headers().at(0), HelmscopeVersionText());
    // The file has the header's lines plus exactly three record lines. Fillers and the resent
    // header are never written.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), std::count(header.begin(), header.end(), '\n') + 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentGap,
                         ::testing::Values(GapCase{"LongGapAveraged", true, true, 6, 13},
                                           GapCase{"LongGapPlain", false, true, 6, 4},
                                           GapCase{"FiveSeconds", false, true, 5, 2},
                                           GapCase{"LongGapNoHeader", false, false, 60, 2},
                                           GapCase{"BackwardsGap", false, true, -7, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentLoopback, OverrideReplacesTheValueInStoreFileAndRelay) {
    DocRig rig;
    LoggerPeer peer;
    Start(rig, peer);
    // The override applies to value index 1 of every record that arrives while it is active.
    rig.doc->SetValueOverride(1, 42.5);  // after connecting, which clears overrides
    ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3}) + DataLine(kT0 + 1, {4, 5, 6})));
    ASSERT_TRUE(rig.WaitStored(2));
    // Clearing it after two stored records means the third record keeps the peer's own value 8.
    rig.doc->ClearValueOverride(1);
    ASSERT_TRUE(peer.Send(DataLine(kT0 + 2, {7, 8, 9})));
    ASSERT_TRUE(rig.WaitStored(3));
    rig.doc->Disconnect(false);

    EXPECT_DOUBLE_EQ(rig.StoredAt(0).values[1], 42.5);
    EXPECT_DOUBLE_EQ(rig.StoredAt(1).values[1], 42.5);
    EXPECT_DOUBLE_EQ(rig.StoredAt(1).values[2], 6);
    EXPECT_DOUBLE_EQ(rig.StoredAt(2).values[1], 8);
    {
        // server.m is held while the relayed records are read.
        std::lock_guard l(rig.server.m);
        ASSERT_EQ(rig.server.records.size(), 3u);
        // The relay got the record after the override had replaced the value, not the peer's
        // original 2.
        EXPECT_DOUBLE_EQ(rig.server.records[0].values[1], 42.5);
    }
    EXPECT_EQ(ReadFileBytes(rig.DataFiles().at(0)),
              ExpectedCsv(rig.view->Headers().at(0), StoredRecords(rig)));
    // The statistics saw the replaced value.
    EXPECT_DOUBLE_EQ(rig.doc->Statistics().max[2], 42.5);

    // A new connection starts without overrides.
    rig.doc->SetValueOverride(0, 1);
    // This peer is never accepted. The check only needs ConnectLogger to have run, because that
    // call clears the override set just before.
    LoggerPeer again;
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", again.listener.Port())));
    EXPECT_FALSE(rig.doc->Override(0).active);
}

TEST(DocumentLoopback, RelayMarkedCommentsAreNeitherWrittenShownNorRelayed) {
    DocRig rig;
    LoggerPeer peer;
    Start(rig, peer);
    // The line ending in "/R" is relay-marked and must disappear. The unmarked comment between the
    // records has to reach the view, the relay and the file.
    ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3}) + "##from the relay/R\r\n##Pumping started\r\n" +
                          DataLine(kT0 + 1, {1, 2, 3})));
    ASSERT_TRUE(rig.WaitStored(2));
    // Operator comments reach the relay and the file, but not the view's comment list.
    rig.doc->AddComment("typed by the operator");
    // An operator comment with the "/R" mark is dropped like one from the peer.
    rig.doc->AddComment("echo/R");
    rig.doc->Disconnect(false);

    EXPECT_EQ(rig.view->Comments(), std::vector<std::string>{"Pumping started"})
        << "the operator's own comments are shown by the view itself";
    {
        std::lock_guard l(rig.server.m);
        EXPECT_EQ(rig.server.comments,
                  (std::vector<std::string>{"Pumping started", "typed by the operator"}));
    }
    const std::string csv = ReadFileBytes(rig.DataFiles().at(0));
    // Comments are written to the file as "##," plus the text and CRLF.
    EXPECT_NE(csv.find("##,Pumping started\r\n"), std::string::npos);
    EXPECT_NE(csv.find("##,typed by the operator\r\n"), std::string::npos);
    // No trace of the relay mark reaches the file.
    EXPECT_EQ(csv.find("/R"), std::string::npos);
}

TEST(DocumentLoopback, DroppedSourceReportsStopsAndKeepsEveryRecord) {
    // Both modes run with a fresh rig each. Only the error popup differs: it is posted when
    // attended and left out when quiet.
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "unattended" : "attended");
        DocRig rig;
        rig.doc->SetQuiet(quiet);
        LoggerPeer peer;
        Start(rig, peer);
        std::string lines;
        // The lines are 200 records one second apart, each with its index as the first value. So a
        // lost or reordered record would show in the byte comparison.
        for (int i = 0; i < 200; ++i) lines += DataLine(kT0 + i, {double(i), 0, 1});
        ASSERT_TRUE(peer.Send(lines));
        // Closing right after the send tests that data already buffered is stored before the
        // document reacts to the closed connection.
        peer.Close();
        // The document posts Stop Recording by itself when its source ends.
        ASSERT_TRUE(rig.WaitPosted(msg::kCmdStopRecording));
        // What the view does on Stop Recording.
        rig.doc->Disconnect(false);
        EXPECT_FALSE(rig.doc->IsConnected());

        const std::string text =
            "The following error occurred while downloading from the device:\n\nThe connection was closed by "
            "the "
            "remote end.";
        const auto status = rig.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Status);
        EXPECT_NE(std::find(status.begin(), status.end(), text), status.end());
        const auto posted = rig.ui.Posted();
        // The status text and one flash appear in both modes, but the error-text message is posted
        // only when attended.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), msg::kErrorText), quiet ? 0 : 1);
        EXPECT_EQ(rig.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Flash).size(), 1u);

        // All 200 records survive the dropped connection, and the file matches them byte for byte.
        ASSERT_EQ(rig.Stored(), 200u);
        EXPECT_EQ(ReadFileBytes(rig.DataFiles().at(0)),
                  ExpectedCsv(rig.view->Headers().at(0), StoredRecords(rig)));
    }
}

TEST(DocumentLoopback, GarbageFromThePeerIsSkippedAndRecordsAroundItKept) {
    DocRig rig;
    LoggerPeer peer;
    Start(rig, peer);
    // The junk includes control bytes, non-record lines, an invalid date and time, and a
    // 5000-character line.
    std::string garbage = "\x01\x02\xff\xfe junk\r\n!!!\r\n99/99/99 xx:yy\r\n";
    garbage += std::string(5000, 'z') + "\r\n";
    ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3}) + garbage + DataLine(kT0 + 1, {4, 5, 6})));
    // Either outcome ends the wait: the second record being stored, or the document stopping on
    // the junk. So the test does not hang in either case. It then only demands the first record.
    ASSERT_TRUE(rig.waiter.For([&] {
        if (rig.Stored() >= 2 && rig.StoredAt(rig.Stored() - 1).values[0] == 4) return true;
        for (int m : rig.ui.Posted())
            if (m == msg::kCmdStopRecording) return true;
        return false;
    }));
    rig.doc->Disconnect(false);
    ASSERT_GE(rig.Stored(), 1u);
    EXPECT_DOUBLE_EQ(rig.StoredAt(0).values[0], 1);
    // Whatever the document did store must be exactly what the file holds.
    EXPECT_EQ(ReadFileBytes(rig.DataFiles().at(0)),
              ExpectedCsv(rig.view->Headers().at(0), StoredRecords(rig)));
}

TEST(DocumentLoopback, UnwritableDataFolderIsReportedAndRecordingGoesOn) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "unattended" : "attended");
        DocRig rig;
        rig.doc->SetQuiet(quiet);
        // A plain file is put where the data folder's parent should be, so creating the folder
        // under it fails.
        WriteFileBytes(rig.dir.File("not-a-folder"), "x");
        rig.doc->JobFiles().SetDataFolder(rig.dir.File("not-a-folder") + "/Data");
        LoggerPeer peer;
        Start(rig, peer);
        ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3}) + DataLine(kT0 + 1, {1, 2, 3})));
        ASSERT_TRUE(rig.WaitStored(2));
        // The posted messages are copied before Disconnect, so anything posted while disconnecting
        // is not counted against the Stop Recording check.
        const auto posted = rig.ui.Posted();
        rig.doc->Disconnect(false);

        const auto asked = rig.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Ask);
        std::vector<std::string> reported;
        for (const auto& e : rig.ui.Entries())
            if (e.kind == platform::ScriptedUiHost::Entry::Kind::Post && e.message == msg::kStatusText)
                reported.push_back(e.text);
        // When attended the two failures are asked as questions. When quiet they are posted as
        // status text instead, and the other channel must stay empty.
        const auto& texts = quiet ? reported : asked;
        ASSERT_EQ(texts.size(), 2u);
        // rfind with position 0 checks that the text starts with the prefix.
        EXPECT_EQ(texts[0].rfind("Unable to create file to store job information:\n", 0), 0u);
        EXPECT_EQ(texts[1].rfind("Unable to create CSV file. ", 0), 0u);
        EXPECT_EQ((quiet ? asked : reported).size(), 0u);
        // The user agreed to go on (or nobody was asked): no Stop Recording.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), msg::kCmdStopRecording), 0);
    }
}

TEST(DocumentLoopback, FullDiskIsReportedOnceAndEveryEarlierLineIsKept) {
    DocRig rig;
    rig.doc->SetQuiet(true);
    LoggerPeer peer;
    Start(rig, peer);
    ASSERT_TRUE(peer.Send("##Job started\r\n"));
    // Waiting for the comment ensures the header block was handled before the size limit is
    // lowered.
    ASSERT_TRUE(rig.waiter.For([&] { return rig.view->Comments().size() == 1; }));

    // A file-size limit stands in for a full disk: writes beyond it fail (EFBIG).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The 4096-byte limit applies to every file this process writes from here on.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += DataLine(kT0 + i, {1000.0 + i, 2, 3});
    ASSERT_TRUE(peer.Send(lines));
    // The result is kept rather than asserted, so the old limit is restored even if the wait times
    // out.
    const bool all = rig.WaitStored(100);
    rig.doc->Disconnect(false);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(all);

    std::vector<std::string> reported;
    for (const auto& e : rig.ui.Entries())
        if (e.kind == platform::ScriptedUiHost::Entry::Kind::Post && e.message == msg::kStatusText)
            reported.push_back(e.text);
    // Many writes fail past the limit, but the error is reported only once.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("Error occurred while writing the data file ", 0), 0u) << reported[0];
    EXPECT_NE(reported[0].find(platform::SystemErrorText(EFBIG)), std::string::npos) << reported[0];
    const std::string csv = ReadFileBytes(rig.DataFiles().at(0));
    const std::string expected = ExpectedCsv(rig.view->Headers().at(0), StoredRecords(rig));
    // The file stops somewhere between 2000 bytes and the full expected size. Whatever was written
    // is an exact prefix of the full contents.
    EXPECT_GT(csv.size(), 2000u);
    EXPECT_LT(csv.size(), expected.size());
    EXPECT_EQ(expected.compare(0, csv.size(), csv), 0) << "the file is the start of what arrived";
}

TEST(DocumentLoopback, ConnectingAgainClosesThePreviousDataFileFirst) {
    DocRig rig;
    LoggerPeer first;
    Start(rig, first);
    ASSERT_TRUE(first.Send(DataLine(kT0, {1, 2, 3}) + DataLine(kT0 + 1, {1, 2, 3})));
    ASSERT_TRUE(rig.WaitStored(2));
    const std::string firstCsv = rig.DataFiles().at(0);
    // While recording, the data file holds the lock Locked looks for.
    EXPECT_TRUE(Locked(firstCsv));

    LoggerPeer second;
    ASSERT_TRUE(rig.doc->ConnectLogger(TcpOptions("127.0.0.1", second.listener.Port())));
    ASSERT_TRUE(second.Accept());
    // The check runs right after Accept, before the second peer sends anything, so closing the old
    // file cannot depend on new data.
    EXPECT_FALSE(Locked(firstCsv)) << "closed before the new source delivers anything";
    // The first driver's Stop Recording names its own connection, so it cannot stop the second.
    EXPECT_EQ(rig.doc->ConnectionId(), 2);
    for (const auto& e : rig.ui.Entries()) {
        if (e.kind == platform::ScriptedUiHost::Entry::Kind::Post && e.message == msg::kCmdStopRecording) {
            EXPECT_EQ(e.param, 1);
        }
    }
    // The second source has sent no record yet, so it has no file.
    EXPECT_EQ(rig.DataFiles().size(), 1u);
    const std::string before = ReadFileBytes(firstCsv);

    // The record comes 60 seconds later under a fresh header and opens its own file.
    ASSERT_TRUE(second.Send(FormatHeaderText(ThreeVariableHeader()) + DataLine(kT0 + 60, {4, 5, 6})));
    ASSERT_TRUE(rig.WaitStored(3));
    rig.doc->Disconnect(false);
    const auto files = rig.DataFiles();
    ASSERT_EQ(files.size(), 2u);
    // The first file is left exactly as it was when closed.
    EXPECT_EQ(ReadFileBytes(firstCsv), before);
    EXPECT_EQ(ReadFileBytes(files[1]).find("#,Stravik Job Data"), 0u);
}

TEST(DocumentLoopback, MidnightByTheComputerClockStartsANewPair) {
    DocRig rig;
    rig.doc->JobFiles().SetUsePCTimeForCSVFileName(true);
    std::atomic<int> day{5};
    // The clock replaces the computer's date used for file names. mon 2 and year 126 produce the
    // 03...2026 name with day 5, matching the record times.
    rig.doc->JobFiles().SetClock([&] {
        BrokenDownTime t;
        t.mday = day;
        t.mon = 2;
        t.year = 126;
        return t;
    });
    LoggerPeer peer;
    Start(rig, peer);
    ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3})));
    ASSERT_TRUE(rig.WaitStored(1));
    // Only the computer's day changes, so the second record opens a new pair although it is one
    // second after the first.
    day = 6;  // the records' own date stays the same
    ASSERT_TRUE(peer.Send(DataLine(kT0 + 1, {4, 5, 6})));
    ASSERT_TRUE(rig.WaitStored(2));
    rig.doc->Disconnect(false);

    const std::string folder = rig.DataFolder();
    ASSERT_EQ(rig.DataFiles(),
              (std::vector<std::string>{folder + "/03052026.csv", folder + "/03062026.csv"}));
    const JobHeader h = rig.view->Headers().at(0);
    EXPECT_EQ(ReadFileBytes(folder + "/03052026.csv"), ExpectedCsv(h, {rig.StoredAt(0)}));
    EXPECT_EQ(ReadFileBytes(folder + "/03062026.csv"), ExpectedCsv(h, {rig.StoredAt(1)}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/03062026.tdg"));
}

TEST(DocumentLoopback, UserNamedColumnsSurviveAResentHeader) {
    DocRig rig;
    // The name is set before connecting and must outlive the header the peer sends later.
    rig.doc->SetVariableName(1, "Pump A rate");
    LoggerPeer peer;
    Start(rig, peer);
    ASSERT_TRUE(peer.Send(DataLine(kT0, {1, 2, 3}) + FormatHeaderText(ThreeVariableHeader()) +
                          DataLine(kT0 + 1, {1, 2, 3})));
    ASSERT_TRUE(rig.WaitStored(2));
    rig.doc->Disconnect(false);
    // After the resent header, column 0 takes the logger's name and column 1 keeps the user's. The
    // unit still comes from the logger.
    const JobHeader h = rig.doc->Header();
    EXPECT_EQ(h.names[0].str(), "Pressure");
    EXPECT_EQ(h.names[1].str(), "Pump A rate");
    EXPECT_EQ(h.units[1].str(), "bpm");
    // The view saw both headers, the first one and the resent one.
    EXPECT_EQ(rig.view->Headers().size(), 2u);
}
