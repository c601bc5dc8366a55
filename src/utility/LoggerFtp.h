#pragma once
// The newer logger's SD card over anonymous FTP (libcurl): list the root folder, download, upload
// and delete files.
// One object per task; every call makes its own short connection.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorRecord.h"

namespace utility {

// The names of a name listing (NLST): one a line (LF, CR LF or a lone CR), a leading "/" taken
// off, empty lines, "." and ".." left out.
std::vector<std::string> ParseNameListing(std::string_view listing);

class LoggerFtpClient {
public:
    // host: dotted IPv4 or name; timeoutSeconds bounds the connect and a stalled transfer.
    LoggerFtpClient(std::string host, int port, int timeoutSeconds);

    // The names in "/" (an empty card gives an empty list). False with the error set; connected
    // is false when the server could not be reached or refused the login.
    bool ListNames(std::vector<std::string>& names, bool& connected);
    // Deletes "/name"; false with the error set.
    bool Delete(const std::string& name);
    // The size of "/name" in bytes, or -1 with the error set.
    long long Size(const std::string& name);
    // Downloads "/name" (binary) into localFolder under the same name, calling progress with the
    // bytes so far. 0 done, -1 no connection, -2 remote file not opened, -3 local file not opened
    // (also for a name that is not a plain file name), -4 read or write error; the error is set on
    // failure. An existing local file is emptied only when the download starts; bytes that arrived
    // before a failure are kept; a file this call created and never filled is removed.
    int GetFile(const std::string& name, const std::string& localFolder,
                const std::function<void(long long bytes)>& progress);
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

    // A descriptor that becomes readable when the request must stop (-1: none); a transfer checks
    // it at every progress call of the FTP library (at least once a second).
    void SetCancelFd(int fd) { cancelFd_ = fd; }

    // "An error occurred while <context>. Error details <text> (error code: <code>)".
    static std::string FormatError(const std::string& context, const std::string& details, int code);

private:
    std::string Url() const;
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
    platform::ErrorRecord error_;
};

}  // namespace utility
