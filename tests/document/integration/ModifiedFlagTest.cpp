// The document's modified flag and the recent files: what changes the job sets the flag, saving
// the job file clears it and lists the file, opening a job file lists it unmodified, and a live
// job's first record (which writes the new job file on the driver's thread) does the same.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "PlaybackFixture.h"
#include "document/StoreView.h"
#include "link/FileDevice.h"
#include "support/Poll.h"

namespace fs = std::filesystem;

namespace {

struct FlagRecorder {
    std::mutex m;
    std::vector<bool> changes;
    void Add(bool modified) {
        std::lock_guard l(m);
        changes.push_back(modified);
    }
    std::vector<bool> Take() {
        std::lock_guard l(m);
        return std::exchange(changes, {});
    }
};

std::vector<std::string> Recent(PlaybackHome& home) {
    return home.app->RecentFiles()->Files();
}

}  // namespace

TEST(ModifiedFlag, SetByCommentsHeadersNamesAndJobInformationClearedBySaving) {
    PlaybackHome home;
    CTidemarkDoc doc(*home.app);
    FlagRecorder flags;
    doc.SetModifiedHandler([&](bool m) { flags.Add(m); });
    doc.OnNewDocument();
    EXPECT_FALSE(doc.IsModified());

    JobInformation info;
    info.client = "Acme";
    JobHeader header;
    CTidemarkDoc::SetDefaultColumns(header);
    header.names[0] = "Pressure";
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"user comment", [&] { doc.AddComment("Plug bumped"); }},
        {"device comment", [&] { doc.OnComment("Pumps off"); }},
        {"renamed column", [&] { doc.SetVariableName(2, "CirPressure"); }},
        {"job information", [&] { doc.SetJobInformation(info); }},
        {"changed header",
         [&] {
             JobHeader h = header;
             doc.OnHeader(&h);
         }},
    };
    const std::string base = home.dir.File("home/job");
    doc.JobFiles().SetBasePath(base);
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_TRUE(doc.IsModified()) << what;
        ASSERT_TRUE(doc.OnSaveDocument()) << what;
        EXPECT_FALSE(doc.IsModified()) << what;
        EXPECT_EQ(flags.Take(), (std::vector<bool>{true, false})) << what;
    }
    EXPECT_EQ(doc.JobInfo().client, "Acme");
    EXPECT_EQ(Recent(home), std::vector<std::string>{base + ".tdg"});

    // The same header again and the relay's own comments change nothing.
    JobHeader same = header;
    doc.OnHeader(&same);
    doc.OnComment("from the relay/R");
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(flags.Take().empty());

    // Opening a job file: not modified, and the file is the latest recent one.
    doc.AddComment("before opening");
    WriteFileBytes(home.dir.File("home/other.tdg"), "");
    ASSERT_TRUE(doc.OnOpenDocument(home.dir.File("home/other.tdg")));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(Recent(home), (std::vector<std::string>{home.dir.File("home/other.tdg"), base + ".tdg"}));
    doc.AddComment("after opening");
    doc.OnNewDocument();
    EXPECT_FALSE(doc.IsModified()) << "a new document starts unmodified";
}

TEST(ModifiedFlag, ALiveJobsNewJobFileIsSavedOnTheDriversThreadAndListed) {
    PlaybackHome home;
    CTidemarkDoc doc(*home.app);
    FlagRecorder flags;
    doc.SetModifiedHandler([&](bool m) { flags.Add(m); });
    doc.OnNewDocument();
    CStoreView view;
    doc.SetView(&view);
    const std::string source = home.dir.File("source.csv");
    WriteFileBytes(source, CsvHeader() + CsvRecords(0, 3, 1));
    auto device = std::make_unique<CFileDevice>(FileOptions(source, CTidemarkDoc::kPlaybackRate));
    device->SetCsvMode(true);
    // Replayed through the live path: the first record starts the job's files.
    ASSERT_TRUE(doc.ConnectDevice(std::move(device), CTidemarkDoc::kLoggerMode));
    test_support::WaitUntil([&] { return view.Records().Count() >= 3; });
    ASSERT_EQ(view.Records().Count(), 3u);
    const std::string jobFile = doc.JobFiles().JobFilePath();
    ASSERT_FALSE(jobFile.empty());
    EXPECT_TRUE(fs::exists(jobFile));
    EXPECT_EQ(Recent(home), std::vector<std::string>{jobFile});
    // The header set the flag, writing the new job file cleared it.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(flags.Take(), (std::vector<bool>{true, false}));
    doc.Disconnect(true);
}
