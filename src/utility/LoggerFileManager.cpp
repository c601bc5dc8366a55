/*
 * Runs the SD-card file operations for one logger, and the thread that hosts them. Run takes each
 * request through the same steps: choose the request's FTP port, mark the view busy, resolve the
 * address once per address text, then dispatch. Listing and downloading first probe the controller
 * once per address, and the kind picks FTP or the configuration service's own file commands.
 * FileManagerWorker builds a LoggerFileManager on its own thread over a Shared object that is both
 * its user host and its view. Every call therefore passes a gate, which Close empties before
 * stopping the thread.
 */
#include "utility/LoggerFileManager.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "utility/LoggerFtp.h"

namespace utility {

namespace {

constexpr const char* kConfigCaption = "Stravik Configuration";
constexpr const char* kGetCaption = "Get File";

// True for any entry stat can reach, not only regular files.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

LoggerFileManager::LoggerFileManager(platform::IUiHost& ui, IFileManagerView& view,
                                     FileManagerEndpoint endpoint)
    : ui_(ui), view_(view), endpoint_(std::move(endpoint)), ftpPort_(endpoint_.ftpPort) {
    utility_.SetPort(endpoint_.utilityPort);
    utility_.SetTimeout(endpoint_.timeoutSeconds, 0);
    utility_.SetFtpServer(endpoint_.ftpHost, endpoint_.ftpPort);
    utility_.SetCancelFd(endpoint_.cancelFd);
}

std::string LoggerFileManager::HostOfAddress(const std::string& address) {
    std::string host = address;
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
    std::size_t start = host.find_first_not_of(" \t");
    host = start == std::string::npos ? std::string() : host.substr(start);
    // One colon: a port follows (the live link's, not the configuration service's).
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) host.erase(colon);
    return host;
}

// Kilobytes are whole numbers: 1500 bytes gives "1 KB / 1500 bytes". Any negative size is treated
// as unknown.
std::string LoggerFileManager::FtpLine(const std::string& name, long long size) {
    if (size < 0) return name + "\tsize not known";
    return name + "\t" + std::to_string(size / 1024) + " KB / " + std::to_string(size) + " bytes";
}

// Trace: "a b c" has its last blank at 3 and the one before at 1, giving "a\tb c". A line with
// only one blank, or whose last blank is at 0, is returned unchanged.
std::string LoggerFileManager::OlderLine(const std::string& line) {
    const std::size_t last = line.rfind(' ');
    if (last == std::string::npos || last == 0) return line;
    const std::size_t second = line.rfind(' ', last - 1);
    if (second == std::string::npos) return line;
    std::string out = line;
    out[second] = '\t';
    return out;
}

// Only -1 to -5 have texts. Zero, positive and other codes give "", and ShowResult then shows
// nothing.
std::string LoggerFileManager::ResultMessage(int code) {
    switch (code) {
        case -1:
            return "Socket error occurred while receiving data";
        case -2:
            return "Connection to host failed";
        case -3:
            return "Header not received from host";
        case -4:
            return "A timeout has occurred";
        case -5:
            return "File error has been received";
        default:
            return {};
    }
}

void LoggerFileManager::ShowResult(int code) {
    const std::string text = ResultMessage(code);
    if (!text.empty()) ui_.Show(text, platform::MsgIcon::Error, kConfigCaption);
}

void LoggerFileManager::ShowError(const std::string& text, const std::string& caption) {
    ui_.Show(text, platform::MsgIcon::Error, caption);
}

// An empty configured FTP host falls back to the utility's Address(), taken from the host this
// request resolved.
std::string LoggerFileManager::FtpHost() const {
    return endpoint_.ftpHost.empty() ? utility_.Address() : endpoint_.ftpHost;
}

// The host is resolved again when the address text changes or the last resolution failed, and a
// new text also clears the probed kind. A failure is shown on every call, since hostSet_ stays
// false.
bool LoggerFileManager::UseAddress(const std::string& address) {
    // Another logger may answer at a new address: its kind is probed again.
    if (address != address_ || !hostSet_) {
        address_ = address;
        kind_ = kNotProbed;
        hostSet_ = utility_.SetHost(HostOfAddress(address));
    }
    if (!hostSet_) {
        ShowError("Could not connect to Stravik. Error: " + utility_.GetError().message, "Stravik Connect");
        return false;
    }
    return true;
}

// Probes once per resolved address. A result of 1 means newer and any other non-negative result
// older. A negative result leaves kind_ unprobed, so the next request tries again.
bool LoggerFileManager::Probe() {
    if (kind_ != kNotProbed) return true;
    const int r = utility_.ProbeController();
    if (r < 0) {
        ShowError("Could not connect to Stravik. Error: " + utility_.GetError().message, "Stravik Connect");
        return false;
    }
    kind_ = r == 1 ? kNewer : kOlder;
    return true;
}

bool LoggerFileManager::Run(const FileRequest& r) {
    const bool lockControls = r.operation == FileOperation::GetFile ||
                              r.operation == FileOperation::ListDirectory ||
                              r.operation == FileOperation::PutFile;
    // A request's own FTP port wins over the endpoint's. It is set before every operation so a
    // port from an earlier request does not linger.
    ftpPort_ = r.ftpPort > 0 ? r.ftpPort : endpoint_.ftpPort;
    utility_.SetFtpServer(endpoint_.ftpHost, ftpPort_);
    // The busy mark and, for the three transfer operations, the disabled controls are undone after
    // the switch whatever the outcome, even when the address fails.
    view_.SetBusy(true);
    if (lockControls) view_.SetControlsEnabled(false);
    bool ok = false;
    if (UseAddress(r.address)) {
        switch (r.operation) {
            case FileOperation::GetFile:
                ok = GetFile(r);
                break;
            case FileOperation::ListDirectory:
                // Only listing and downloading probe. The clock, erase, test and upload go
                // straight to their service, and the upload always uses FTP.
                ok = Probe() && ListDirectory();
                break;
            case FileOperation::SetClock:
                ok = SetClock();
                break;
            case FileOperation::EraseSd:
                ok = EraseSd(r.confirmed);
                break;
            case FileOperation::TestConnection:
                ok = TestConnection();
                break;
            case FileOperation::PutFile:
                ok = PutFile(r);
                break;
        }
    }
    if (lockControls) view_.SetControlsEnabled(true);
    view_.SetBusy(false);
    return ok;
}

bool LoggerFileManager::ListDirectory() {
    std::vector<RemoteFileEntry> entries;
    // The list is cleared first, so a failed listing leaves it empty rather than showing the files
    // of an earlier logger.
    view_.SetRemoteList(entries);
    if (kind_ == kNewer) {
        LoggerFtpClient ftp(FtpHost(), ftpPort_, endpoint_.timeoutSeconds);
        ftp.SetCancelFd(endpoint_.cancelFd);
        std::vector<FtpFileEntry> files;
        bool connected = false;
        if (!ftp.ListFiles(files, connected)) {
            ShowError(ftp.Error().message);
            return false;
        }
        // A file whose size the card does not give is listed all the same.
        for (const auto& f : files) entries.push_back({FtpLine(f.name, f.size), f.size});
        view_.SetRemoteList(entries);
        return true;
    }
    std::vector<std::string> lines;
    const int r = utility_.ListFiles(lines);
    // The older service reports success with a code of 1 or more.
    if (r < 1) {
        ShowResult(r);
        return false;
    }
    // The "Done" line and blank lines are skipped; older lines carry no size, hence -1.
    for (const auto& line : lines)
        if (line != "Done" && !line.empty()) entries.push_back({OlderLine(line), -1});
    view_.SetRemoteList(entries);
    return true;
}

bool LoggerFileManager::GetFile(const FileRequest& r) {
    // The selection is checked before the probe, so a click without a selection touches no
    // network. The folder check comes after it because its wording depends on the kind.
    if (!r.hasSelection) {
        ui_.Show("No file selected", platform::MsgIcon::Error, kGetCaption);
        return false;
    }
    if (!Probe()) return false;
    if (r.localFolder.empty()) {
        ShowError(kind_ == kNewer ? "Select local folder please" : "Select local folder");
        return false;
    }
    return kind_ == kNewer ? GetOverFtp(r) : GetOverUtility(r);
}

namespace {

// The card's name is the line text up to the first tab, which FtpLine added. A text without a tab
// is taken whole.
std::string CardFileName(const FileRequest& r) {
    const std::string& line = r.selection.text;
    return line.substr(0, line.find('\t'));
}

}  // namespace

std::string LoggerFileManager::ExistingDownloadTarget(const FileRequest& r) {
    const std::string name = CardFileName(r);
    // A name that would leave the folder is refused by the client before anything is written.
    if (!r.hasSelection || r.localFolder.empty() || !IsPlainFileName(name)) return {};
    const std::string local = LocalFilePath(r.localFolder, name);
    return Exists(local) ? local : std::string();
}

bool LoggerFileManager::GetOverFtp(const FileRequest& r) {
    const std::string name = CardFileName(r);
    const std::string local = LocalFilePath(r.localFolder, name);
    // Under FileManagerWorker, Ask answers No to a Yes/No question. An existing file is therefore
    // kept unless the window set overwriteConfirmed.
    if (!r.overwriteConfirmed && !ExistingDownloadTarget(r).empty() &&
        ui_.Ask("A file with this name already exists. Do you want to override the file?",
                platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                kGetCaption) != platform::MsgAnswer::Yes)
        return false;
    // The range is in KB, and 0 when the size is unknown (-1). The byte counts from the transfer
    // are divided by 1024 to match.
    view_.ShowProgress(r.selection.size >= 0 ? r.selection.size / 1024 : 0);
    LoggerFtpClient ftp(FtpHost(), ftpPort_, endpoint_.timeoutSeconds);
    ftp.SetCancelFd(endpoint_.cancelFd);
    const int result =
        ftp.GetFile(name, r.localFolder, [&](long long bytes) { view_.SetProgress(bytes / 1024); });
    view_.HideProgress();
    // The FTP client reports success with 0.
    if (result != 0) {
        ShowError(ftp.Error().message);
        return false;
    }
    // Nobody waits for the answer: the operation is over, and a worker goes on to the next one.
    IFileManagerView* view = &view_;
    // The handler takes the view pointer and the path by value, not this, so the answer may arrive
    // after this manager is gone. Under the worker that pointer is the Shared gate, which drops
    // the call once the window has closed.
    ui_.AskLater(
        "File has been saved to: " + local + ". Would you like to view it?", platform::MsgButtons::YesNo,
        platform::MsgIcon::Question,
        [view, local](platform::MsgAnswer answer) {
            if (answer == platform::MsgAnswer::Yes) view->OpenFile(local);
        },
        "File Saved");
    return true;
}

bool LoggerFileManager::GetOverUtility(const FileRequest& r) {
    const std::string& line = r.selection.text;
    // OlderLine put a tab at the second-to-last blank, so the name ends at the first blank or tab.
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) {
        ui_.Show("File name is not in correct format", platform::MsgIcon::Error, kGetCaption);
        return false;
    }
    const std::string name = line.substr(0, blank);
    platform::ErrorRecord fileError;
    bool shown = false;
    // A kind of 0 opens the progress bar with the size in KB, and any other kind moves it. shown
    // records whether the bar opened, so HideProgress is called only then.
    const int result = utility_.GetFile(
        name, r.localFolder,
        [&](int kind, long long kilobytes) {
            if (kind == 0) {
                view_.ShowProgress(kilobytes);
                shown = true;
            } else {
                view_.SetProgress(kilobytes);
            }
        },
        fileError);
    if (shown) view_.HideProgress();
    // Codes of 1 or more succeed. Zero uses fileError's text, and negative codes use their service
    // text: -4 shows the timeout message.
    if (result < 1) {
        // A local file that could not be made has no code of the service: its own text says why.
        if (result == 0)
            ShowError(fileError.message, kConfigCaption);
        else
            ShowResult(result);
        return false;
    }
    ui_.Show("File has been downloaded to " + LocalFilePath(r.localFolder, name),
             platform::MsgIcon::Information, kConfigCaption);
    return true;
}

