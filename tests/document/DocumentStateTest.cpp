// The document's own state without a source: statistics, default columns, the configuration it
// reads at each new document, opening a job file, playback and the Data Options settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/AppCore.h"
#include "app/AppTestSupport.h"
#include "document/CommentTime.h"
#include "document/DataOptions.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "link/FileDevice.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

// A fresh application rooted in a temporary folder: the configuration text is written as
// home/Helmscope.config before the AppCore is made, so it is in place when Start runs, and the
// scripted UI is built with Yes as its answer. ui is declared before app because AppCore is given
// a reference to it; members are destroyed in reverse, so app goes first and the folder last.
struct Home {
    TempDir dir;
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    std::unique_ptr<AppCore> app;
    explicit Home(const std::string& config = LoopbackDefaultConfig()) {
        const std::string home = dir.File("home");
        std::filesystem::create_directories(home);
        WriteFileBytes(home + "/Helmscope.config", config);
        InstallRoots roots;
        roots.programFolder = dir.File("bin");
        roots.homeOverride = home;
        app = std::make_unique<AppCore>(ui, roots);
        app->Start();
    }
};

// Builds a record whose count is the number of values given, so a short list leaves the later
// columns outside count.
Data Record(std::int64_t time, std::vector<double> values) {
    Data d;
    d.time = time;
    d.count = static_cast<int>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) d.values[i] = values[i];
    return d;
}

}  // namespace

TEST(DocStatistics, ExtremesKeepTheWholeRecordTheyOccurredIn) {
    DocStatistics s;
    EXPECT_EQ(s.max[1], DocStatistics::kStartMax);
    EXPECT_EQ(s.min[1], DocStatistics::kStartMin);
    // Column 0 of the statistics is the record time and column k the k-th value, so for the first
    // value a, b, c give 5, 2, 7: max 7 in c, min 2 in b, whose time 101 is entries[0] of its
    // saved record. Initialise(a) followed by Add(a) still yields sum[1] = 5 + 2 + 7 = 14, so a is
    // counted once. For the second value b holds the maximum 9, and entries[1] of that saved
    // record is b's first value, 2.
    const Data a = Record(100, {5, 1, 0}), b = Record(101, {2, 9, 3}), c = Record(102, {7, 4});
    s.Initialise(a);
    for (const Data& d : {a, b, c}) s.Add(d);
    EXPECT_EQ(s.max[1], 7);
    EXPECT_EQ(s.maxRecord[1], DocStatistics::Take(c));
    EXPECT_EQ(s.min[1], 2);
    EXPECT_EQ(s.minRecord[1].entries[0], 101) << "the time of the record with the minimum";
    EXPECT_EQ(s.maxRecord[2].entries[1], 2) << "the other values of that record";
    EXPECT_EQ(s.max[0], 102);
    EXPECT_EQ(s.sum[1], 14);
    EXPECT_EQ(s.sum[3], 3);
    EXPECT_EQ(s.max[3], 3) << "a column missing from a record is not counted as 0";
    // Only b has a non-zero third value: a has 0 and c has none.
    EXPECT_EQ(s.nonZeroThird, 1);
    EXPECT_EQ(s.last, DocStatistics::Take(c));
    // Reset clears the record count and puts the extremes back to their starting values, as max[0]
    // shows.
    s.Reset();
    EXPECT_EQ(s.records, 0);
    EXPECT_EQ(s.max[0], DocStatistics::kStartMax);
}

// SetDefaultColumns gives sixteen variables named from one, so index 15 is "Var 16"; from index 16
// on the name is the zero-based index, which makes indices 15 and 16 share a name.
TEST(Document, DefaultColumnsOfANewDocument) {
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    EXPECT_EQ(h.varCount, 16);
    EXPECT_EQ(h.names[0].str(), "Var 1");
    EXPECT_EQ(h.names[15].str(), "Var 16");
    EXPECT_EQ(h.names[16].str(), "Var 16") << "columns 17 on carry their zero-based index";
    EXPECT_EQ(h.names[31].str(), "Var 31");
    EXPECT_EQ(h.units[0].str(), "ft");
    EXPECT_EQ(h.units[14].str(), "lbs");
    EXPECT_EQ(h.units[15].str(), "");
    EXPECT_EQ(h.variableList[15], 15);
}

