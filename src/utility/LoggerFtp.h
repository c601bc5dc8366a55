#pragma once
// The newer logger's SD card over anonymous FTP (libcurl): list the root folder, download, upload
// and delete files.
// One object per task; every call makes its own short connection.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorRecord.h"
#include "platform/FileIo.h"
#include "utility/FtpListing.h"

namespace utility {

class LoggerFtpClient {
public:
    // host: dotted IPv4 or name; timeoutSeconds bounds the connect and a stalled transfer.
    LoggerFtpClient(std::string host, int port, int timeoutSeconds);

    // The names in "/" (an empty card gives an empty list). False with the error set; connected
    // is false when the server could not be reached or refused the login.
    bool ListNames(std::vector<std::string>& names, bool& connected);
    // The files in "/" with their sizes as the listing gives them: the machine listing (MLSD),
    // else the long one (LIST), else the names alone (NLST, sizes unknown). A file whose size no
    // listing gives is listed with size -1, never left out; folders are left out where the
    // listing tells them apart.
    bool ListFiles(std::vector<FtpFileEntry>& files, bool& connected);
    // Deletes "/name"; false with the error set.
    bool Delete(const std::string& name);
    // The size of "/name" in bytes, or -1 with the error set.
    long long Size(const std::string& name);
    // Downloads "/name" (binary) into localFolder under the same name, calling progress with the
    // bytes so far. 0 done, -1 no connection, -2 remote file not opened, -3 local file not opened
    // (also for a name that is not a plain file name), -4 read or write error; the error is set on
    // failure. An existing local file is replaced only by a complete download (DownloadFile);
    // bytes that arrived before a failure are kept as NAME.partial (PartialPath, named in the
    // error).
    int GetFile(const std::string& name, const std::string& localFolder,
                const std::function<void(long long bytes)>& progress);
    // The partial download the last GetFile kept ("" when none).
    const std::string& PartialPath() const { return partial_; }
    // Uploads the local file (binary) into "/" under its own file name (the path's last part),
    // calling progress with the bytes sent so far. False with the error set.
    bool PutFile(const std::string& localPath, const std::function<void(long long bytes)>& progress);
    const platform::ErrorRecord& Error() const { return error_; }

    // Overall bounds, whatever the server sends meanwhile (a trickle faster than the low-speed
    // limit, an endless listing): the listing, size and delete requests end within the exchange
    // limit, a download within the transfer limit; a listing larger than maxListing bytes and a
    // file larger than maxDownload bytes (announced, or arriving) are refused. 0 keeps a default.
    static constexpr long kDefaultExchangeMs = 30'000;
    static constexpr long kDefaultTransferMs = 600'000;
    static constexpr long long kDefaultMaxListing = 1LL << 20;
    static constexpr long long kDefaultMaxDownload = 256LL << 20;
    void SetLimits(long exchangeMs, long transferMs, long long maxListing, long long maxDownload) {
        exchangeMs_ = exchangeMs > 0 ? exchangeMs : kDefaultExchangeMs;
        transferMs_ = transferMs > 0 ? transferMs : kDefaultTransferMs;
        maxListing_ = maxListing > 0 ? maxListing : kDefaultMaxListing;
        maxDownload_ = maxDownload > 0 ? maxDownload : kDefaultMaxDownload;
    }

    // The file system calls of GetFile's local file (tests fail them as a full disk does); null:
    // the system's. Not owned.
    void SetFileIo(platform::FileIo* io) { fileIo_ = io; }

    // A descriptor that becomes readable when the request must stop (-1: none); a transfer checks
    // it at every progress call of the FTP library (at least once a second).
    void SetCancelFd(int fd) { cancelFd_ = fd; }

    // "Error occurred while <context>. Error details: <details>".
    static std::string FormatError(const std::string& context, const std::string& details);

private:
    std::string Url() const;
    // What went wrong in words of this program (never the library's own diagnostics).
    std::string Failure(const std::string& context, int code) const;
    std::string ConnectContext() const;
    // One listing request (MLSD, LIST or NLST) into text; false with the error set.
    bool Fetch(const char* command, std::string& text, bool& connected, bool& refused);
    // A name as a URL path segment.
    static std::string Escape(const std::string& name);
    std::string host_;
    int port_;
    int timeoutSeconds_;
    long exchangeMs_ = kDefaultExchangeMs;
    long transferMs_ = kDefaultTransferMs;
    long long maxListing_ = kDefaultMaxListing;
    long long maxDownload_ = kDefaultMaxDownload;
    int cancelFd_ = -1;
    platform::FileIo* fileIo_ = nullptr;
    std::string partial_;
    platform::ErrorRecord error_;
};

}  // namespace utility