bool LoggerFileManager::PutFile(const FileRequest& r) {
    struct stat st {};
    // Only an existing regular file is sent. A directory or a missing path is refused before any
    // connection.
    if (r.putPath.empty() || ::stat(r.putPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ui_.Show("File does not exist. Please choose another file", platform::MsgIcon::Error);
        return false;
    }
    LoggerFtpClient ftp(FtpHost(), ftpPort_, endpoint_.timeoutSeconds);
    ftp.SetCancelFd(endpoint_.cancelFd);
    // Upload progress is counted in bytes, unlike the download's kilobytes.
    view_.ShowProgress(static_cast<long long>(st.st_size));
    const bool ok = ftp.PutFile(r.putPath, [&](long long bytes) { view_.SetProgress(bytes); });
    view_.HideProgress();
    if (!ok) {
        ShowError(ftp.Error().message);
        return false;
    }
    ui_.Show("File has been uploaded successfully.", platform::MsgIcon::Information, "File Upload");
    return true;
}

bool LoggerFileManager::SetClock() {
    std::string reply;
    const int r = utility_.SetClock(&reply);
    if (r < 1) {
        // Codes without a service text, such as 0, still get a message, so a failed clock setting
        // is never silent.
        if (!ResultMessage(r).empty())
            ShowResult(r);
        else
            ShowError("The logger did not answer the clock setting", kConfigCaption);
        return false;
    }
    ui_.Show(reply, platform::MsgIcon::Information, kConfigCaption);
    return true;
}

bool LoggerFileManager::EraseSd(bool confirmed) {
    // The question is asked only when the window did not confirm. Under the worker it always
    // answers No, so an unconfirmed erase is refused.
    if (!confirmed && ui_.Ask("Are you sure you want to erase SD?", platform::MsgButtons::YesNo,
                              platform::MsgIcon::Question, "Confirmation") != platform::MsgAnswer::Yes)
        return false;
    const int r = utility_.EraseAllFiles();
    if (r < 1) {
        ShowResult(r);
        return false;
    }
    // Success means the service accepted the erase, so the text says it is under way.
    ui_.Show("SD is being erased", platform::MsgIcon::Information, kConfigCaption);
    return true;
}

bool LoggerFileManager::TestConnection() {
    const int r = utility_.TestConnection();
    // Any code other than kOk fails. Codes without a text fail without a message, through
    // ShowResult.
    if (r != kOk) {
        ShowResult(r);
        return false;
    }
    ui_.Show("Host response received", platform::MsgIcon::Information, kConfigCaption);
    return true;
}

// ---- worker ----

// What the worker thread and the dialog share. The user host and the view are reached only
// through this gate, which Close shuts.
struct FileManagerWorker::Shared : platform::IUiHost,
                                   IFileManagerView,
                                   std::enable_shared_from_this<FileManagerWorker::Shared> {
    // m guards pending, running and stop. cv wakes the thread for a request or a stop, and wakes
    // Close when running clears.
    std::mutex m;
    std::condition_variable cv;
    std::optional<FileRequest> pending;
    bool running = false;
    bool stop = false;
    // Recursive: a host that answers at once calls the answer's handler, which reaches the view,
    // inside AskLater.
    std::recursive_mutex gate;
    // Close nulls both pointers under gate, and each forwarder checks them under the same lock, so
    // no call reaches a closed window.
    platform::IUiHost* ui;
    IFileManagerView* view;

    Shared(platform::IUiHost& u, IFileManagerView& v) : ui(&u), view(&v) {}

    // The worker never waits for the user: the window asks before it posts (an overwrite, an
    // erase), so a question that still arrives here is refused.
    platform::MsgAnswer Ask(const std::string&, platform::MsgButtons buttons, platform::MsgIcon,
                            const std::string&) override {
        // Ok is answered Ok, Yes/No is answered No, and anything else Cancel.
        return buttons == platform::MsgButtons::Ok      ? platform::MsgAnswer::Ok
               : buttons == platform::MsgButtons::YesNo ? platform::MsgAnswer::No
                                                        : platform::MsgAnswer::Cancel;
    }
    // The answer comes on the user-interface thread, perhaps after the window closed: the shared
    // state lives until then, and the view it reaches is gone from it once the window closed.
    void AskLater(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                  std::function<void(platform::MsgAnswer)> then, const std::string& caption) override {
        std::lock_guard lock(gate);
        if (!ui) return;
        ui->AskLater(
            text, buttons, icon,
            [self = shared_from_this(), then = std::move(then)](platform::MsgAnswer answer) {
                if (then) then(answer);
            },
            caption);
    }
    void Show(const std::string& text, platform::MsgIcon icon, const std::string& caption) override {
        std::lock_guard lock(gate);
        if (ui) ui->Show(text, icon, caption);
    }
    void Post(int message, std::int64_t param, const std::string& text) override {
        std::lock_guard lock(gate);
        if (ui) ui->Post(message, param, text);
    }
    void SetStatusText(const std::string& text) override {
        std::lock_guard lock(gate);
        if (ui) ui->SetStatusText(text);
    }
    void Flash() override {
        std::lock_guard lock(gate);
        if (ui) ui->Flash();
    }
    void SetBusy(bool busy) override {
        std::lock_guard lock(gate);
        if (view) view->SetBusy(busy);
    }
    void SetControlsEnabled(bool enabled) override {
        std::lock_guard lock(gate);
        if (view) view->SetControlsEnabled(enabled);
    }
    void ShowProgress(long long range) override {
        std::lock_guard lock(gate);
        if (view) view->ShowProgress(range);
    }
    void SetProgress(long long position) override {
        std::lock_guard lock(gate);
        if (view) view->SetProgress(position);
    }
    void HideProgress() override {
        std::lock_guard lock(gate);
        if (view) view->HideProgress();
    }
    void SetRemoteList(const std::vector<RemoteFileEntry>& entries) override {
        std::lock_guard lock(gate);
        if (view) view->SetRemoteList(entries);
    }
    void OpenFile(const std::string& path) override {
        std::lock_guard lock(gate);
        if (view) view->OpenFile(path);
    }
};

FileManagerWorker::FileManagerWorker(platform::IUiHost& ui, IFileManagerView& view,
                                     FileManagerEndpoint endpoint)
    : shared_(std::make_shared<Shared>(ui, view)) {
    // The thread holds its own shared_ptr, so Shared outlives a detached thread. The manager sees
    // *s as both host and view, so all its output passes the gate.
    thread_ = std::thread([s = shared_, endpoint = std::move(endpoint)] {
        LoggerFileManager manager(*s, *s, endpoint);
        for (;;) {
            FileRequest r;
            {
                std::unique_lock lock(s->m);
                // stop is checked before the slot, so a closing worker never starts a request that
                // still waits.
                s->cv.wait(lock, [&] { return s->stop || s->pending; });
                if (s->stop) return;
                r = std::move(*s->pending);
                s->pending.reset();
                // running is set under the same lock that empties the slot, so Idle never sees
                // both clear while a request moves on to Run.
                s->running = true;
            }
            manager.Run(r);
            std::lock_guard lock(s->m);
            s->running = false;
            // Wakes Close, which may be waiting for running to clear.
            s->cv.notify_all();
        }
    });
}

// Closes with the default wait of kCloseWaitMs.
FileManagerWorker::~FileManagerWorker() {
    Close();
}

bool FileManagerWorker::Post(FileRequest request) {
    std::lock_guard lock(shared_->m);
    // The check ignores running, so one request may wait behind the one in flight and a second is
    // refused.
    if (shared_->stop || shared_->pending) return false;
    shared_->pending = std::move(request);
    shared_->cv.notify_all();
    return true;
}

bool FileManagerWorker::Idle() const {
    std::lock_guard lock(shared_->m);
    return !shared_->running && !shared_->pending;
}

void FileManagerWorker::Close(int waitMs) {
    // A thread already joined or detached makes later calls, including the destructor's, do
    // nothing.
    if (!thread_.joinable()) return;
    {
        // The window is cut off first, under gate. An operation still in flight can then no longer
        // show anything or touch the view, even if the wait below times out.
        std::lock_guard gate(shared_->gate);
        shared_->ui = nullptr;
        shared_->view = nullptr;
    }
    bool ended;
    {
        std::unique_lock lock(shared_->m);
        shared_->stop = true;
        // A waiting request is dropped, not run.
        shared_->pending.reset();
        shared_->cv.notify_all();
        // Waits up to waitMs for the operation in flight, and returns at once when none runs.
        ended =
            shared_->cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !shared_->running; });
    }
    // The thread keeps the shared state alive; one still talking to a slow logger ends by itself.
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

}  // namespace utility
