/*
 * Talks to the logger's SD card over anonymous FTP through libcurl, with one fresh easy handle and
 * one curl_easy_perform for every request. NewHandle gives each handle the shared bounds: connect
 * and reply time-outs, a low-speed cut-off, an overall time, FTP as the only protocol, and the
 * cancel check. Each public method then adds its own options and callbacks, runs the request and
 * turns the CURLcode into error_ through Failure, Reason and FormatError. When a code means the
 * logger was never properly reached, ConnectContext replaces the operation's own context.
 * ListFiles falls back from MLSD to LIST to NLST, using the refused flag that Fetch sets.
 */
#include "utility/LoggerFtp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/SystemError.h"
#include "utility/DownloadFile.h"
#include "utility/UtilityProtocol.h"

namespace utility {

namespace {

// curl_global_init must run once per process before any handle is made; call_once keeps it to a
// single run even when the first requests start on several threads at once.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free the easy handle and the quote-command list on every return
// path, early error returns included.
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Holds a listing's body while it arrives, with the byte limit it may reach; tooLong lets Fetch
// tell a refused oversized listing from a network fault.
struct Listing {
    std::string text;
    std::size_t limit = 0;
    bool tooLong = false;
};

// The limit is checked before appending, so text never grows past it. Returning anything other
// than size*count makes libcurl stop the transfer with a write error. For example, with a limit of
// 1048576, 1048000 bytes held and a 1000-byte chunk, the total would be 1049000, so tooLong is set
// and nothing is appended.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* l = static_cast<Listing*>(user);
    if (l->text.size() + size * count > l->limit) {
        l->tooLong = true;
        return 0;  // ends the transfer
    }
    l->text.append(data, size * count);
    return size * count;
}

// Requests without a body still get "headers" such as Content-Length from the FTP layer; they
// must not reach the program's standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    // Claims every byte as consumed so that libcurl does not fail the request over data nobody
    // wants.
    return size * count;
}

// Lists the codes meaning the logger was not reached, or did not behave as its FTP server. Fetch
// reports these as not connected, and Failure swaps in the connection context for them.
bool IsConnectFailure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_LOGIN_DENIED:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_URL_MALFORMAT:
            return true;
        default:
            return false;
    }
}

// Ends the transfer once the cancel descriptor (in user) is readable.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // The descriptor travels inside the void* as an integer and is not a pointer to memory. A zero
    // poll time-out means the check never blocks. A nonzero return makes libcurl end the transfer
    // with CURLE_ABORTED_BY_CALLBACK, and a poll error counts as "go on".
    pollfd p{static_cast<int>(reinterpret_cast<std::intptr_t>(user)), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 ? 1 : 0;
}

// A handle with the settings every request shares: anonymous login, bounded waits, no signals
// (the caller may be any thread), FTP only, and the cancel check when there is a descriptor.
std::unique_ptr<CURL, EasyDeleter> NewHandle(const std::string& url, int timeoutSeconds, long overallMs,
                                             char* errorBuffer, int cancelFd) {
    // The global setup must come before curl_easy_init.
    GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    // A null handle is passed back as it is, and every caller reports "the FTP library could not
    // start".
    if (!h) return h;
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    // A time-out of 0 or less becomes 5 seconds here, and the same fallback applies to the reply
    // wait and the stall time below.
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(timeoutSeconds > 0 ? timeoutSeconds : 5));
    curl_easy_setopt(h.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(timeoutSeconds > 0 ? timeoutSeconds : 5));
    // A stalled transfer (under 1 byte/s for the time-out) ends instead of hanging.
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(timeoutSeconds > 0 ? timeoutSeconds : 5));
    // ... and a trickle just above that limit still ends at the overall bound.
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, overallMs);
#if LIBCURL_VERSION_NUM >= 0x075500
    // With FTP as the only protocol allowed, no URL can make libcurl use another scheme. Newer
    // libcurl takes the protocol list as a string, and older builds take the bit mask.
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "ftp");
#else
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_FTP));
#endif
    // libcurl writes into this buffer while it runs, so the caller's array has to stay alive until
    // the handle is freed; each caller declares it just before the handle.
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    // Discard is the default body sink, and requests that want the body replace it with their own
    // callback.
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &Discard);
    if (cancelFd >= 0) {
        curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, &CheckCancel);
        curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(cancelFd)));
        // The transfer-info callback is only called while progress reporting is on, so this switch
        // is needed for the cancel check to run.
        curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    }
    errorBuffer[0] = 0;
    return h;
}

