#include "network/CloudDirectory.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace network {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// White space as the classic locale counts it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns 0 when at is at the end or not on a digit.
std::size_t Digits(std::string_view s, std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && IsDigit(s[end])) ++end;
    return end - at;
}

// "URL=http://A.B.C.D:PORT" at the start of s: the address and port texts.
bool UrlAt(std::string_view s, std::string_view& address, std::string_view& port) {
    constexpr std::string_view kPrefix = "URL=http://";
    if (s.substr(0, kPrefix.size()) != kPrefix) return false;
    std::size_t at = kPrefix.size();
    for (int part = 0; part < 4; ++part) {
        const std::size_t n = Digits(s, at);
        if (n == 0) return false;
        at += n;
        const char next = part < 3 ? '.' : ':';
        if (at >= s.size() || s[at] != next) return false;
        ++at;
    }
    const std::size_t n = Digits(s, at);
    if (n == 0) return false;
    // at - 1 leaves out the ':' before the port.
    address = s.substr(kPrefix.size(), at - 1 - kPrefix.size());
    port = s.substr(at, n);
    return true;
}

std::string UrlInLine(std::string_view line, int defaultPort) {
    // Where a URL stands, in order, so that each "<meta" finds the last one in its reach.
    std::vector<std::size_t> urls;
    for (std::size_t q = line.find("URL=http://"); q != std::string_view::npos;
         q = line.find("URL=http://", q + 1)) {
        std::string_view a, p;
        if (UrlAt(line.substr(q), a, p)) urls.push_back(q);
    }
    if (urls.empty()) return {};
    // A "<meta" with no white space right after it, such as "<metadata", is skipped.
    for (std::size_t m = line.find("<meta"); m != std::string_view::npos; m = line.find("<meta", m + 1)) {
        std::size_t from = m + 5;
        if (from >= line.size() || !IsSpace(line[from])) continue;
        while (from < line.size() && IsSpace(line[from])) ++from;
        // After the white space, a CR ends what the tag may span.
        const std::size_t cr = line.find('\r', from);
        const std::size_t to = cr == std::string_view::npos ? line.size() : cr;
        // upper_bound picks the last URL starting at or before the tag's end. If that URL starts
        // before the tag's white space ends, this tag yields nothing.
        auto it = std::upper_bound(urls.begin(), urls.end(), to);
        if (it == urls.begin()) continue;
        const std::size_t q = *--it;
        if (q < from) continue;
        std::string_view address, portText;
        UrlAt(line.substr(q), address, portText);
        int port = 0;
        // Accumulation stops growing once past 99999, so a long digit run cannot overflow. "0"
        // falls back to defaultPort, so ":0" gives port 8000 for the client's default.
        for (char c : portText) port = port > 99999 ? port : port * 10 + (c - '0');
        if (port == 0) port = defaultPort;
        return "http://" + std::string(address) + ":" + std::to_string(port);
    }
    return {};
}

// Only text is lower-cased, so the prefix must be given in lower case. "Application/JSON;
// charset=utf-8" matches "application/json".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Refuses a body nested deeper or holding more values than a directory answer does, by one pass
// over its text (strings and their escapes skipped); the parser checks the rest.
std::optional<CloudBodyError> ShapeRefusal(std::string_view text) {
    int depth = 0;
    std::size_t values = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // Each opening bracket counts as a level and as a value, and each comma as another
                // value. "[1,2]" counts depth 1 and 2 values.
                if (++depth > kMaxCloudJsonDepth)
                    return CloudBodyError{0, "The cloud's answer is nested deeper than " +
                                                 std::to_string(kMaxCloudJsonDepth) + " levels"};
                [[fallthrough]];
            case ',':
                if (++values > kMaxCloudJsonValues)
                    return CloudBodyError{0, "The cloud's answer holds more than " +
                                                 std::to_string(kMaxCloudJsonValues) + " values"};
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

// The elements of an array, or the member values of an object.
std::vector<const nlohmann::ordered_json*> Elements(const nlohmann::ordered_json& body) {
    std::vector<const nlohmann::ordered_json*> out;
    // A scalar or null body gives no elements.
    if (body.is_array() || body.is_object())
        for (const auto& e : body) out.push_back(&e);
    return out;
}

std::string StringOf(const nlohmann::ordered_json& e, const char* key) {
    const auto it = e.find(key);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int IntOf(const nlohmann::ordered_json& e, const char* key) {
    const auto it = e.find(key);
    // Only JSON integers count, so floats, strings and booleans give 0. Values are clamped to
    // ±0x7fffffff, so 5000000000 becomes 2147483647.
    if (it == e.end() || !it->is_number_integer()) return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > 0x7fffffffu ? 0x7fffffff : static_cast<int>(v);
    }
    const auto v = it->get<std::int64_t>();
    return v > 0x7fffffff ? 0x7fffffff : v < -0x7fffffff ? -0x7fffffff : static_cast<int>(v);
}

bool SampleOf(const nlohmann::ordered_json& e) {
    const auto it = e.find("isSample");
    if (it == e.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Besides true and false, only the integer 1 means a sample.
    return IntOf(e, "isSample") == 1;
}

}  // namespace

std::string DirectoryUrlFromLookupPage(std::string_view page, int defaultPort) {
    std::size_t start = 0;
    while (start < page.size()) {
        // Lines split on '\n' only. A trailing '\r' stays in the line, where UrlInLine treats it
        // as the end of the tag.
        std::size_t end = page.find('\n', start);
        if (end == std::string_view::npos) end = page.size();
        std::string url = UrlInLine(page.substr(start, end - start), defaultPort);
        if (!url.empty()) return url;
        start = end + 1;
    }
    return {};
}

std::optional<CloudBodyError> ParseCloudBody(std::string_view contentType, std::string_view text,
                                             nlohmann::ordered_json& body) {
    body = nullptr;
    // The content type is checked first and is the only refusal with code -1. Shape and parse
    // refusals carry code 0.
    if (!StartsWithNoCase(contentType, "application/json")) return CloudBodyError{-1, "Invalid content-type"};
    if (auto refused = ShapeRefusal(text)) return refused;
    try {
        body = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception& e) {
        body = nullptr;
        return CloudBodyError{0, e.what()};
    }
    return std::nullopt;
}

bool CloudCompaniesOf(const nlohmann::ordered_json& body, std::vector<CloudCompany>& out) {
    out.clear();
    // An array whose elements are not objects, such as [1,2], still returns true with no
    // companies.
    if (!(body.is_array() || body.is_object()) || body.empty()) return false;
    for (const nlohmann::ordered_json* item : Elements(body))
        if (item->is_object()) out.push_back({StringOf(*item, "name"), IntOf(*item, "id")});
    return true;
}

std::vector<CloudBox> CloudBoxesOf(const nlohmann::ordered_json& body) {
    std::vector<CloudBox> out;
    // Never fails. A body that is neither an array nor an object gives an empty list.
    for (const nlohmann::ordered_json* item : Elements(body))
        if (item->is_object())
            out.push_back({StringOf(*item, "nickname"), StringOf(*item, "serialNumber"), SampleOf(*item),
                           IntOf(*item, "dataPort")});
    return out;
}

}  // namespace network
