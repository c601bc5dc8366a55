// Data > From File without a window: the stop question, the stored options, CSV mode by the
// extension, paced delivery and the end of the file, through a real document and driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackFixture.h"
#include "document/PlayFromFile.h"
#include "document/StoreView.h"
#include "platform/Messages.h"
#include "support/Poll.h"

namespace fs = std::filesystem;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

// Logger-format text: "#" header lines, blank-separated values.
const char* kLoggerText =
    "#  Stravik Job Data\n# SerialNumber SN-9\n# Firmware Version: 9.6a\n# FPGA Version: 3.1\n"
    "# JobType Cementing\n# DialVariable Pressure Min 0.00 Max 15000.00\n# PalisorData 0 0\n"
    "# VariableList 0 1\n# UnitList psi bpm\n# Pressure Rate\n"
    "1/2/2026 10:00:00 1.5 2.5\n"
    "##a comment\n"
    "1/2/2026 10:00:01 3.5 4.5\n";

bool WaitFor(const std::function<bool()>& done) {
    return test_support::WaitUntil(done, std::chrono::seconds(30));
}

bool StopPosted(const platform::ScriptedUiHost& ui) {
    const auto posted = ui.Posted();
    return std::find(posted.begin(), posted.end(), msg::kCmdStopRecording) != posted.end();
}

struct FromFile {
    PlaybackHome home;
    CTidemarkDoc doc{*home.app};
    CStoreView view;
    int dialogs = 0;
    FromFile() {
        doc.OnNewDocument();
        doc.SetView(&view);
    }
    ~FromFile() { doc.Disconnect(true); }
    // Runs the command with a dialog that picks `path` at `rate`.
    FromFileOutcome Run(const std::string& path, int rate) {
        FromFileSteps steps;
        steps.dialog = [&, path, rate](FromFileOptions& o) {
            ++dialogs;
            o.fileName = path;
            o.dataRate = rate;
            return true;
        };
        return PlayFromFile(doc, home.ui, home.app->Profile(), steps);
    }
};

}  // namespace

TEST(FromFileNames, CsvModeByExtensionInAnyCase) {
    for (const char* name : {"a.csv", "/d/A.CSV", "x.CsV"}) EXPECT_TRUE(IsCsvFileName(name)) << name;
    for (const char* name : {"a.txt", "csv", "a.csv.txt", "a.tdg", ""})
        EXPECT_FALSE(IsCsvFileName(name)) << name;
    const auto device = MakeFromFileDevice({"/d/run.CSV", 0});
    EXPECT_TRUE(device->CsvMode());
    EXPECT_EQ(device->Options().rate, FromFileOptions::kMinRate) << "a rate of 0 would never pace";
    EXPECT_EQ(device->Options().Path(), "/d/run.CSV");
    EXPECT_FALSE(MakeFromFileDevice({"/d/run.txt", 600})->CsvMode());
}

TEST(FromFilePlayback, DataAndLoggerFilesReplayThroughTheLivePath) {
    struct Case {
        std::string name;
        std::string content;
        bool csv;
    };
    const std::vector<Case> cases = {
        {"run.CSV",
         CsvHeader() + "01/02/26,10:00:00,1.5,2.5\r\n##,a comment\r\n01/02/26,10:00:01,3.5,4.5\r\n", true},
        {"run.txt", kLoggerText, false},
    };
    for (const Case& c : cases) {
        FromFile f;
        const std::string path = f.home.dir.File(c.name);
        WriteFileBytes(path, c.content);
        ASSERT_EQ(f.Run(path, FromFileOptions::kMaxRate), FromFileOutcome::Connected) << c.name;
        EXPECT_EQ(f.doc.CsvMode(), c.csv) << c.name;
        EXPECT_FALSE(f.doc.IsPlayback()) << "handled like a live source";
        ASSERT_TRUE(WaitFor([&] { return StopPosted(f.home.ui); })) << c.name;
        // The end is reported only after everything was delivered.
        ASSERT_EQ(f.view.Records().Count(), 2u) << c.name;
        EXPECT_EQ(f.view.Records().At(0)->values[0], 1.5);
        EXPECT_EQ(f.view.Records().At(1)->values[1], 4.5);
        EXPECT_EQ(f.view.Comments(), std::vector<std::string>{"a comment"}) << c.name;
        ASSERT_FALSE(f.view.Headers().empty());
        EXPECT_EQ(f.view.Headers().back().names[0].str(), "Pressure") << c.name;
        f.doc.Disconnect(false);
        // Replayed records are recorded like a logger's: a job file pair in the data folder.
        const auto files = std::distance(fs::directory_iterator(f.home.app->DataFolder()), {});
        EXPECT_EQ(files, 2) << c.name;
        EXPECT_TRUE(f.home.ui.Texts(Kind::Show).empty()) << c.name;

        // The data file the acquisition wrote plays back with the same records and comment, and
        // playback writes nothing.
        std::string written;
        for (const auto& e : fs::directory_iterator(f.home.app->DataFolder()))
            if (e.path().extension() == ".csv") written = e.path().string();
        ASSERT_FALSE(written.empty());
        CStoreView replay;
        f.doc.SetView(&replay);
        ASSERT_TRUE(f.doc.PlayBack(written));
        ASSERT_TRUE(WaitFor([&] { return replay.Records().Count() >= 2 && !replay.Comments().empty(); }));
        f.doc.Disconnect(true);
        f.doc.SetView(&f.view);
        ASSERT_EQ(replay.Records().Count(), 2u) << c.name;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(replay.Records().At(i)->time, f.view.Records().At(i)->time);
            EXPECT_EQ(replay.Records().At(i)->values[0], f.view.Records().At(i)->values[0]);
            EXPECT_EQ(replay.Records().At(i)->values[1], f.view.Records().At(i)->values[1]);
        }
        EXPECT_EQ(replay.Comments(), f.view.Comments()) << c.name;
        EXPECT_EQ(replay.Headers().back().names[1].str(), "Rate");
        EXPECT_EQ(std::distance(fs::directory_iterator(f.home.app->DataFolder()), {}), files);
    }
}

