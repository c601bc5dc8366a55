/*
 * Parses an MQTT viewer source into broker, prefix and serial, builds a job's topic names, and
 * writes records as JSON. MqttJsonWriter escapes and numbers the column names once per header, so
 * each later Format call only appends numbers to a reused buffer. FormatMqttJson is the one-record
 * form: it builds a new writer on every call.
 */
#include "network/MqttTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace network {

namespace {

// Writes text into error only when error is non-null, and always returns false.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

// Trailing slashes are stripped before the last segment is taken, so a path "a/SN42/" gives serial
// "SN42" and a prefix normalized from "a". An empty serial, a serial holding '+' or '#', or a
// prefix NormalizeTopicPrefix refuses all fail with the form text.
std::optional<MqttSource> ParseMqttSource(std::string_view text, std::string* error) {
    const char* form = "an MQTT source is mqtt://HOST:PORT/PREFIX/SERIAL (or mqtts://)";
    std::optional<BrokerAddress> b = ParseBrokerUrl(text, error);
    if (!b) return std::nullopt;
    MqttSource s;
    std::string path = b->path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t last = path.rfind('/');
    s.serial = last == std::string::npos ? path : path.substr(last + 1);
    std::optional<std::string> prefix =
        NormalizeTopicPrefix(last == std::string::npos ? "" : path.substr(0, last));
    if (s.serial.empty() || !prefix || s.serial.find_first_of("+#") != std::string::npos) {
        Fail(error, form);
        return std::nullopt;
    }
    s.prefix = *prefix;
    b->path.clear();
    s.broker = *b;
    return s;
}

std::string TopicSerial(std::string_view serial) {
    // For example "A/1#" becomes "A_1_".
    std::string out(serial);
    for (char& c : out)
        if (c == '/' || c == '+' || c == '#') c = '_';
    return out.empty() ? "unknown" : out;
}

std::string JobTopic(std::string_view prefix, std::string_view serial, std::string_view leaf) {
    std::string out;
    if (!prefix.empty()) out = std::string(prefix) + "/";
    return out + std::string(serial) + "/" + std::string(leaf);
}

MqttJsonWriter::MqttJsonWriter(const JobHeader& header) {
    std::map<std::string, int> seen;
    // Keys are made for every column, not just for varCount, so a record with more values than the
    // header names still finds a key. Repeats count from one: "T","T","T" become "T", "T#2",
    // "T#3".
    for (int i = 0; i < kMaxVariables; ++i) {
        const auto k = static_cast<std::size_t>(i);
        std::string name = i < header.varCount ? header.names[k].str() : std::string();
        if (name.empty()) name = "Var " + std::to_string(i + 1);
        const int n = ++seen[name];
        if (n > 1) name += "#" + std::to_string(n);
        // The replace handler turns bytes that are not valid UTF-8 into replacement characters
        // instead of throwing.
        keys_[k] = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ':';
    }
}

const std::string& MqttJsonWriter::Format(const Data& record) {
    out_.assign("{\"time\":");
    char number[400];  // the largest double has 309 integer digits
    auto append = [this, &number](std::to_chars_result r) { out_.append(number, r.ptr); };
    append(std::to_chars(number, number + sizeof number, record.time));
    out_ += ",\"fraction\":";
    append(std::to_chars(number, number + sizeof number, record.fraction));
    out_ += ",\"values\":{";
    // Clamping keeps a bad count from reading past values or keys_; a count of 0 or less gives
    // "values":{}.
    const int count = std::clamp(record.count, 0, kMaxVariables);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (i > 0) out_ += ',';
        out_ += keys_[k];
        const double v = record.values[k];
        // JSON has no NaN or infinity, so those become null; 1.5 becomes 1.5000.
        if (std::isfinite(v))
            append(std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 4));
        else
            out_ += "null";
    }
    out_ += "}}";
    return out_;
}

std::string FormatMqttJson(const JobHeader& header, const Data& record) {
    MqttJsonWriter writer(header);
    return writer.Format(record);
}

}  // namespace network
