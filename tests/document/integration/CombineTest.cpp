// Combining two recordings: validation, ordering, the job file, the overwrite question, and that
// no failure touches an input or an existing destination. Real files in a temporary folder; the
// system's temporary folder is pointed at a test folder so that leftovers can be seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackFixture.h"
#include "document/CombineFiles.h"
#include "document/StoreView.h"
#include "jobdata/JobFile.h"
#include "support/Poll.h"
#include "support/RunProgram.h"

namespace fs = std::filesystem;
using Kind = platform::ScriptedUiHost::Entry::Kind;
using Field = CombineResult::Field;

namespace {

// Each test gets a fresh folder holding a.csv and b.csv, and TMPDIR points at a tmp subfolder
// inside it, so TempFolderEmpty() shows whether a combine left a temporary file behind. TearDown
// puts back the earlier TMPDIR, or unsets it if there was none.
class Combine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp_);
        // The old value is saved before setenv replaces it for the whole process, so that TearDown
        // can restore it.
        const char* old = std::getenv("TMPDIR");
        if (old) oldTmp_ = old;
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", tmp_.c_str(), 1);
        // a: 10:00:00..10:00:02; b: 09:00:00.. (starts first); headerOnly: no records.
        a_ = CsvHeader("A") + CsvRecords(0, 3, 1);
        // b has two records starting 3600 s before a, with values from 100, so it is the earlier
        // recording although it is the second file.
        b_ = CsvHeader("B") + CsvRecords(-3600, 2, 100);
        WriteFileBytes(dir_.File("a.csv"), a_);
        WriteFileBytes(dir_.File("b.csv"), b_);
    }
    void TearDown() override {
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    bool TempFolderEmpty() const { return fs::is_empty(tmp_); }

    TempDir dir_;
    // Initialised from dir_, which works only because dir_ is declared above tmp_ and is therefore
    // constructed first.
    std::string tmp_ = dir_.File("tmp");
    std::string oldTmp_;
    bool hadTmp_ = false;
    std::string a_, b_;
    // Answers Yes to any question for which no other answer has been queued.
    platform::ScriptedUiHost ui_{platform::MsgAnswer::Yes};
};

}  // namespace

TEST(CombineNames, DestinationAndDataFileNames) {
    // -combined goes before the last extension of the file name only.
    EXPECT_EQ(CombinedDestinationName("/d/01022026.tdg"), "/d/01022026-combined.tdg");
    EXPECT_EQ(CombinedDestinationName("/d/run"), "/d/run-combined");
    EXPECT_EQ(CombinedDestinationName("/d.x/run"), "/d.x/run-combined")
        << "a dot in a folder is no extension";
    // The data file of a job is the same path with .csv in place of the extension, or with .csv
    // appended when there is none.
    EXPECT_EQ(DataFileOf("/d/01022026.tdg"), "/d/01022026.csv");
    EXPECT_EQ(DataFileOf("/d/run"), "/d/run.csv");
}