TEST(Document, NewDocumentReadsItsSectionsInOrderWithDefaults) {
    // Each attribute shows a conversion or a default: yAxis min "01:30" becomes 5400 seconds,
    // track number 7 under a total of 2 is the invalid track reported below, a port of 0 and a
    // totalInRow of 0 fall back to the values checked below, and attributes left out, such as
    // depth, alternateChannel or printVertical, take their defaults.
    Home home(
        MakeConfig("<yAxis min=\"01:30\" max=\"02:00\" autoRange=\"0\" timeBased=\"1\" />"
                   "<tracks total=\"2\"><track number=\"7\" /></tracks>"
                   "<knownVariables><pressureVar name=\"WHP\" /></knownVariables>"
                   "<average enabled=\"0\" points=\"8\" />"
                   "<tcpServer ip=\"127.0.0.1\" port=\"9911\" password=\"pw\" />"
                   "<primaryHelmscope host=\"127.0.0.1\" port=\"9902\" password=\"v\" />"
                   "<primaryServer serialNo=\"BOX-1\" companyId=\"12\" port=\"0\" />"
                   "<digitalDisplays totalInRow=\"0\" />"
                   "<reportOptions jobType=\"3\" verticalPages=\"2\" printHorizontal=\"0\" />",
                   ""));
    CTidemarkDoc doc(*home.app);
    std::vector<std::string> order;
    using S = CTidemarkDoc::LaterSection;
    // Replaces the readers of four later sections with recorders of the section name and the
    // configuration version seen at call time, so both the reading order and the moment the
    // version changes show in order.
    for (auto [section, name] :
         {std::pair{S::kWitsConfiguration, "wits"}, std::pair{S::kAlarms, "alarms"},
          std::pair{S::kCustomVariables, "custom"}, std::pair{S::kModbusSerial, "modbus"}})
        doc.SetSectionReader(section, [&order, name = std::string(name)](const Config& c) {
            order.push_back(name + (c.Version() == 2 ? "@2" : "@1"));
        });
    ASSERT_TRUE(doc.OnNewDocument());

    EXPECT_EQ(order, (std::vector<std::string>{"wits@1", "alarms@2", "custom@2", "modbus@2"}))
        << "the version is stamped after the track settings";
    EXPECT_EQ(doc.YAxis().min, 5400);
    EXPECT_FALSE(doc.YAxis().autoRange);
    EXPECT_EQ(doc.TrackCount(), 2);
    EXPECT_EQ(doc.KnownVariables().pressure, "WHP");
    EXPECT_EQ(doc.KnownVariables().depth, "depth");
    EXPECT_FALSE(doc.Average().enabled);
    EXPECT_EQ(doc.ServerSettings().port, 9911);
    EXPECT_EQ(doc.ServerSettings().alternateChannel, 49321);
    EXPECT_EQ(doc.RemoteViewerOptions().port, 9902);
    EXPECT_EQ(doc.CloudRelayOptions().port, 5002);
    EXPECT_EQ(doc.CloudRelayOptions().boxName, "BOX-1");
    EXPECT_EQ(doc.CloudRelayOptions().companyId, 12);
    EXPECT_TRUE(doc.CloudRelayOptions().relay);
    EXPECT_EQ(doc.DigitalDisplaysInRow(), 3);
    EXPECT_EQ(doc.Reports().jobType, 3);
    EXPECT_FALSE(doc.Reports().printHorizontal);
    EXPECT_TRUE(doc.Reports().printVertical);
    EXPECT_EQ(doc.CurveSettings().size(), 16u) << "no plot variables: the sixteen defaults";
    EXPECT_EQ(home.app->Configuration().Version(), 2);
    // The invalid track was reported.
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 1u);
    // The title starts with the data folder path, yet that folder stays empty, so naming the
    // document writes nothing to disk.
    EXPECT_EQ(doc.Title().substr(0, home.app->DataFolder().size()), home.app->DataFolder());
    EXPECT_TRUE(std::filesystem::is_empty(home.app->DataFolder())) << "the title creates no file";
}

