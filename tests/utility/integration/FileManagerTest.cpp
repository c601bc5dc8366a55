// The SD-card file manager against the simulator's configuration service (older logger: the
// service's own file commands) and a real FTP server playing a newer logger's card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "utility/LoggerFileManager.h"

namespace fs = std::filesystem;
using platform::MsgAnswer;
using platform::ScriptedUiHost;
using utility::FileOperation;
using utility::FileRequest;
using utility::LoggerFileManager;
using utility::RemoteFileEntry;

namespace {

// The dialog's side as a record of what it was told.
class RecordingView : public utility::IFileManagerView {
public:
    // Each state change becomes one string in events_, so a test can compare the whole sequence;
    // SetProgress and SetRemoteList only overwrite their latest value and add no event.
    void SetBusy(bool busy) override { Add(busy ? "busy" : "idle"); }
    void SetControlsEnabled(bool enabled) override { Add(enabled ? "enable" : "disable"); }
    void ShowProgress(long long range) override { Add("progress " + std::to_string(range)); }
    void SetProgress(long long position) override {
        std::lock_guard lock(m_);
        lastProgress_ = position;
    }
    void HideProgress() override { Add("hide"); }
    void SetRemoteList(const std::vector<RemoteFileEntry>& entries) override {
        std::lock_guard lock(m_);
        list_ = entries;
    }
    void OpenFile(const std::string& path) override { Add("open " + path); }

    // Each accessor copies under the lock, because in the worker test the view may be written from
    // the worker while the test thread reads it.
    std::vector<std::string> Events() {
        std::lock_guard lock(m_);
        return events_;
    }
    std::vector<RemoteFileEntry> List() {
        std::lock_guard lock(m_);
        return list_;
    }
    long long LastProgress() {
        std::lock_guard lock(m_);
        return lastProgress_;
    }

private:
    void Add(const std::string& e) {
        std::lock_guard lock(m_);
        events_.push_back(e);
    }
    std::mutex m_;
    std::vector<std::string> events_;
    std::vector<RemoteFileEntry> list_;
    // Stays -1 until the first SetProgress, so a test can tell "no progress reported" from a
    // progress of zero.
    long long lastProgress_ = -1;
};

// Returns n bytes from the formula plus a fixed 17-byte tail, so BinaryJob(70000).size() is 70017;
// the & 0xFF keeps every value within one byte.
std::string BinaryJob(std::size_t n) {
    // Every byte value, CR LF pairs and lone LFs: an ASCII-mode transfer would change them.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    s += "line\r\nlone\n\r\x1a end";
    return s;
}

FileRequest Request(FileOperation op, const std::string& folder = {}) {
    FileRequest r;
    r.operation = op;
    r.address = "127.0.0.1";
    r.localFolder = folder;
    return r;
}

// Texts of the Show entries only; questions are read separately through Kind::Ask.
std::vector<std::string> Shown(const ScriptedUiHost& ui) {
    return ui.Texts(ScriptedUiHost::Entry::Kind::Show);
}

// Each test gets a fresh temporary folder with an existing "local" subfolder as download target;
// dir is declared first so local can be built from it.
class FileManager : public ::testing::Test {
protected:
    TempDir dir;
    std::string local = dir.File("local");
    RecordingView view;
    void SetUp() override { fs::create_directories(local); }
};

TEST_F(FileManager, OlderLoggerListsDownloadsByteExactAndErasesOnlyAfterYes) {
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    const std::string job = BinaryJob(70000);
    WriteFileBytes(sim.FilesDir() + "/JOB0001.CSV", job);
    WriteFileBytes(sim.FilesDir() + "/JOB0001.TDG", "tdg");
    ScriptedUiHost ui(MsgAnswer::No);
    // The first endpoint value is the simulator's port; the host's default answer is No.
    LoggerFileManager m(ui, view, {sim.Port(), "", 21, 15});

    ASSERT_TRUE(m.Run(Request(FileOperation::ListDirectory))) << ::testing::PrintToString(Shown(ui));
    EXPECT_EQ(m.ControllerKind(), LoggerFileManager::kOlder);
    const auto list = view.List();
    ASSERT_EQ(list.size(), 2u);
    // The older logger's line carries the full 70017 bytes and no KB figure, unlike the newer
    // logger's "KB / bytes" form further down.
    EXPECT_EQ(list[0].text, "JOB0001.CSV\t" + std::to_string(job.size()) + " bytes");
    EXPECT_EQ(list[1].text, "JOB0001.TDG\t3 bytes");
    // Listing holds every control until it is done.
    EXPECT_EQ(view.Events(), (std::vector<std::string>{"busy", "disable", "enable", "idle"}));

    // GetFile takes the list entry exactly as the listing returned it, plus the local folder as
    // target.
    FileRequest get = Request(FileOperation::GetFile, local);
    get.hasSelection = true;
    get.selection = list[0];
    ASSERT_TRUE(m.Run(get)) << ::testing::PrintToString(Shown(ui));
    EXPECT_EQ(ReadFileBytes(local + "/JOB0001.CSV"), job);
    EXPECT_EQ(Shown(ui).back(), "File has been downloaded to " + local + "/JOB0001.CSV");

    // No to the question: nothing reaches the logger.
    EXPECT_FALSE(m.Run(Request(FileOperation::EraseSd)));
    // No "K" text reached the simulator, so the No answer stopped the erase before its command was
    // sent.
    EXPECT_TRUE(sim.Texts({"K"}).empty());
    // A Yes for the next question; both erase questions are then recorded with the same text.
    ui.QueueAnswer(MsgAnswer::Yes);
    EXPECT_TRUE(m.Run(Request(FileOperation::EraseSd)));
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Ask),
              (std::vector<std::string>{"Are you sure you want to erase SD?",
                                        "Are you sure you want to erase SD?"}));
    EXPECT_EQ(Shown(ui).back(), "SD is being erased");
    // Waits until the simulator has recorded a command, then checks that exactly one "K" arrived
    // across both erase requests.
    EXPECT_EQ(sim.WaitForCommands(1).empty(), false);
    EXPECT_EQ(sim.Texts({"K"}).size(), 1u);
}