TEST_F(Combine, EveryValidationFailureIsReportedAndWritesNothing) {
    // A job file with no data file next to it.
    WriteFileBytes(dir_.File("lonely.tdg"), "job");
    const std::string a = dir_.File("a.csv"), b = dir_.File("b.csv"), d = dir_.File("d.csv");
    const std::string missing = dir_.File("missing.csv");
    struct Case {
        CombineRequest request;
        std::string message;
        Field focus;
    };
    // Each case is a request of first, second and destination, then the expected message and the
    // field that gets the focus. The last case names b.tdg, whose data file would be b.csv, one of
    // the inputs.
    const std::vector<Case> cases = {
        {{"", b, d}, "Please select a file to combine", Field::First},
        {{a, "", d}, "Please select a file to combine", Field::Second},
        {{missing, b, d}, "File " + missing + " does not exist", Field::First},
        {{a, missing, d}, "File " + missing + " does not exist", Field::Second},
        {{dir_.File("lonely.tdg"), b, d},
         "Cannot find data file " + dir_.File("lonely.tdg") + " for the first file to combine",
         Field::First},
        {{a, dir_.File("lonely.tdg"), d},
         "Cannot find data file " + dir_.File("lonely.tdg") + " for the second file to combine",
         Field::Second},
        {{a, b, ""}, "Please select a destination file", Field::Destination},
        {{a, b, a}, "The destination must be a different file from the files to combine", Field::Destination},
        {{a, b, dir_.File("b.tdg")},
         "The destination must be a different file from the files to combine",
         Field::Destination},
    };
    for (const auto& c : cases) {
        ui_.Clear();
        const CombineResult r = CombineFiles(c.request, ui_);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.focus, c.focus) << c.message;
        EXPECT_EQ(ui_.Texts(Kind::Show), std::vector<std::string>{c.message});
        // Every validation failure is shown with the error icon.
        EXPECT_EQ(ui_.Entries().at(0).icon, platform::MsgIcon::Error);
    }
    // After all nine refusals, no destination exists and both inputs and the temporary folder are
    // untouched.
    EXPECT_FALSE(fs::exists(d));
    EXPECT_EQ(ReadFileBytes(a), a_);
    EXPECT_EQ(ReadFileBytes(b), b_);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(Combine, TheEarlierRecordingComesFirstWhicheverFileItIs) {
    const std::string d = dir_.File("out.csv");
    // a is given first, but b starts earlier.
    const CombineResult r = CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), d}, ui_);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.destinationData, d);
    EXPECT_EQ(ReadFileBytes(d), b_ + a_) << "b starts at 09:00, an hour before a";
    EXPECT_EQ(ui_.Texts(Kind::Show), std::vector<std::string>{"Files have been combined into: " + d});
    EXPECT_EQ(ui_.Entries().back().icon, platform::MsgIcon::Information);
    EXPECT_TRUE(ui_.Texts(Kind::Ask).empty());
    EXPECT_TRUE(TempFolderEmpty()) << "the temporary file was moved, not left behind";
    EXPECT_EQ(ReadFileBytes(dir_.File("a.csv")), a_);
    EXPECT_EQ(ReadFileBytes(dir_.File("b.csv")), b_);

    // Already in order: kept as given.
    ASSERT_TRUE(CombineFiles({dir_.File("b.csv"), dir_.File("a.csv"), dir_.File("out2.csv")}, ui_).ok);
    EXPECT_EQ(ReadFileBytes(dir_.File("out2.csv")), b_ + a_);

    // A file with header lines only counts as starting now, so it goes after both.
    const std::string headerOnly = CsvHeader("H");
    WriteFileBytes(dir_.File("h.csv"), headerOnly);
    ASSERT_TRUE(CombineFiles({dir_.File("h.csv"), dir_.File("a.csv"), dir_.File("out3.csv")}, ui_).ok);
    EXPECT_EQ(ReadFileBytes(dir_.File("out3.csv")), a_ + headerOnly);

    // Larger than the copy's 1 MiB buffer, and a file without a final line end.
    const std::string big = CsvHeader("A") + CsvRecords(0, 60000, 1) + "01/02/26,11:00:00,7";
    ASSERT_GT(big.size(), std::size_t{1} << 20);
    WriteFileBytes(dir_.File("big.csv"), big);
    // The destination has no extension, so the data goes to out4.csv; big starts at 10:00 and b at
    // 09:00, so b comes first.
    ASSERT_TRUE(CombineFiles({dir_.File("big.csv"), dir_.File("b.csv"), dir_.File("out4")}, ui_).ok);
    EXPECT_EQ(ReadFileBytes(dir_.File("out4.csv")), b_ + big);
    EXPECT_FALSE(fs::exists(dir_.File("out4"))) << "only the data file is written for a data file";
}

