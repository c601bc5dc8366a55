#pragma once
// The logger's SD-card file manager without its window: list the job files, download, upload,
// erase the card, set the clock and test the connection, on a newer logger (its card over FTP) or
// an older one (the configuration service's own file commands). Every outcome reaches the user
// through the IUiHost (message boxes and Yes/No questions) and the window's state through an
// IFileManagerView, so the desktop dialog, the command line and the tests share one behaviour.
//
// LoggerFileManager runs one operation at a time on the caller's thread and blocks while it talks
// to the logger. FileManagerWorker gives it a thread of its own for the dialog (see below).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UiHost.h"
#include "utility/StravikUtility.h"
#include "utility/UtilityProtocol.h"

namespace utility {

// One line of the remote list: the text shown and, for a newer logger, the size in bytes (-1
// when the line does not carry one).
struct RemoteFileEntry {
    std::string text;
    long long size = -1;
};

// The dialog's side while an operation runs. Called on the thread that runs the operation.
class IFileManagerView {
public:
    virtual ~IFileManagerView() = default;
    // "Please Wait..." shown before every operation and hidden after it.
    virtual void SetBusy(bool busy) = 0;
    // Every control disabled while a list, download or upload runs.
    virtual void SetControlsEnabled(bool enabled) = 0;
    // The progress bar: shown with its range, moved, hidden again.
    virtual void ShowProgress(long long range) = 0;
    virtual void SetProgress(long long position) = 0;
    virtual void HideProgress() = 0;
    // The remote list replaced (an empty list clears it).
    virtual void SetRemoteList(const std::vector<RemoteFileEntry>& entries) = 0;
    // The user asked to view a downloaded file.
    virtual void OpenFile(const std::string& path) = 0;
};

// The worker's operation codes.
enum class FileOperation {
    GetFile = 0,
    ListDirectory = 1,
    SetClock = 2,
    EraseSd = 3,
    TestConnection = 4,
    PutFile = 5
};

struct FileRequest {
    FileOperation operation = FileOperation::TestConnection;
    std::string address;        // the "Stravik IP:" text: host, optionally ":" and the live port
    std::string localFolder;    // where downloads go
    bool hasSelection = false;  // a line of the remote list is selected
    RemoteFileEntry selection;
    std::string putPath;     // the file to upload
    bool confirmed = false;  // an erase already confirmed by the user (no question asked)
    // Replacing an existing local file already agreed to (the window asks before it posts).
    bool overwriteConfirmed = false;
    int ftpPort = 0;  // the card's FTP port as the window gives it (0: the endpoint's)
};

// Where the logger's services are; the address itself comes with every request.
struct FileManagerEndpoint {
    int utilityPort = kUtilityPort;
    std::string ftpHost;  // "" : the logger's own address
    int ftpPort = kFtpPort;
    int timeoutSeconds = 5;
    // Readable when the operation must stop (-1: none): every wait on the logger, its pauses and
    // an FTP transfer watch it, and the operation then fails with "The operation was interrupted".
    int cancelFd = -1;
};

class LoggerFileManager {
public:
    // Controller kinds: not yet probed, newer (FTP card), older (utility file commands).
    enum Kind { kNotProbed = 0, kNewer = 1, kOlder = 2 };

    LoggerFileManager(platform::IUiHost& ui, IFileManagerView& view, FileManagerEndpoint endpoint);

    // Runs one operation with its messages; true when it did what was asked.
    bool Run(const FileRequest& request);
    int ControllerKind() const { return kind_; }
    // The host part of an address text ("10.0.0.7:5001" -> "10.0.0.7").
    static std::string HostOfAddress(const std::string& address);
    // "%s\t%d KB / %d bytes" of a newer logger's file ("%s\tsize not known" without a size).
    static std::string FtpLine(const std::string& name, long long size);
    // An older logger's line for display: its second-to-last blank becomes a tab.
    static std::string OlderLine(const std::string& line);
    // The message of a result code ("" for codes without one).
    static std::string ResultMessage(int code);
    // The local file a download of the selection from the card would replace: the path when that
    // file exists already, else "".
    static std::string ExistingDownloadTarget(const FileRequest& request);

private:
    bool UseAddress(const std::string& address);
    bool Probe();
    bool ListDirectory();
    bool GetFile(const FileRequest& r);
    bool GetOverFtp(const FileRequest& r);
    bool GetOverUtility(const FileRequest& r);
    bool PutFile(const FileRequest& r);
    bool SetClock();
    bool EraseSd(bool confirmed);
    bool TestConnection();
    void ShowResult(int code);
    void ShowError(const std::string& text, const std::string& caption = {});
    std::string FtpHost() const;

    platform::IUiHost& ui_;
    IFileManagerView& view_;
    FileManagerEndpoint endpoint_;
    int ftpPort_;  // this request's
    CStravikUtility utility_{true};
    std::string address_;
    bool hostSet_ = false;
    int kind_ = kNotProbed;
};

// The file manager on a thread of its own, so the dialog never waits on the network. Requests
// wait in a queue of one slot behind the operation in flight; a request that finds the slot
// taken is refused (Post returns false) - the dialog disables its controls while it works, so
// only impatient clicks are dropped. Close detaches the view and the user host, so a late
// operation can no longer reach a window that has gone, and waits up to closeWaitMs for the
// thread; one still busy then (a logger that answers slowly) finishes on its own, bounded by the
// client's time-outs, and ends without a trace.
class FileManagerWorker {
public:
    static constexpr int kCloseWaitMs = 2000;

    FileManagerWorker(platform::IUiHost& ui, IFileManagerView& view, FileManagerEndpoint endpoint);
    ~FileManagerWorker();
    FileManagerWorker(const FileManagerWorker&) = delete;
    FileManagerWorker& operator=(const FileManagerWorker&) = delete;

    bool Post(FileRequest request);
    // True when nothing waits and nothing runs.
    bool Idle() const;
    void Close(int waitMs = kCloseWaitMs);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace utility