TEST_F(FileManager, OlderLoggerGetNeedsSelectionFolderAndWellFormedLine) {
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    // Each case gives one bad input and the single message it must produce; the manager must
    // refuse each with false.
    struct Case {
        bool selected;
        std::string line;
        std::string folder;
        std::string message;
    } cases[] = {
        {false, "", local, "No file selected"},
        {true, "JOB0001.CSV\t3 bytes", "", "Select local folder"},
        {true, "JOB0001.CSV", local, "File name is not in correct format"},
        // The logger's name would leave the chosen folder: refused, nothing written outside.
        {true, "../escape.csv\t3 bytes", local,
         "The file name \"../escape.csv\" is not a plain file name (it holds a folder, \"..\" or a control "
         "character); it was not downloaded"},
    };
    // A new host per case, so Shown holds only that case's message.
    for (const auto& c : cases) {
        ScriptedUiHost ui;
        LoggerFileManager m(ui, view, {sim.Port(), "", 21, 15});
        FileRequest r = Request(FileOperation::GetFile, c.folder);
        r.hasSelection = c.selected;
        r.selection.text = c.line;
        EXPECT_FALSE(m.Run(r));
        EXPECT_EQ(Shown(ui), std::vector<std::string>{c.message}) << c.line;
    }
    // local is dir/local, so "../escape.csv" joined to it would land at dir/escape.csv, the path
    // checked here.
    EXPECT_FALSE(fs::exists(dir.File("escape.csv")));
}

TEST_F(FileManager, ClockAndConnectionTestShowTheLoggersAnswer) {
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    ScriptedUiHost ui;
    LoggerFileManager m(ui, view, {sim.Port(), "", 21, 15});
    ASSERT_TRUE(m.Run(Request(FileOperation::SetClock)));
    // The message is a fixed prefix followed by the time that was set, so only the prefix is
    // compared.
    EXPECT_EQ(Shown(ui).back().rfind("Clock set to ", 0), 0u) << Shown(ui).back();
    // Exactly one "6" command must have reached the simulator.
    ASSERT_EQ(sim.Texts({"6"}).size(), 1u);
    ASSERT_TRUE(m.Run(Request(FileOperation::TestConnection)));
    EXPECT_EQ(Shown(ui).back(), "Host response received");
}