// Inputs of tens of megabytes: the copy goes to disk chunk by chunk while it runs, and the
// combined file is still every byte of both, in order.
TEST_F(Combine, LargeInputsAreCombinedWhole) {
    const std::string block = CsvRecords(0, 3000, 1);
    std::string later = CsvHeader("L");
    // A single record one hour earlier makes this file the first in the output, although it is
    // given second.
    std::string earlier = CsvHeader("E") + CsvRecords(-3600, 1, 5);
    while (later.size() < (std::size_t{37} << 20)) later += block;
    while (earlier.size() < (std::size_t{41} << 20)) earlier += block;
    later += "01/02/26,11:00:00,7";  // no final line end
    WriteFileBytes(dir_.File("later.csv"), later);
    WriteFileBytes(dir_.File("earlier.csv"), earlier);
    const std::string d = dir_.File("whole.csv");
    ASSERT_TRUE(CombineFiles({dir_.File("later.csv"), dir_.File("earlier.csv"), d}, ui_).ok);
    const std::string got = ReadFileBytes(d);
    // The size is checked first, so a short or long result fails with a small message.
    ASSERT_EQ(got.size(), earlier.size() + later.size());
    // EXPECT_TRUE reports a mismatch without printing both strings, which here run to tens of
    // megabytes.
    EXPECT_TRUE(got == earlier + later);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(Combine, ADataFileFirstNamesAndReplacesOnlyTheDataFileWritten) {
    // The destination as typed does not end in ".csv": the combined data goes beside it, and the
    // message names that file, not one that was never written.
    struct Case {
        std::string destination;
        std::string written;
    };
    const std::vector<Case> cases = {{dir_.File("out.dat"), dir_.File("out.csv")},
                                     {dir_.File("joined"), dir_.File("joined.csv")}};
    for (const Case& c : cases) {
        ui_.Clear();
        const CombineResult r = CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), c.destination}, ui_);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.destinationData, c.written);
        // The typed extension is dropped: out.dat becomes out.csv, and joined becomes joined.csv.
        EXPECT_EQ(ReadFileBytes(c.written), b_ + a_);
        EXPECT_FALSE(fs::exists(c.destination));
        EXPECT_EQ(ui_.Texts(Kind::Show),
                  std::vector<std::string>{"Files have been combined into: " + c.written});
    }
    // A file of the typed name that is not written is not asked about and stays as it was.
    WriteFileBytes(dir_.File("keep.dat"), "mine");
    ui_.Clear();
    // A queued No would refuse an overwrite if one were asked about; the success below shows that
    // no question was asked.
    ui_.QueueAnswer(platform::MsgAnswer::No);
    ASSERT_TRUE(CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), dir_.File("keep.dat")}, ui_).ok);
    EXPECT_TRUE(ui_.Texts(Kind::Ask).empty());
    EXPECT_EQ(ReadFileBytes(dir_.File("keep.dat")), "mine");
    EXPECT_EQ(ReadFileBytes(dir_.File("keep.csv")), b_ + a_);
}

TEST_F(Combine, AJobFileFirstIsCopiedAndItsDataFileCombined) {
    JobInformation info;
    info.client = "Acme";
    // A real job archive, so that the copy can be compared byte for byte.
    const std::string job = EncodeJobArchive(info, MarkerLists{});
    WriteFileBytes(dir_.File("a.tdg"), job);
    fs::create_directories(dir_.File("out"));
    // For a .tdg destination, the job file is copied there and the combined data goes to
    // out/joined.csv.
    const std::string d = dir_.File("out/joined.tdg");
    const CombineResult r = CombineFiles({dir_.File("a.tdg"), dir_.File("b.csv"), d}, ui_);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.destinationData, dir_.File("out/joined.csv"));
    EXPECT_EQ(ReadFileBytes(d), job);
    EXPECT_EQ(ReadFileBytes(r.destinationData), b_ + a_);
    EXPECT_EQ(ui_.Texts(Kind::Show), std::vector<std::string>{"Files have been combined into: " + d});
    // Only the job file and its data file are left in out.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.File("out")), {}), 2) << "no staging file left";
}