// What a failed request means for the operator, in this program's words.
std::string Reason(CURLcode code) {
    // Maps a failure code to an operator-facing sentence that fits after "Error details: " in
    // FormatError.
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return "nothing answers there; check the logger's address and its FTP port";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "the address is not known; check the logger's address";
        case CURLE_OPERATION_TIMEDOUT:
            return "the logger timed out: it did not answer or finish within the time allowed";
        case CURLE_LOGIN_DENIED:
            return "the logger refused the anonymous login";
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_CANT_GET_HOST:
            return "the program there does not answer as the logger's SD card does; check the FTP port";
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return "there is no such file on the SD card";
        case CURLE_REMOTE_ACCESS_DENIED:
            return "the logger refused access";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return "the connection to the logger broke off";
        case CURLE_UPLOAD_FAILED:
        case CURLE_QUOTE_ERROR:
            return "the logger refused the request";
        case CURLE_ABORTED_BY_CALLBACK:
            return "the operation was interrupted";
        case CURLE_URL_MALFORMAT:
            return "the logger's address is not usable";
        default: {
            std::string text = curl_easy_strerror(code);
            // Any other code falls back to libcurl's own text, with an upper-case first letter
            // turned lower-case so that it continues the sentence.
            if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
                text[0] = static_cast<char>(text[0] - 'A' + 'a');
            return text;
        }
    }
}

}  // namespace

// Only stores the settings; each request later opens its own connection.
LoggerFtpClient::LoggerFtpClient(std::string host, int port, int timeoutSeconds)
    : host_(std::move(host)), port_(port), timeoutSeconds_(timeoutSeconds) {}

// For example, context "getting the file list" and details "the logger refused access" give "Error
// occurred while getting the file list. Error details: the logger refused access.".
std::string LoggerFtpClient::FormatError(const std::string& context, const std::string& details) {
    return "Error occurred while " + context + ". Error details: " + details + ".";
}

std::string LoggerFtpClient::ConnectContext() const {
    return "connecting to the logger's SD card at " + host_ + ", FTP port " + std::to_string(port_);
}

// For a connection failure the given context is ignored, which is why Delete and GetFile pass ""
// in that case. Either way the details come from Reason.
std::string LoggerFtpClient::Failure(const std::string& context, int code) const {
    const auto rc = static_cast<CURLcode>(code);
    return FormatError(IsConnectFailure(rc) ? ConnectContext() : context, Reason(rc));
}

std::string LoggerFtpClient::Url() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "ftp://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "/";
}

// All the outputs and error_ are reset first, so that a caller never sees values left over from an
// earlier listing attempt.
bool LoggerFtpClient::Fetch(const char* command, std::string& text, bool& connected, bool& refused) {
    text.clear();
    connected = false;
    refused = false;
    error_ = {};
    char errorBuffer[CURL_ERROR_SIZE];
    auto h = NewHandle(Url(), timeoutSeconds_, exchangeMs_, errorBuffer, cancelFd_);
    if (!h) {
        error_ = {true, -1, FormatError(ConnectContext(), "the FTP library could not start")};
        return false;
    }
    Listing collected;
    collected.limit = static_cast<std::size_t>(maxListing_);
    // For NLST, libcurl's name-only listing mode sends that command itself. Any other command
    // replaces the LIST that libcurl would send by default.
    if (std::string_view(command) == "NLST")
        curl_easy_setopt(h.get(), CURLOPT_DIRLISTONLY, 1L);
    else
        curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, command);
    // Collect replaces NewHandle's Discard, so the listing body is kept up to maxListing_.
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &collected);
    const CURLcode rc = curl_easy_perform(h.get());
    // This check comes before the code check because a listing that ran too long ends with
    // libcurl's write error, which would otherwise be reported as a broken connection. The server
    // did answer, so connected is true.
    if (collected.tooLong) {
        connected = true;
        error_ = {true, static_cast<int>(rc),
                  FormatError("getting the file list",
                              "the list is longer than " + std::to_string(maxListing_) + " bytes")};
        return false;
    }
    // Some servers answer the listing of an empty folder with "no files": an empty card.
    if (rc != CURLE_OK && rc != CURLE_REMOTE_FILE_NOT_FOUND) {
        // Only codes that IsConnectFailure accepts mark the server as unreached.
        connected = !IsConnectFailure(rc);
        // The server does not know this form of listing (or refused it): another may do.
        refused = rc == CURLE_FTP_COULDNT_RETR_FILE;
        error_ = {true, static_cast<int>(rc), Failure("getting the file list", rc)};
        return false;
    }
    // Success, including an empty text for a folder reported as not found.
    connected = true;
    text = std::move(collected.text);
    return true;
}