// RefusingPort stands in for both the service and the FTP port, so whichever the manager contacts,
// nothing accepts.
TEST_F(FileManager, RefusedConnectionIsReportedForEveryOperation) {
    RefusingPort refusing;
    struct Case {
        FileOperation op;
        std::string message;
        std::string caption;
    } cases[] = {
        {FileOperation::ListDirectory, "Could not connect to Stravik. Error: ", "Stravik Connect"},
        {FileOperation::SetClock, "Connection to host failed", "Stravik Configuration"},
        {FileOperation::EraseSd, "Connection to host failed", "Stravik Configuration"},
        {FileOperation::TestConnection, "Connection to host failed", "Stravik Configuration"},
    };
    for (const auto& c : cases) {
        // Yes lets EraseSd pass its question and actually try to connect.
        ScriptedUiHost ui(MsgAnswer::Yes);
        LoggerFileManager m(ui, view, {refusing.Port(), "", refusing.Port(), 5});
        EXPECT_FALSE(m.Run(Request(c.op)));
        const auto entries = ui.Entries();
        ASSERT_FALSE(entries.empty());
        // Only the prefix is compared, because ListDirectory appends the error text after "Error:
        // ".
        EXPECT_EQ(entries.back().text.rfind(c.message, 0), 0u) << entries.back().text;
        EXPECT_EQ(entries.back().caption, c.caption);
        // A failed connection leaves the controller kind unprobed.
        EXPECT_EQ(m.ControllerKind(), LoggerFileManager::kNotProbed);
    }
}

// Runs an FTP server whose root is card and a simulator as a newer logger; without a working FTP
// server the test is skipped with the server's reason.
class FtpFileManager : public FileManager {
protected:
    void SetUp() override {
        FileManager::SetUp();
        fs::create_directories(card);
        ftp = std::make_unique<FtpServer>(card);
        // GTEST_SKIP in SetUp skips the test body too, and sim then stays null.
        if (ftp->Port() <= 0) GTEST_SKIP() << ftp->SkipReason();
        sim = std::make_unique<ConfigSim>(dir.File("sim"), std::vector<std::string>{"--controller", "newer"});
        ASSERT_GT(sim->Port(), 0);
    }
    // Points the manager at both peers: the simulator's port, then the FTP server's host and port
    // on loopback.
    utility::FileManagerEndpoint Endpoint() const { return {sim->Port(), "127.0.0.1", ftp->Port(), 15}; }
    std::string card = dir.File("ftp-card");
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<ConfigSim> sim;
};

TEST_F(FtpFileManager, ListsWithSizesDownloadsAndAsksBeforeOverwriting) {
    const std::string job = BinaryJob(5000);
    WriteFileBytes(card + "/JOB0002.CSV", job);
    WriteFileBytes(card + "/name with blanks.tdg", "x");
    fs::create_directories(card + "/folder");
    ScriptedUiHost ui(MsgAnswer::Yes);
    LoggerFileManager m(ui, view, Endpoint());
    ASSERT_TRUE(m.Run(Request(FileOperation::ListDirectory))) << ::testing::PrintToString(Shown(ui));
    EXPECT_EQ(m.ControllerKind(), LoggerFileManager::kNewer);
    auto list = view.List();
    // The test does not rely on the server's listing order, so entries are sorted by text before
    // indexing; the folder is left out of the list.
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.text < b.text; });
    ASSERT_EQ(list.size(), 2u);
    // 5017 bytes give 4 KB: the KB figure is the byte count divided by 1024 and rounded down, as
    // the 1-byte file's 0 KB also shows.
    EXPECT_EQ(list[0].text, "JOB0002.CSV\t4 KB / " + std::to_string(job.size()) + " bytes");
    EXPECT_EQ(list[0].size, static_cast<long long>(job.size()));
    EXPECT_EQ(list[1].text, "name with blanks.tdg\t0 KB / 1 bytes");

    for (const auto& entry : list) {
        FileRequest get = Request(FileOperation::GetFile, local);
        get.hasSelection = true;
        get.selection = entry;
        // With Yes as default, each download is followed by the offer to view it, which leads to
        // an "open" event.
        ASSERT_TRUE(m.Run(get)) << ::testing::PrintToString(Shown(ui));
    }
    EXPECT_EQ(ReadFileBytes(local + "/JOB0002.CSV"), job);
    EXPECT_EQ(ReadFileBytes(local + "/name with blanks.tdg"), "x");
    EXPECT_EQ(view.LastProgress(), 0);  // kilobytes of the last file
    const auto asks = ui.Texts(ScriptedUiHost::Entry::Kind::Ask);
    EXPECT_EQ(asks.front(), "File has been saved to: " + local + "/JOB0002.CSV. Would you like to view it?");
    const auto events = view.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "open " + local + "/JOB0002.CSV"), events.end());

    // An existing local file: No keeps it as it is.
    WriteFileBytes(local + "/JOB0002.CSV", "mine");
    // No to the overwrite question: Run returns false and the local file keeps its four bytes.
    ui.QueueAnswer(MsgAnswer::No);
    FileRequest again = Request(FileOperation::GetFile, local);
    again.hasSelection = true;
    again.selection = list[0];
    EXPECT_FALSE(m.Run(again));
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Ask).back(),
              "A file with this name already exists. Do you want to override the file?");
    EXPECT_EQ(ReadFileBytes(local + "/JOB0002.CSV"), "mine");
}