TEST_F(Combine, AnExistingDestinationIsReplacedOnlyAfterYes) {
    const std::string d = dir_.File("out.csv");
    WriteFileBytes(d, "old");
    // With No, the combine reports declined, writes nothing and shows no message, only the
    // question.
    ui_.QueueAnswer(platform::MsgAnswer::No);
    const CombineResult no = CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), d}, ui_);
    EXPECT_FALSE(no.ok);
    EXPECT_TRUE(no.declined);
    EXPECT_EQ(ReadFileBytes(d), "old");
    EXPECT_EQ(ui_.Texts(Kind::Ask),
              std::vector<std::string>{"Destination file already exists. Do you want to overwrite?"});
    EXPECT_TRUE(ui_.Texts(Kind::Show).empty());

    ui_.Clear();
    ui_.QueueAnswer(platform::MsgAnswer::Yes);
    ASSERT_TRUE(CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), d}, ui_).ok);
    EXPECT_EQ(ReadFileBytes(d), b_ + a_);
    EXPECT_EQ(ui_.Texts(Kind::Ask).size(), 1u);

    // A window asks on its own thread first, then its worker combines without a question.
    WriteFileBytes(d, "old");
    CombineRequest confirmed{dir_.File("a.csv"), dir_.File("b.csv"), d};
    // True only when the destination exists and the request would pass validation; the second
    // input is missing in the third call, so it is false there.
    EXPECT_TRUE(CombineReplacesDestination(confirmed));
    EXPECT_FALSE(CombineReplacesDestination({dir_.File("a.csv"), dir_.File("b.csv"), dir_.File("new.csv")}));
    EXPECT_FALSE(CombineReplacesDestination({dir_.File("a.csv"), dir_.File("missing.csv"), d}))
        << "a request that will be refused is not asked about";
    // With the overwrite already confirmed, the question is skipped.
    confirmed.overwriteConfirmed = true;
    ui_.Clear();
    ASSERT_TRUE(CombineFiles(confirmed, ui_).ok);
    EXPECT_EQ(ReadFileBytes(d), b_ + a_);
    EXPECT_TRUE(ui_.Texts(Kind::Ask).empty());
}

TEST_F(Combine, AFailedMoveLeavesTheDestinationAndInputsAsTheyWere) {
    // The destination's job file exists; its data file cannot be replaced (a folder of that name).
    WriteFileBytes(dir_.File("a.tdg"), "job a");
    const std::string d = dir_.File("out.tdg");
    WriteFileBytes(d, "old");
    // A folder named out.csv makes opening the destination's data file fail after validation has
    // passed.
    fs::create_directories(dir_.File("out.csv"));
    const CombineResult r = CombineFiles({dir_.File("a.tdg"), dir_.File("b.csv"), d}, ui_);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.focus, Field::Destination);
    ASSERT_EQ(ui_.Texts(Kind::Show).size(), 1u);
    // rfind(prefix, 0) == 0 checks only the start of the message, because the system's error
    // details that follow vary.
    EXPECT_EQ(ui_.Texts(Kind::Show)[0].rfind("Error occurred while Could not open destination file " +
                                                 dir_.File("out.csv") + ". Error details: ",
                                             0),
              0u)
        << ui_.Texts(Kind::Show)[0];
    // The job file at the destination keeps its old bytes, because it is replaced only together
    // with its data.
    EXPECT_EQ(ReadFileBytes(d), "old") << "the job file is replaced only with its data";
    EXPECT_TRUE(fs::is_directory(dir_.File("out.csv")));
    EXPECT_EQ(ReadFileBytes(dir_.File("a.tdg")), "job a");
    EXPECT_EQ(ReadFileBytes(dir_.File("a.csv")), a_);
    EXPECT_EQ(ReadFileBytes(dir_.File("b.csv")), b_);
    EXPECT_TRUE(TempFolderEmpty()) << "the temporary file is removed after a failure";
    // No entry in the folder may start with either prefix that the lambda checks.
    EXPECT_FALSE(std::any_of(fs::directory_iterator(dir_.str()), fs::directory_iterator{},
                             [](const fs::directory_entry& e) {
                                 const std::string name = e.path().filename().string();
                                 return name.rfind("QZD", 0) == 0 || name.rfind(".out.", 0) == 0;
                             }))
        << "no staging file left beside the destination";

    // No folder to write the destination in.
    ui_.Clear();
    // A destination in a folder that does not exist fails with a single message, and the folder is
    // not created.
    EXPECT_FALSE(
        CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), dir_.File("no-such-folder/x.csv")}, ui_).ok);
    EXPECT_EQ(ui_.Texts(Kind::Show).size(), 1u);
    EXPECT_FALSE(fs::exists(dir_.File("no-such-folder")));
}