TEST(FromFilePlayback, TheOptionsAreStoredOnOkOnly) {
    FromFile f;
    const FromFileOptions defaults = LoadFromFileOptions(f.home.app->Profile());
    EXPECT_EQ(defaults.fileName, "");
    EXPECT_EQ(defaults.dataRate, 60);

    FromFileSteps cancel;
    cancel.dialog = [](FromFileOptions& o) {
        o.fileName = "ignored.csv";
        return false;
    };
    EXPECT_EQ(PlayFromFile(f.doc, f.home.ui, f.home.app->Profile(), cancel), FromFileOutcome::Cancelled);
    EXPECT_EQ(LoadFromFileOptions(f.home.app->Profile()).fileName, "");

    // OK stores both entries, even when the file then fails to open (reported, document idle).
    const std::string missing = f.home.dir.File("missing.txt");
    EXPECT_EQ(f.Run(missing, 600), FromFileOutcome::Failed);
    EXPECT_FALSE(f.doc.IsConnected());
    EXPECT_EQ(f.home.ui.Texts(Kind::Show).size(), 1u);
    platform::ProfileStore reread(f.home.app->Profile().Path());
    const FromFileOptions stored = LoadFromFileOptions(reread);
    EXPECT_EQ(stored.fileName, missing);
    EXPECT_EQ(stored.dataRate, 600);
}

TEST(FromFilePlayback, PacedAtSixHundredAMinuteAndNoKeepsTheRunningSource) {
    FromFile f;
    // 200 records one second apart: at ten a second the file lasts 20 s.
    const std::string path = f.home.dir.File("paced.csv");
    WriteFileBytes(path, CsvHeader() + CsvRecords(0, 200, 1));
    ASSERT_EQ(f.Run(path, 600), FromFileOutcome::Connected);
    ASSERT_TRUE(WaitFor([&] { return f.view.Records().Count() >= 1; }));
    // Pacing bounds the count from above whatever the machine's load: in a window of w ms at most
    // about w / 100 more can have come (the window is measured, so a late wake-up only widens it).
    const auto t0 = std::chrono::steady_clock::now();
    const auto first = f.view.Records().Count();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the window measured
    const auto afterWindow = f.view.Records().Count();
    const auto windowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(afterWindow - first, static_cast<std::size_t>(windowMs / 100 + 4)) << windowMs << " ms";
    ASSERT_TRUE(WaitFor([&] { return f.view.Records().Count() >= first + 5; }));  // and it goes on
    EXPECT_FALSE(StopPosted(f.home.ui));

    // No: the running source stays and no dialog is shown.
    const auto connection = f.doc.ConnectionId();
    f.home.ui.QueueAnswer(platform::MsgAnswer::No);
    EXPECT_EQ(f.Run(path, 600), FromFileOutcome::Kept);
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_TRUE(f.doc.IsConnected());
    EXPECT_EQ(f.doc.ConnectionId(), connection);
    EXPECT_EQ(f.home.ui.Texts(Kind::Ask),
              std::vector<std::string>{"Are you sure you want to stop downloading?"});
    const auto before = f.view.Records().Count();
    ASSERT_TRUE(WaitFor([&] { return f.view.Records().Count() > before; })) << "still delivering";

    // Yes: the source stops and the dialog comes.
    f.home.ui.QueueAnswer(platform::MsgAnswer::Yes);
    FromFileSteps cancel;
    cancel.dialog = [](FromFileOptions&) { return false; };
    EXPECT_EQ(PlayFromFile(f.doc, f.home.ui, f.home.app->Profile(), cancel), FromFileOutcome::Cancelled);
    EXPECT_FALSE(f.doc.IsConnected());
}
