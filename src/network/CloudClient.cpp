/*
 * Fetches from the cloud directory over HTTP with libcurl and turns its answers into companies,
 * boxes or a recorded error. Fetch runs one GET through its own multi handle, which it publishes
 * in multi_ under transferMutex_ so that Cancel, called from another thread, can wake the wait.
 * The write callback stops the transfer on a cancel or when the body would pass kMaxBodyBytes.
 * Request builds on Fetch by checking the status and parsing the JSON, and GetCompanies and
 * GetBoxes clear the error before calling it. ResolveAddress may replace the directory URL, so it
 * has to run before Request for a looked-up address to be used.
 */
#include "network/CloudClient.h"

#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/Utf8.h"

namespace network {

namespace {

// call_once makes sure curl_global_init runs a single time in the process, however many clients
// are built and on whichever threads.
void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Holds what the write callback needs: the body being filled, the client's cancel flag, and
// whether the size limit was hit. Fetch reads overflow afterwards to choose its error text.
struct Sink {
    std::string* body;
    const std::atomic<bool>* cancel;
    bool overflow = false;
};

// Returning anything other than n makes libcurl fail the transfer with a write error. A refused
// chunk is dropped whole. For example, with 10 bytes left under the limit, a 16-byte chunk appends
// nothing.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (*sink->cancel) return 0;  // stops the transfer at once
    if (sink->body->size() + n > CloudClient::kMaxBodyBytes) {
        sink->overflow = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

std::string HostOfUrl(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (!u) return host;
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
        // An IPv6 address comes back in brackets; the relay's host is the bare address.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    curl_free(part);
    curl_url_cleanup(u);
    return host;
}

// The pattern must hold a single %d. Text past 159 characters is cut off.
std::string StatusText(const char* pattern, long status) {
    char buf[160];
    std::snprintf(buf, sizeof buf, pattern, static_cast<int>(status));
    return buf;
}

}  // namespace

// An empty nickname beside serial "A1" gives "A1 ()". Only an exact match of the two fields drops
// the brackets.
std::string CloudBoxCaption(const CloudBox& box) {
    if (box.nickname == box.serialNumber) return box.serialNumber;
    return box.serialNumber + " (" + box.nickname + ")";
}

CloudClient::CloudClient(CloudDirectorySettings settings) : settings_(std::move(settings)) {
    InitCurl();
    // Until ResolveAddress runs, host_ reflects the configured URL.
    host_ = HostOfUrl(settings_.directoryUrl);
}

CloudClient::~CloudClient() = default;

std::string CloudClient::DirectoryUrl() const {
    return settings_.directoryUrl;
}

platform::ErrorRecord CloudClient::GetError() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

void CloudClient::SetError(std::int32_t code, std::string text) {
    std::lock_guard lock(errorMutex_);
    error_.Set(code, std::move(text));
}

// The flag is set before the lock is taken. A Fetch that has not yet published multi_ then sees
// the flag and stops at its check, and one already waiting is woken by curl_multi_wakeup. The flag
// is never cleared, so every later Fetch fails at once.
void CloudClient::Cancel() {
    cancel_ = true;
    std::lock_guard lock(transferMutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool CloudClient::Fetch(const std::string& url, bool json, std::string& body, long& status,
                        std::string& contentType) {
    body.clear();
    status = 0;
    contentType.clear();
    // Each call builds fresh handles and, through FRESH_CONNECT and FORBID_REUSE, a fresh
    // connection as well.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        SetError(0, "The cloud request could not be prepared");
        return false;
    }
    char errorText[CURL_ERROR_SIZE] = "";
    Sink sink{&body, &cancel_};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    // curl_slist_append returns the list's new head, which still holds the old nodes, so the old
    // pointer is released rather than freed. When an append fails, that header is dropped and the
    // list stays as it was.
    auto add = [&headers](const std::string& h) {
        if (curl_slist* l = curl_slist_append(headers.get(), h.c_str())) {
            (void)headers.release();
            headers.reset(l);
        }
    };
    // Only JSON requests carry these headers and the token. The lookup-page GET sends none of
    // them.
    if (json) {
        add("Accept: application/json");
        add("Accept-Language: en-us");
        add("content-type:application/json");
        if (!token_.empty()) add("x-auth-token:" + token_);
    }
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Stravik Cloud Session");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    {
        std::lock_guard lock(transferMutex_);
        // This check and the publishing of multi_ share one lock with Cancel. That rules out a
        // cancel landing between the check and the wait.
        if (cancel_) return false;
        multi_ = multi.get();
    }
    curl_multi_add_handle(multi.get(), e);
    CURLcode result = CURLE_OK;
    bool done = false;
    // Each pass drives the transfer, then reads the DONE message for libcurl's result, then waits
    // at most 1000 ms in curl_multi_poll. Cancel's wakeup cuts that wait short.
    while (!done && !cancel_) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
            if (m->msg == CURLMSG_DONE) {
                result = m->data.result;
                done = true;
            }
        // If nothing runs any more and no DONE message came, result stays CURLE_OK.
        if (!done && running == 0) done = true;
        if (!done) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    {
        // multi_ is cleared before the handles are destroyed, so Cancel cannot wake a freed
        // handle.
        std::lock_guard lock(transferMutex_);
        multi_ = nullptr;
    }
    curl_multi_remove_handle(multi.get(), e);
    // A cancelled transfer's result is dropped and the error is left untouched.
    if (cancel_) return false;
    if (result != CURLE_OK) {
        // The overflow text comes first, then libcurl's error buffer, then the generic text for
        // the code, passed through Utf8Prefix with 512.
        std::string text = sink.overflow ? "The cloud's answer is longer than 4 MiB"
                           : *errorText  ? std::string(errorText)
                                         : std::string(curl_easy_strerror(result));
        SetError(0, std::string(platform::Utf8Prefix(text, 512)));
        return false;
    }
    // Any HTTP status, 404 and 500 included, still counts as success here. Request is what judges
    // the status.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) contentType = type;
    return true;
}

std::string CloudClient::ResolveAddress() {
    if (resolved_) return host_;
    // Set before the lookup, so a failed lookup is never retried and later calls just return
    // host_.
    resolved_ = true;
    if (!settings_.lookupPage.empty()) {
        std::string page, type;
        long status = 0;
        if (Fetch(settings_.lookupPage, false, page, status, type) && status == 200) {
            if (std::string url = DirectoryUrlFromLookupPage(page, kDefaultDirectoryPort); !url.empty())
                settings_.directoryUrl = std::move(url);
        } else if (const auto e = GetError(); e.failed) {
            SetError(0, std::string(platform::Utf8Prefix(e.message, 256)));
        }
    }
    host_ = HostOfUrl(settings_.directoryUrl);
    return host_;
}

int CloudClient::Request(const std::string& path, nlohmann::ordered_json& body) {
    body = nullptr;
    std::string base = settings_.directoryUrl;
    if (base.empty()) {
        SetError(0, "No cloud directory is configured");
        return 0;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string text, type;
    long status = 0;
    if (!Fetch(base + path, true, text, status, type)) return 0;
    // A status outside 200..499 (1xx, 3xx, 5xx) becomes the error's code. Inside that range the
    // body must still be JSON. A 404 with a JSON body returns 404 with no error set.
    if (status < 200 || status > 499) {
        SetError(static_cast<std::int32_t>(status),
                 StatusText("An unexpected error (%d) occurred on the Stravik Cloud", status));
        return static_cast<int>(status);
    }
    if (const auto refused = ParseCloudBody(type, text, body)) {
        SetError(refused->code, refused->text);
        return kNotJson;
    }
    return static_cast<int>(status);
}

bool CloudClient::GetCompanies(std::vector<CloudCompany>& out) {
    out.clear();
    {
        std::lock_guard lock(errorMutex_);
        error_.Clear();
    }
    nlohmann::ordered_json body;
    const int status = Request("/getCompanies", body);
    const platform::ErrorRecord e = GetError();
    // Success needs a status in range, no error, and a non-empty array or object. A 404 whose body
    // is "[]" fails here and gets error code 404.
    if (status >= 200 && status <= 499 && !e.failed && CloudCompaniesOf(body, out)) return true;
    // A request that failed before the directory's status could count (no answer, not JSON)
    // keeps its own reason.
    if (e.failed && e.code <= 0) return false;
    if (status == 200)
        SetError(0, "No companies could be found on the cloud");
    else
        SetError(status, StatusText("No companies could be found on the cloud. Error code: %d", status));
    return false;
}

bool CloudClient::GetBoxes(int companyId, std::vector<CloudBox>& out) {
    out.clear();
    {
        std::lock_guard lock(errorMutex_);
        error_.Clear();
    }
    nlohmann::ordered_json body;
    const int status = Request("/helmscope/getBoxes/" + std::to_string(companyId), body);
    // Any answered status in 200..499 with JSON succeeds. A 404 whose body is "{}" returns true
    // with no boxes.
    if (status < 200 || status > 499 || GetError().failed) return false;
    out = CloudBoxesOf(body);
    return true;
}

}  // namespace network
