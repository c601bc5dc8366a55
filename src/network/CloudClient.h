#pragma once
// Client of the Stravik cloud's directory: an HTTP service answering in JSON that lists the
// companies and, per company, the loggers ("boxes") that publish through the cloud's relay.
//
// Nothing is contacted unless an address was configured: the directory URL (http:// or https://,
// certificates verified) and, optionally, a web page whose meta refresh names the directory's
// address. Every request has time-outs, refuses bodies over kMaxBodyBytes and can be cancelled
// from another thread at once (Cancel wakes the transfer's wait).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "network/CloudDirectory.h"
#include "platform/ErrorRecord.h"

namespace network {

// The dialog's and the command line's text for a box: "SERIAL (NICKNAME)", or the serial number
// alone when the two are the same.
std::string CloudBoxCaption(const CloudBox& box);

// Where the directory is: its URL ("" = none configured) and the page that may name it.
struct CloudDirectorySettings {
    std::string directoryUrl;
    std::string lookupPage;
};

class CloudClient {
public:
    static constexpr std::size_t kMaxBodyBytes = 4u << 20;
    static constexpr long kConnectTimeoutMs = 10000;
    static constexpr long kRequestTimeoutMs = 30000;
    static constexpr int kDefaultDirectoryPort = 8000;
    // The status a request returns when its body was not JSON (with the error set).
    static constexpr int kNotJson = 210;

    explicit CloudClient(CloudDirectorySettings settings);
    ~CloudClient();
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    // The directory's host. Looked up once per client: when a lookup page is configured, its
    // "<meta ... URL=http://A.B.C.D:PORT" names the directory (port 0 meaning 8000); without a
    // match, or without a page, the configured directory URL stays. Empty when neither is set.
    std::string ResolveAddress();
    // The directory's base URL after ResolveAddress (the configured one before).
    std::string DirectoryUrl() const;

    // The companies in the directory's order. False with the error set when none could be had.
    bool GetCompanies(std::vector<CloudCompany>& out);
    // The boxes of a company. A directory that answered (status 200..499) with JSON succeeds, even
    // with no box; false otherwise.
    bool GetBoxes(int companyId, std::vector<CloudBox>& out);

    platform::ErrorRecord GetError() const;
    // Stops a request in progress (its result is dropped) and every later one; thread-safe.
    void Cancel();
    bool Cancelled() const { return cancel_; }
    // Sent as "x-auth-token" with every request when not empty.
    void SetToken(std::string token) { token_ = std::move(token); }

    // One GET of path on the directory: the HTTP status (0 when cancelled or when no answer came,
    // kNotJson with the error set when the answer was not JSON) and the parsed body.
    int Request(const std::string& path, nlohmann::ordered_json& body);

private:
    // GETs url into body; false (error set) on a network failure, a cancel (error untouched) or a
    // body over the limit. status and contentType are the answer's.
    bool Fetch(const std::string& url, bool json, std::string& body, long& status, std::string& contentType);
    void SetError(std::int32_t code, std::string text);

    CloudDirectorySettings settings_;
    std::string token_;
    std::atomic<bool> cancel_{false};
    bool resolved_ = false;
    std::string host_;

    mutable std::mutex errorMutex_;
    platform::ErrorRecord error_;

    // The transfer in progress, so that Cancel can wake its wait.
    std::mutex transferMutex_;
    void* multi_ = nullptr;
};

}  // namespace network
