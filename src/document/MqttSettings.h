#pragma once
// The MQTT relay's settings (element mqtt of the configuration), the broker address they name and
// the checks the Data Options dialog and the command line make before using them.
#include <optional>
#include <string>
#include <string_view>

class Config;

struct MqttSettings {
    static constexpr int kDefaultQueueRecords = 600;  // ten minutes at one record a second
    static constexpr const char* kDefaultPrefix = "helmscope";

    bool enabled = false;
    std::string url;  // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string clientId;
    std::string user;
    std::string password;
    std::string prefix = kDefaultPrefix;
    int qosData = 1;
    int qosComments = 1;
    std::string caFile;  // mqtts: this CA file instead of the system's store
    int queueRecords = kDefaultQueueRecords;
    friend bool operator==(const MqttSettings&, const MqttSettings&) = default;
};
MqttSettings ReadMqttSettings(const Config& config);
// Writes every setting under mqtt (created when missing) and saves; false when saving failed.
bool WriteMqttSettings(Config& config, const MqttSettings& s);

struct BrokerAddress {
    bool tls = false;
    std::string host;
    int port = 1883;
    std::string path;  // what follows the port's "/", without it
    // "HOST:PORT" for messages (never the user or the password).
    std::string Describe() const;
};
// "mqtt://HOST[:PORT][/PATH]" or "mqtts://..." (ports 1883 and 8883 by default; an IPv6 address in
// brackets). A user or password in the address is refused: they have their own settings, which
// are never shown.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string* error = nullptr);

// Why settings cannot be used; "" when they can (the URL is only checked when enabled).
std::string CheckMqttSettings(const MqttSettings& s);
// A topic prefix without wildcards; leading and trailing slashes removed.
std::optional<std::string> NormalizeTopicPrefix(std::string_view prefix);
