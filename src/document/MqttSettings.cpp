/*
 * Reads and writes the broker connection settings as attributes of an "mqtt" element in the
 * application configuration, and checks them. Reading keeps each default when an attribute is
 * missing or out of range, and writing stores every field and saves the configuration. The broker
 * address is parsed into scheme, host, port and path, and the topic prefix is checked for
 * wildcards and trimmed of slashes. CheckMqttSettings combines these checks, verifying the address
 * only when the connection is enabled.
 */
#include "document/MqttSettings.h"

#include "app/Config.h"
#include "platform/Numbers.h"

namespace {

int QosOf(const pugi::xml_node& n, const char* name, int fallback) {
    const pugi::xml_attribute a = n.attribute(name);
    if (!a) return fallback;
    std::size_t used = 0;
    // A value counts only when LeadingInt used at least one character and gives 0, 1 or 2;
    // anything else keeps the fallback, which is the setting's default.
    const int v = platform::LeadingInt(a.value(), &used);
    return used > 0 && v >= 0 && v <= 2 ? v : fallback;
}

bool PortOf(std::string_view text, int& port) {
    std::size_t used = 0;
    const int v = platform::LeadingInt(text, &used);
    // Unlike the quality of service, the whole text must be a number in 1..65535, so "1883x" and
    // "0" are both rejected.
    if (used == 0 || used != text.size() || v <= 0 || v > 65535) return false;
    port = v;
    return true;
}

bool Fail(std::string* error, std::string text) {
    // The message is stored only when the caller asked for one; callers here return nullopt
    // themselves.
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

MqttSettings ReadMqttSettings(const Config& config) {
    MqttSettings s;
    const pugi::xml_node n = config.Find("mqtt");
    if (!n) return s;
    s.enabled = n.attribute("enabled").as_bool(false);
    s.url = n.attribute("url").value();
    s.clientId = n.attribute("clientId").value();
    s.user = n.attribute("user").value();
    s.password = n.attribute("password").value();
    // The prefix is replaced only when the attribute exists, so an absent one keeps the default
    // while an empty one clears it.
    if (const auto a = n.attribute("prefix")) s.prefix = a.value();
    s.qosData = QosOf(n, "qosData", s.qosData);
    s.qosComments = QosOf(n, "qosComments", s.qosComments);
    s.caFile = n.attribute("caFile").value();
    if (const auto a = n.attribute("queueRecords")) {
        const int v = platform::LeadingInt(a.value());
        // A zero, negative or unreadable queue size keeps the default.
        if (v > 0) s.queueRecords = v;
    }
    return s;
}

bool WriteMqttSettings(Config& config, const MqttSettings& s) {
    pugi::xml_node n = config.FindOrCreate("mqtt");
    if (!n) return false;
    SetAttribute(n, "enabled", s.enabled ? "1" : "0");
    SetAttribute(n, "url", s.url);
    SetAttribute(n, "clientId", s.clientId);
    SetAttribute(n, "user", s.user);
    SetAttribute(n, "password", s.password);
    SetAttribute(n, "prefix", s.prefix);
    SetAttribute(n, "qosData", std::to_string(s.qosData));
    SetAttribute(n, "qosComments", std::to_string(s.qosComments));
    SetAttribute(n, "caFile", s.caFile);
    SetAttribute(n, "queueRecords", std::to_string(s.queueRecords));
    // The result is whether the configuration was saved; the element is edited in memory either
    // way.
    return config.SaveConfig();
}

std::string BrokerAddress::Describe() const {
    // A host containing ':' is an IPv6 literal and is bracketed, e.g. "[::1]:8883".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string* error) {
    BrokerAddress b;
    const char* form = "a broker address is mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    if (url.rfind("mqtt://", 0) == 0) {
        url.remove_prefix(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        url.remove_prefix(8);
        b.tls = true;
        // mqtts sets TLS and its port 8883; mqtt keeps the struct's default port unless the
        // address names one.
        b.port = 8883;
    } else {
        Fail(error, form);
        return std::nullopt;
    }
    const std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    // Everything after the first '/' is kept as the path, without that slash.
    if (slash != std::string_view::npos) b.path = std::string(url.substr(slash + 1));
    if (authority.find('@') != std::string_view::npos) {
        Fail(error, "the broker address must not hold a user or password; they are separate settings");
        return std::nullopt;
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            Fail(error, form);
            return std::nullopt;
        }
        b.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                Fail(error, form);
                return std::nullopt;
            }
            port = rest.substr(1);
            if (port.empty()) port = "x";
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        b.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1).empty() ? "x" : authority.substr(colon + 1);
    }
    if (b.host.empty() || (!port.empty() && !PortOf(port, b.port))) {
        Fail(error, form);
        return std::nullopt;
    }
    return b;
}

std::optional<std::string> NormalizeTopicPrefix(std::string_view prefix) {
    // '+' and '#' are MQTT topic wildcards and a NUL cannot appear in a topic, so such prefixes
    // are refused.
    if (prefix.find_first_of("+#") != std::string_view::npos) return std::nullopt;
    if (prefix.find('\0') != std::string_view::npos) return std::nullopt;
    while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    // For example, "/plant/a/" becomes "plant/a"; a prefix of slashes only becomes "".
    return std::string(prefix);
}

std::string CheckMqttSettings(const MqttSettings& s) {
    // Prefix and quality of service are checked even when MQTT is disabled, so stored settings
    // stay valid for a later enable.
    if (!NormalizeTopicPrefix(s.prefix)) return "The topic prefix must not contain '+' or '#'.";
    if (s.qosData < 0 || s.qosData > 2 || s.qosComments < 0 || s.qosComments > 2)
        return "The quality of service is 0, 1 or 2.";
    if (!s.enabled) return {};
    std::string error;
    const std::optional<BrokerAddress> b = ParseBrokerUrl(s.url, &error);
    if (!b) return "The MQTT broker address is not valid: " + error + ".";
    if (!b->path.empty())
        return "The MQTT broker address is mqtt://HOST[:PORT] without a path; the topic prefix is a separate "
               "setting.";
    // "" means the settings are acceptable; any other return is the message to show.
    return {};
}