TEST(Document, OpeningAJobFileOffersItsDataFileForPlayback) {
    Home home;
    // The job file and its data file share this base name and differ only in extension, which is
    // how the data file is found beside it.
    const std::string base = home.app->DataFolder() + "/01022026";
    JobInformation info;
    info.client = "Acme";
    MarkerLists markers;
    markers.times[2] = {100, 200};
    WriteFileBytes(base + ".tdg", EncodeJobArchive(info, markers));

    CTidemarkDoc doc(*home.app);
    doc.OnNewDocument();
    ASSERT_TRUE(doc.OnOpenDocument(base + ".tdg"));
    EXPECT_EQ(doc.JobInfo().client, "Acme");
    EXPECT_EQ(doc.Markers().times[2], (std::vector<std::int64_t>{100, 200}));
    // With no .csv beside the job file there is neither a question nor a pending playback.
    EXPECT_FALSE(doc.TakePendingPlayback()) << "no data file beside it";
    EXPECT_TRUE(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Ask).empty());

    // With its data file: the question, and Yes marks it for playback.
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 2;
    // The data file starts with the header FormatCsvHeader writes, then holds two records with a
    // "##" comment line between them.
    std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
    csv += "01/02/26,10:00:00,1.5,2.5\r\n##,a comment\r\n01/02/26,10:00:01,3.5,4.5\r\n";
    WriteFileBytes(base + ".csv", csv);
    ASSERT_TRUE(doc.OnOpenDocument(base + ".tdg"));
    const auto asked = home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Ask);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Do you want to play back the data file " + base + ".csv?");
    // TakePendingPlayback hands over the path of the data file that the Yes answer marked.
    const auto pending = doc.TakePendingPlayback();
    ASSERT_TRUE(pending);

    // Playback delivers the file's records and writes no files.
    CStoreView view;
    doc.SetView(&view);
    // Records arrive after PlayBack returns, so the test polls the view for two of them and stops
    // with Disconnect(true) before counting; the "##" line arrives as a comment, not as a third
    // record.
    ASSERT_TRUE(doc.PlayBack(*pending));
    EXPECT_TRUE(doc.IsPlayback());
    test_support::WaitUntil([&] { return view.Records().Count() >= 2; });
    doc.Disconnect(true);
    ASSERT_EQ(view.Records().Count(), 2u);
    EXPECT_EQ(view.Records().At(1)->values[1], 4.5);
    // The data file's comma after "##" is not part of the comment.
    EXPECT_EQ(view.Comments(), std::vector<std::string>{"a comment"});
    // The folder holds only the two files written above, so playback created nothing there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.app->DataFolder()), {}), 2)
        << "only the job file and its data file";

    // A damaged job file is reported and not taken.
    WriteFileBytes(base + ".tdg", "garbage");
    // A damaged archive makes the open fail and shows one message, the first Show entry of this
    // test.
    EXPECT_FALSE(doc.OnOpenDocument(base + ".tdg"));
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 1u);
}

