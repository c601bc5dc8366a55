#pragma once
// `record --mqtt URL [--mqtt-prefix P] [--mqtt-queue N]`: publishes the recorded job to an MQTT
// broker as the desktop program does. The other settings (client id, user, password, QoS, CA
// file) come from the configuration's mqtt element, which also turns publishing on by itself.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "document/TidemarkDoc.h"
#include "network/MqttPublisher.h"

class RecordMqtt {
public:
    void SetUrl(std::string url) { url_ = std::move(url); }
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    void SetQueueRecords(int n) { queue_ = n; }

    // Starts the publisher when the options or the configuration ask for it and hands it to the
    // document. Prints {"kind":"mqtt","event":"started",...} and the publisher's notices; false
    // (with an "error" line) when the settings cannot be used.
    using Print = std::function<void(const nlohmann::json&)>;
    bool Start(CTidemarkDoc& doc, const Config& config, const Print& print);
    // Gives the publisher up to timeoutMs to hand over what is queued, prints the counts and stops.
    void Finish(int timeoutMs, const Print& print);

private:
    std::optional<std::string> url_;
    std::optional<std::string> prefix_;
    std::optional<int> queue_;
    std::unique_ptr<network::MqttPublisher> publisher_;
};