TEST_F(FtpFileManager, UploadsBinaryAndAnEmptyCardListsNothing) {
    ScriptedUiHost ui(MsgAnswer::Yes);
    LoggerFileManager m(ui, view, Endpoint());
    ASSERT_TRUE(m.Run(Request(FileOperation::ListDirectory))) << ::testing::PrintToString(Shown(ui));
    // An empty card gives an empty list and no message at all.
    EXPECT_TRUE(view.List().empty());
    EXPECT_TRUE(Shown(ui).empty());

    const std::string job = BinaryJob(100000);
    WriteFileBytes(local + "/UP.CSV", job);
    // PutFile needs no local folder, only putPath; the card keeps the local file's name.
    FileRequest put = Request(FileOperation::PutFile);
    put.putPath = local + "/UP.CSV";
    ASSERT_TRUE(m.Run(put)) << ::testing::PrintToString(Shown(ui));
    EXPECT_EQ(ReadFileBytes(card + "/UP.CSV"), job);
    EXPECT_EQ(Shown(ui).back(), "File has been uploaded successfully.");
    // Upload progress ends at the byte count, 100017, not in KB as for downloads.
    EXPECT_EQ(view.LastProgress(), static_cast<long long>(job.size()));

    put.putPath = local + "/missing.csv";
    EXPECT_FALSE(m.Run(put));
    EXPECT_EQ(Shown(ui).back(), "File does not exist. Please choose another file");

    // Erase after Yes empties the card over FTP.
    EXPECT_TRUE(m.Run(Request(FileOperation::EraseSd)));
    EXPECT_TRUE(fs::is_empty(card));
}

TEST_F(FtpFileManager, ANewAddressIsProbedAgain) {
    ScriptedUiHost ui;
    LoggerFileManager m(ui, view, Endpoint());
    ASSERT_TRUE(m.Run(Request(FileOperation::ListDirectory)));
    EXPECT_EQ(m.ControllerKind(), LoggerFileManager::kNewer);
    FileRequest moved = Request(FileOperation::TestConnection);
    // The address gains a port, so it differs from the one probed: the kind goes back to
    // kNotProbed even though the request succeeds, and the next listing probes again.
    moved.address = "127.0.0.1:5001";
    ASSERT_TRUE(m.Run(moved));
    EXPECT_EQ(m.ControllerKind(), LoggerFileManager::kNotProbed);
    ASSERT_TRUE(m.Run(Request(FileOperation::ListDirectory)));
    EXPECT_EQ(m.ControllerKind(), LoggerFileManager::kNewer);
}

TEST_F(FtpFileManager, WorkerRunsRequestsAndClosesWithoutTheWindow) {
    WriteFileBytes(card + "/A.CSV", "abc");
    ScriptedUiHost ui;
    // The worker takes requests through Post, so the test has to poll for their outcome.
    utility::FileManagerWorker worker(ui, view, Endpoint());
    ASSERT_TRUE(worker.Post(Request(FileOperation::ListDirectory)));
    // Waits up to 30 s for both the worker to be idle and the list to be filled.
    test_support::WaitUntil([&] { return worker.Idle() && !view.List().empty(); }, std::chrono::seconds(30));
    ASSERT_EQ(view.List().size(), 1u);
    EXPECT_EQ(view.List()[0].text, "A.CSV\t0 KB / 3 bytes");
    worker.Close();
    // After Close, Post refuses new requests and returns false.
    EXPECT_FALSE(worker.Post(Request(FileOperation::ListDirectory)));
}

}  // namespace