bool LoggerFtpClient::ListNames(std::vector<std::string>& names, bool& connected) {
    names.clear();
    std::string text;
    bool refused = false;
    // ListNames has no fallback, so the refused flag is ignored here.
    if (!Fetch("NLST", text, connected, refused)) return false;
    names = ParseNameListing(text);
    return true;
}

bool LoggerFtpClient::ListFiles(std::vector<FtpFileEntry>& files, bool& connected) {
    files.clear();
    std::string text;
    bool refused = false;
    // MLSD is tried first because it is the one listing that can tell files, sizes and folders
    // apart in a machine-readable form.
    if (Fetch("MLSD", text, connected, refused)) {
        files = ParseMachineListing(text);
        return true;
    }
    // A failure that is not a refusal, such as a time-out or no connection, would fail the other
    // forms too, so it is returned at once.
    if (!refused) return false;
    if (Fetch("LIST", text, connected, refused)) {
        files = ParseLongListing(text);
        // A long listing in a form not read here still names the files.
        if (!files.empty() || text.empty()) return true;
    } else if (!refused) {
        return false;
    }
    // The last resort: names alone, either because LIST was refused or because its text could not
    // be read. Each name gets size -1, meaning unknown.
    std::vector<std::string> names;
    if (!ListNames(names, connected)) return false;
    for (auto& name : names) files.push_back({std::move(name), -1});
    return true;
}

bool LoggerFtpClient::Delete(const std::string& name) {
    error_ = {};
    // A name that could carry a second FTP command is never sent.
    if (name.find_first_of("\r\n") != std::string::npos || name.empty()) {
        error_ = {true, -1, FormatError("erasing all files", "the file name \"" + name + "\" is not valid")};
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE];
    auto h = NewHandle(Url(), timeoutSeconds_, exchangeMs_, errorBuffer, cancelFd_);
    if (!h) {
        error_ = {true, -1, FormatError(ConnectContext(), "the FTP library could not start")};
        return false;
    }
    // The DELE command is sent as a quote command on the root URL, and NOBODY keeps libcurl from
    // transferring anything else. The leading '/' makes the path absolute on the card.
    std::unique_ptr<curl_slist, ListDeleter> commands(curl_slist_append(nullptr, ("DELE /" + name).c_str()));
    curl_easy_setopt(h.get(), CURLOPT_QUOTE, commands.get());
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(h.get());
    // Connection failures use the connect context, while other failures name the file inside the
    // "erasing all files" context.
    if (rc != CURLE_OK) {
        error_ = {true, static_cast<int>(rc),
                  IsConnectFailure(rc)
                      ? Failure("", rc)
                      : FormatError("erasing all files", "deleting " + name + ": " + Reason(rc))};
        return false;
    }
    return true;
}