TEST_F(Combine, TheCombinedFilePlaysBackWithBothHeadersAndABreak) {
    PlaybackHome home;
    const std::string d = home.dir.File("joined.csv");
    ASSERT_TRUE(CombineFiles({dir_.File("a.csv"), dir_.File("b.csv"), d}, ui_).ok);
    CTidemarkDoc doc(*home.app);
    // A new document first, then the combined file is played back into the storing view.
    doc.OnNewDocument();
    CStoreView view;
    doc.SetView(&view);
    ASSERT_TRUE(doc.PlayBack(d));
    // 2 + 3 records; at the hour between them the first record of the later recording comes
    // after a zero-valued record at each side of the gap, each as often as the running average
    // counts, so that the chart shows a break.
    const AverageSettings& avg = doc.Average();
    // With averaging off or at one point, n is 1 and expected is 2 + 3 + 2 = 7; index 0 and 1 then
    // hold b's 100 and 101, index 2 and 3 are zero, and index 4 is a's first value, 1.
    const std::size_t n = avg.enabled && avg.points > 1 ? static_cast<std::size_t>(avg.points) : 1;
    const std::size_t expected = 2 + 3 * n + 2;
    // The records are waited for before disconnecting, so the count is checked only after the
    // playback has delivered them.
    test_support::WaitUntil([&] { return view.Records().Count() >= expected; });
    doc.Disconnect(true);
    ASSERT_EQ(view.Records().Count(), expected);
    EXPECT_EQ(view.Records().At(0)->values[0], 100);
    EXPECT_EQ(view.Records().At(1)->values[0], 101);
    for (std::size_t i = 2; i < 2 + 2 * n; ++i) EXPECT_EQ(view.Records().At(i)->values[0], 0) << i;
    EXPECT_EQ(view.Records().At(2 + 2 * n)->values[0], 1);
    EXPECT_EQ(view.Records().At(expected - 1)->values[1], 3.5);
    const auto headers = view.Headers();
    ASSERT_GE(headers.size(), 2u);
    // Both headers reach the view, in the order of their recordings: B first, then A.
    EXPECT_EQ(headers.front().names[0].str(), "B");
    EXPECT_EQ(headers.back().names[0].str(), "A");
}

TEST_F(Combine, TheCommandLineCombinesAndReplacesOnlyWithForce) {
    const std::string d = dir_.File("cli.csv");
    // Runs the command-line program with combine, both inputs and the destination, followed by any
    // extra arguments.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"combine", dir_.File("a.csv"), dir_.File("b.csv"), d};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(HELMSCOPE_CLI, args);
    };
    const auto first = run({});
    EXPECT_EQ(first.status, 0) << first.err;
    // On success the program prints the destination path on its own line.
    EXPECT_EQ(first.out, d + "\n");
    EXPECT_EQ(ReadFileBytes(d), b_ + a_);

    WriteFileBytes(d, "old");
    // Without --force, an existing destination makes the program exit with status 1 and mention
    // the flag.
    const auto refused = run({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFileBytes(d), "old");

    const auto forced = run({"--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFileBytes(d), b_ + a_);

    const auto missing = RunProgram(HELMSCOPE_CLI, {"combine", dir_.File("a.csv"), dir_.File("none.csv"), d});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File " + dir_.File("none.csv") + " does not exist"), std::string::npos);
    // Too few arguments give status 2, apart from the status 1 given for a refused or failed
    // combine.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"combine", "x"}).status, 2);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST(CombineProbe, TheFirstRecordIsFoundWithoutHoldingAHugeLine) {
    // UTC makes the expected seconds independent of the machine's local zone.
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    struct Case {
        std::string text;
        std::optional<std::int64_t> time;
    } cases[] = {
        // A header line of 3 MB before the first record (read in bounded pieces, then skipped).
        {"#," + std::string(3 << 20, 'x') + "\r\n1/2/2024 00:00:05,1.0\r\n", 1704153605},
        // The last line without a line end.
        {"#,Stravik Job Data\r\n1/2/2024 00:00:07,1.0", 1704153607},
        // A "record" longer than any data line is no record.
        {"1" + std::string(100000, '0') + "\r\n1/2/2024 00:00:05,1.0\r\n", std::nullopt},
        {"#,only a header\r\n", std::nullopt},
        // CR-only line ends: the record after the header is found, not taken for header text.
        {"#,Stravik Job Data\r#,more\r1/2/2024 00:00:09,1.0\r", 1704153609},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir.File("probe.csv"), c.text);
        // FirstDataLineTime returns no value when the file holds no record it accepts.
        EXPECT_EQ(FirstDataLineTime(dir.File("probe.csv")), c.time) << c.text.substr(0, 40);
    }
}