TEST(Document, OpeningAJobFileWithoutMarkersDropsThePreviousJobsMarkers) {
    Home home;
    const std::string folder = home.app->DataFolder();
    MarkerLists markers;
    markers.times[2] = {100, 200};
    WriteFileBytes(folder + "/01022026.tdg", EncodeJobArchive({}, markers));
    // A file of an older program (no marker section) and a job file that was never filled.
    WriteFileBytes(folder + "/01032026.tdg", EncodeJobArchive({}, {}, 2));
    // An empty job file must still open, as the ASSERT below requires for both files.
    WriteFileBytes(folder + "/01042026.tdg", "");

    CTidemarkDoc doc(*home.app);
    doc.OnNewDocument();
    // Each pass first opens the job file with markers so list 2 holds two times, then opens a file
    // without markers, which must leave every marker list empty rather than keep the earlier
    // job's.
    for (const char* other : {"/01032026.tdg", "/01042026.tdg"}) {
        ASSERT_TRUE(doc.OnOpenDocument(folder + "/01022026.tdg"));
        ASSERT_EQ(doc.Markers().times[2].size(), 2u);
        ASSERT_TRUE(doc.OnOpenDocument(folder + other)) << other;
        EXPECT_EQ(doc.Markers(), MarkerLists{}) << other;
    }
}

TEST(Document, PlaybackOfAWindowsDataFileKeepsCommentTimesAndText) {
    // UTC for the process, so the comment stamp and the record times are read in the same zone and
    // differ only by the seconds in the text.
    setenv("TZ", "UTC", 1);
    tzset();
    Home home;
    // As the Windows program writes it: the unit and the comment in its code page ("\xB0" is °).
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Temperature";
    h.units[1] =
        "\xB0"
        "F";
    std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
    // The comment line is "##," followed by a stamp with a blank between date and time, two
    // seconds after the first record at 10:11:10.
    csv +=
        "03/15/24,10:11:10,1.5,2.5\r\n"
        "##,03/15/24 10:11:12,Temp 50\xB0"
        "F\r\n"
        "03/15/24,10:11:13,3.5,4.5\r\n";
    const std::string path = home.dir.File("windows.csv");
    WriteFileBytes(path, csv);

    CTidemarkDoc doc(*home.app);
    doc.OnNewDocument();
    CStoreView view;
    doc.SetView(&view);
    ASSERT_TRUE(doc.PlayBack(path));
    test_support::WaitUntil([&] { return view.Records().Count() >= 2 && !view.Comments().empty(); });
    // The driver's CSV mode is taken before Disconnect, while playback is still open, and is then
    // used to read the stamp as the view does.
    const bool csvMode = doc.CsvMode();
    doc.Disconnect(true);
    EXPECT_TRUE(csvMode);
    ASSERT_EQ(view.Comments().size(), 1u);
    // The view places a comment by its own time stamp, read in the driver's mode.
    const auto stamped = ParseCommentTime(view.Comments()[0], csvMode);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(stamped->tm.mday, 15);
    EXPECT_EQ(stamped->tm.hour, 10);
    EXPECT_EQ(stamped->tm.min, 11);
    EXPECT_EQ(stamped->tm.sec, 12);
    EXPECT_EQ(stamped->time, view.Records().At(0)->time + 2);
    // The single code-page byte comes back as its two-byte UTF-8 form, both in the comment text
    // and in the unit of the last header the view received.
    EXPECT_EQ(stamped->text,
              "Temp 50\xC2\xB0"
              "F");
    ASSERT_FALSE(view.Headers().empty());
    EXPECT_EQ(view.Headers().back().units[1].str(),
              "\xC2\xB0"
              "F");
}