long long LoggerFtpClient::Size(const std::string& name) {
    error_ = {};
    char errorBuffer[CURL_ERROR_SIZE];
    // The name is percent-encoded, so a space or '#' in it stays part of the path.
    auto h = NewHandle(Url() + Escape(name), timeoutSeconds_, exchangeMs_, errorBuffer, cancelFd_);
    if (!h) {
        error_ = {true, -1, FormatError(ConnectContext(), "the FTP library could not start")};
        return -1;
    }
    // With NOBODY, only the length libcurl reports for the file is asked for. That length stays -1
    // when the server gave none, and that case is reported as an error, not as a size.
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(h.get());
    curl_off_t length = -1;
    if (rc == CURLE_OK) curl_easy_getinfo(h.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (rc != CURLE_OK || length < 0) {
        error_ = {true, static_cast<int>(rc),
                  rc == CURLE_OK ? FormatError("getting the size of " + name, "the logger did not give it")
                                 : Failure("getting the size of " + name, rc)};
        return -1;
    }
    return static_cast<long long>(length);
}

namespace {

// State shared between GetFile and WriteToFile during one download. handle lets the callback read
// the length the server announced, and progress points at GetFile's callback.
struct Download {
    DownloadFile* file = nullptr;
    platform::ErrorRecord writeError;
    bool writeFailed = false;
    bool tooLarge = false;  // more than the limit, or more than the server announced
    long long limit = 0;
    CURL* handle = nullptr;
    const std::function<void(long long)>* progress = nullptr;
};

// The bound is the smaller of the announced length and the limit, and the limit alone when nothing
// was announced. For example, with 1000 bytes announced, 900 written and a 200-byte chunk, the
// total is 1100, which is over 1000, so tooLarge is set and the transfer ends. An announced length
// of 0 makes any data too large.
std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    const std::size_t n = size * count;
    curl_off_t announced = -1;
    curl_easy_getinfo(d->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const long long bound = announced >= 0 && announced < d->limit ? announced : d->limit;
    if (d->file->Bytes() + static_cast<long long>(n) > bound) {
        d->tooLarge = true;
        return 0;  // ends the transfer
    }
    if (!d->file->Write(data, n, d->writeError)) {
        d->writeFailed = true;
        return 0;  // ends the transfer
    }
    // Progress receives the total number of bytes written so far, not the size of this chunk.
    if (*d->progress) (*d->progress)(d->file->Bytes());
    return n;
}

}  // namespace

// Works in this order: check the name, open a temporary file, run the transfer, then commit or
// keep the partial file. The return value sorts the failure for the caller: -1 connection, -2
// remote file, -3 local file, -4 read or write.
int LoggerFtpClient::GetFile(const std::string& name, const std::string& localFolder,
                             const std::function<void(long long)>& progress) {
    error_ = {};
    partial_.clear();
    // The name comes from the logger's listing: it must not lead out of the chosen folder.
    if (!IsPlainFileName(name)) {
        error_ = {true, EINVAL,
                  "The file name \"" + name + "\" is not a plain file name; it was not downloaded"};
        return -3;
    }
    const std::string localPath = LocalFilePath(localFolder, name);
    char errorBuffer[CURL_ERROR_SIZE];
    // A download is bounded by transferMs_, which is longer than the exchange bound used for
    // listings.
    auto h = NewHandle(Url() + Escape(name), timeoutSeconds_, transferMs_, errorBuffer, cancelFd_);
    if (!h) {
        error_ = {true, -1, FormatError(ConnectContext(), "the FTP library could not start")};
        return -1;
    }
    // Into a temporary file beside the local one, which it replaces only when complete.
    DownloadFile file(fileIo_ ? *fileIo_ : platform::SystemFileIo());
    Download d;
    d.file = &file;
    d.handle = h.get();
    d.limit = maxDownload_;
    d.progress = &progress;
    platform::ErrorRecord opened;
    if (!file.Open(localPath, opened)) {
        error_ = {true, opened.code,
                  "Could not open local file " + localPath + ".\r\n\r\nError: " + opened.message};
        return -3;
    }
    // Binary: a job file must arrive byte for byte.
    curl_easy_setopt(h.get(), CURLOPT_TRANSFERTEXT, 0L);
    // An announced size above the limit is refused before anything is written.
    curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxDownload_));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &d);
    const CURLcode rc = curl_easy_perform(h.get());
    platform::ErrorRecord committed;
    // Success needs both the transfer and the commit. A failed commit falls through, with
    // committed holding its error.
    if (rc == CURLE_OK && file.Commit(committed)) return 0;
    // -4 is the default for any failure not sorted into another case below.
    int result = -4;
    // Both the callback's own bound and libcurl's refusal of an announced size over the limit are
    // reported as EFBIG.
    if (d.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        error_ = {true, EFBIG,
                  FormatError("reading " + name,
                              "the file is larger than announced or than the largest download allowed (" +
                                  std::to_string(maxDownload_) + " bytes)")};
    } else if (d.writeFailed || rc == CURLE_OK) {
        const platform::ErrorRecord& e = d.writeFailed ? d.writeError : committed;
        const int code = e.code ? e.code : EIO;
        error_ = {
            true, code,
            "Could not write local file " + localPath + ".\r\n\r\nError: " + platform::SystemErrorText(code)};
    } else if (IsConnectFailure(rc)) {
        error_ = {true, static_cast<int>(rc), Failure("", rc)};
        result = -1;
    } else if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_REMOTE_ACCESS_DENIED) {
        error_ = {true, static_cast<int>(rc), Failure("opening file " + name, rc)};
        result = -2;
    } else {
        error_ = {true, static_cast<int>(rc), Failure("reading " + name, rc)};
    }
    // What arrived is kept beside the file, never under its name; the file itself is unchanged.
    partial_ = file.KeepPartial();
    // The note naming the partial file goes after the reason in the same message.
    error_.message += PartialNote(partial_);
    return result;
}

