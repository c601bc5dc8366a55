#include "network/MqttTexts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/Numbers.h"

namespace network {

namespace {

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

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

std::string FormatMqttJson(const JobHeader& header, const Data& record) {
    std::string out = "{\"time\":" + std::to_string(record.time) +
                      ",\"fraction\":" + std::to_string(record.fraction) + ",\"values\":{";
    const int count = std::clamp(record.count, 0, kMaxVariables);
    std::map<std::string, int> seen;
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        std::string name = i < header.varCount ? header.names[k].str() : std::string();
        if (name.empty()) name = "Var " + std::to_string(i + 1);
        const int n = ++seen[name];
        if (n > 1) name += "#" + std::to_string(n);
        if (i > 0) out += ',';
        out += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ':';
        const double v = record.values[k];
        out += std::isfinite(v) ? platform::FormatFixed(v, 4) : "null";
    }
    return out + "}}";
}

}  // namespace network