TEST(Document, FailedConnectionsAreReportedAndLeaveTheDocumentIdle) {
    Home home;
    CTidemarkDoc doc(*home.app);
    doc.OnNewDocument();
    // A missing file fails to play, leaves the document unconnected and shows one message box.
    EXPECT_FALSE(doc.PlayBack(home.dir.File("missing.csv")));
    EXPECT_FALSE(doc.IsConnected());
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 1u);

    // Unattended: the status bar instead of a message box.
    doc.SetQuiet(true);
    // In quiet mode the same failure adds one status-bar text and no second message box.
    EXPECT_FALSE(doc.PlayBack(home.dir.File("missing.csv")));
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 1u);
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Status).size(), 1u);

    // A driver factory that cannot make a driver.
    doc.SetQuiet(false);
    WriteFileBytes(home.dir.File("x.txt"), "");
    // The factory's null driver makes ConnectDevice fail although the file device itself was made,
    // and the generic connection text is shown.
    EXPECT_FALSE(doc.ConnectDevice(std::make_unique<CFileDevice>(FileOptions(home.dir.File("x.txt"), 60)), 0,
                                   [](IDataHandler*, std::unique_ptr<CDevice>) { return nullptr; }));
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).back(),
              "Could not connect to remote device");
}

TEST(Document, ErrorsFromTheDriverGoToStatusBarAndView) {
    Home home;
    CTidemarkDoc doc(*home.app);
    // Both errors reach the status list although only the second call is quiet; an empty error
    // text is replaced by a generic sentence, while a non-empty one follows the fixed lead-in
    // after a blank line.
    doc.OnError("");
    doc.SetQuiet(true);
    doc.OnError("Broken pipe");
    const auto status = home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Status);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0], "An unspecified error occurred while downloading from the device.");
    EXPECT_EQ(status[1], "The following error occurred while downloading from the device:\n\nBroken pipe");
    // The two errors post three messages in total, in this order; ResetGraphSettings then posts a
    // request to reload the curve settings.
    EXPECT_EQ(home.ui.Posted(),
              (std::vector<int>{msg::kCmdStopRecording, msg::kErrorText, msg::kCmdStopRecording}));
    doc.ResetGraphSettings();
    EXPECT_EQ(home.ui.Posted().back(), msg::kReloadCurveSettings);
}