namespace {

// State shared between PutFile and ReadFromFile; the errno of a failed read is saved so that it
// can be reported after curl_easy_perform returns.
struct Upload {
    std::FILE* file = nullptr;
    bool readFailed = false;
    int readErrno = 0;
};

// A return of 0 with no stream error is end of file, and it ends the upload normally. On a stream
// error, CURL_READFUNC_ABORT makes the transfer fail, and the saved errno (or EIO when errno is 0)
// is reported in place of libcurl's code.
std::size_t ReadFromFile(char* data, std::size_t size, std::size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const std::size_t n = std::fread(data, 1, size * count, u->file);
    if (n == 0 && std::ferror(u->file)) {
        u->readFailed = true;
        u->readErrno = errno ? errno : EIO;
        return CURL_READFUNC_ABORT;
    }
    return n;
}

// The last argument is the number of bytes sent so far. Returning 0 every time means this callback
// never stops the transfer.
int UploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    const auto* progress = static_cast<const std::function<void(long long)>*>(user);
    if (*progress) (*progress)(static_cast<long long>(sent));
    return 0;
}

}  // namespace

bool LoggerFtpClient::PutFile(const std::string& localPath, const std::function<void(long long)>& progress) {
    error_ = {};
    // The remote name is the text after the last '/', so "/home/u/job.txt" gives "job.txt", and a
    // path with no '/' is used as it is.
    const std::size_t slash = localPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    // The remote name is the file's own name: it can neither leave the card's folder nor carry a
    // second FTP command.
    if (!IsPlainFileName(name)) {
        error_ = {true, EINVAL,
                  "The file name \"" + name + "\" is not a plain file name; it was not uploaded"};
        return false;
    }
    // The file is opened with O_CLOEXEC so that the descriptor does not leak into child processes,
    // then wrapped with fdopen so ReadFromFile can use fread.
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        // errno is saved before close can change it. If fdopen failed, the raw descriptor still
        // has to be closed here, since there is no FILE to close it.
        const int code = errno;
        if (fd >= 0) ::close(fd);
        error_ = {true, code,
                  "Could not open local file " + localPath + ".\r\n\r\nError: " + std::strerror(code)};
        return false;
    }
    // fclose also closes fd, so the descriptor must not be closed separately after this point.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    struct stat st {};
    // A size of -1 means fstat failed; the upload then goes ahead without announcing a length, and
    // no final progress call is made.
    const long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    char errorBuffer[CURL_ERROR_SIZE];
    auto h = NewHandle(Url() + Escape(name), timeoutSeconds_, transferMs_, errorBuffer, cancelFd_);
    if (!h) {
        error_ = {true, -1, FormatError(ConnectContext(), "the FTP library could not start")};
        return false;
    }
    Upload u;
    u.file = file;
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    // Binary: a job file must arrive byte for byte.
    curl_easy_setopt(h.get(), CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, &ReadFromFile);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &u);
    if (size >= 0) curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, &UploadProgress);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(h.get());
    if (rc == CURLE_OK) {
        // The last progress call reports the full size even if libcurl's last report was lower.
        if (progress && size >= 0) progress(size);
        return true;
    }
    // A local read failure is reported in place of the abort code that it caused libcurl to
    // return.
    if (u.readFailed) {
        error_ = {true, u.readErrno,
                  "Could not read local file " + localPath + ".\r\n\r\nError: " + std::strerror(u.readErrno)};
    } else {
        error_ = {true, static_cast<int>(rc), Failure("uploading " + name, rc)};
    }
    return false;
}

std::string LoggerFtpClient::Escape(const std::string& name) {
    // Escaping uses no handle, so the global setup has to be done here first.
    GlobalInit();
    char* e = curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size()));
    // A failed escape gives "", which leaves the URL pointing at the folder. For example, "a
    // b.txt" becomes "a%20b.txt".
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

}  // namespace utility