TEST(DataOptions, OkChecksThenStoresEverySetting) {
    Home home;
    CTidemarkDoc doc(*home.app);
    doc.OnNewDocument();
    // The view records each update hint, the loader counts wellbore reads and the relay keeps each
    // before/after settings pair, so the test sees exactly what storing the options touched.
    struct HintView : CStoreView {
        std::vector<int> hints;
        void OnUpdate(int hint) override { hints.push_back(hint); }
    } view;
    doc.SetView(&view);
    int wellboreReads = 0;
    doc.SetWellboreLoader([&] { ++wellboreReads; });
    struct Server : IDataServerRelay {
        bool IsRunning() const override { return true; }
        void RelayHeader(const JobHeader&) override {}
        void RelayRecord(const Data&) override {}
        void RelayComment(const std::string&) override {}
        void ApplySettings(const DataServerSettings& before, const DataServerSettings& now) override {
            changes.emplace_back(before, now);
        }
        std::vector<std::pair<DataServerSettings, DataServerSettings>> changes;
    } server;
    doc.SetDataServer(0, &server);

    // Values before any change: download into the data folder, logger time for file names, server
    // bound to "ALL".
    const DataOptionsValues before = LoadDataOptions(*home.app, doc);
    EXPECT_EQ(before.downloadDir, home.app->DataFolder());
    EXPECT_TRUE(before.useLoggerTimeForFileNames);
    EXPECT_EQ(before.server.ip, "ALL");

    DataOptionsValues v = before;
    // A missing wellbore file fails validation; once it exists, a download directory under a
    // regular file fails too, with a message starting with the given prefix (rfind at position 0
    // is a prefix test).
    v.wellboreFile = home.dir.File("no-such-wellbore.txt");
    EXPECT_FALSE(ValidateDataOptions(v, home.ui));
    WriteFileBytes(home.dir.File("wb.txt"), "0 collar\n");
    v.wellboreFile = home.dir.File("wb.txt");
    WriteFileBytes(home.dir.File("a-file"), "");
    v.downloadDir = home.dir.File("a-file") + "/sub";
    EXPECT_FALSE(ValidateDataOptions(v, home.ui));
    const auto shown = home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].rfind("Error setting the download directory:\r\n", 0), 0u);

    std::filesystem::create_directories(home.dir.File("jobs"));
    v.downloadDir = home.dir.File("jobs");
    v.useLoggerTimeForFileNames = false;
    v.autoConnect = true;
    v.server = {"127.0.0.1", 9950, 49321, "secret"};
    ASSERT_TRUE(ValidateDataOptions(v, home.ui));
    // Validating a usable directory writes a probe file there and removes it, so the new folder is
    // still empty afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(v.downloadDir)) << "the probe file is removed";
    StoreDataOptions(*home.app, doc, before, v);

    EXPECT_EQ(home.app->DataFolder(), v.downloadDir);
    EXPECT_EQ(doc.JobFiles().DataFolder(), v.downloadDir);
    // Turning logger time off turns PC time for file names on; both names read the same setting
    // from opposite sides.
    EXPECT_TRUE(doc.UsePcTimeForFileNames());
    EXPECT_EQ(doc.WellboreFile(), v.wellboreFile);
    // The new wellbore file is read once, one server-settings hint reaches the view and the relay
    // gets exactly one change, from the old "ALL" address to the new settings.
    EXPECT_EQ(wellboreReads, 1);
    EXPECT_EQ(view.hints, std::vector<int>{IDocumentView::kHintServerSettings});
    ASSERT_EQ(server.changes.size(), 1u);
    EXPECT_EQ(server.changes[0].first.ip, "ALL");
    EXPECT_EQ(server.changes[0].second, v.server);

    // Everything went to the file: a second program start reads it back.
    Config reread(home.ui);
    ASSERT_TRUE(reread.LoadConfig(home.app->Configuration().Path()));
    EXPECT_EQ(std::string(reread.FindAttribute("stravikDevice", "downloadDir").value()), v.downloadDir);
    EXPECT_EQ(std::string(reread.FindAttribute("stravikDevice", "autoConnect").value()), "1");
    EXPECT_EQ(std::string(reread.FindAttribute("stravikDevice", "ip").value()), "127.0.0.1");
    EXPECT_EQ(std::string(reread.FindAttribute("wellborePlot", "fileName").value()), v.wellboreFile);
    EXPECT_TRUE(ReadUsePcTimeForCsvFileName(reread));
    // The file holds exactly one miscSettings element, and the overlay element is present as well.
    EXPECT_EQ(reread.FindAll("miscSettings").size(), 1u);
    EXPECT_EQ(ReadDataServerSettings(reread), v.server);
    EXPECT_TRUE(reread.Find("overlay"));

    // The program's own copies follow, so a later write of stravikDevice keeps the new flags.
    EXPECT_TRUE(home.app->AutoConnect());
    EXPECT_TRUE(home.app->UsePcTimeForCsvFileName());
    EXPECT_EQ(home.app->WellboreFile(), v.wellboreFile);
    // WriteStravikDevice rewrites that element from the application's own values, so autoConnect
    // still reads "1" only because AppCore took the new flag when the options were stored.
    ASSERT_TRUE(home.app->SetLastDataSource(0));
    ASSERT_TRUE(home.app->WriteStravikDevice());
    Config rewritten(home.ui);
    ASSERT_TRUE(rewritten.LoadConfig(home.app->Configuration().Path()));
    EXPECT_EQ(std::string(rewritten.FindAttribute("stravikDevice", "autoConnect").value()), "1");

    // Confirming again with the same wellbore file does not read it again.
    StoreDataOptions(*home.app, doc, LoadDataOptions(*home.app, doc), LoadDataOptions(*home.app, doc));
    EXPECT_EQ(wellboreReads, 1);
    EXPECT_EQ(server.changes.size(), 1u) << "unchanged server settings leave the server alone";
    // "ALL" is the first local address choice, the same as the default server address seen above.
    EXPECT_EQ(LocalAddressChoices().front(), "ALL");
}
