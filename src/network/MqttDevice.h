#pragma once
// MqttDevice: a job published to an MQTT broker as a byte stream for the logger-text driver in
// remote-viewer mode. It subscribes to PREFIX/SERIAL/header first (the broker answers with the
// retained header at once), then to /data and /comments, and hands the messages on in arrival
// order; records and comments that come before any header are skipped, so a viewer always starts
// with a header, as it does on the data server.
//
// Open runs on the caller's thread (bounded by the connect time-out, Cancel ends it at once); the
// reader thread then drives the client inside Read, so the device has no thread of its own.
#include <atomic>
#include <optional>
#include <string>

#include "link/Device.h"
#include "network/MqttGuard.h"
#include "network/MqttTexts.h"
#include "network/MqttViewerStream.h"
#include "platform/WakeFd.h"

class Config;
struct mosquitto;
struct mosquitto_message;

namespace network {

struct MqttOptions : DeviceOptions {
    MqttOptions() = default;
    explicit MqttOptions(MqttSource source) : source(std::move(source)) {}
    std::unique_ptr<DeviceOptions> Clone() const override { return std::make_unique<MqttOptions>(*this); }
    // "mqtt://HOST:PORT/PREFIX/SERIAL" (no user, no password).
    std::string Describe() const;

    MqttSource source;
    std::string user;
    std::string password;
    std::string caFile;  // mqtts: this CA file instead of the system's store
};

// What "From MQTT Broker..." last connected to (element primaryMqtt: url, user, password, caFile).
struct MqttViewerSettings {
    std::string url;  // mqtt://HOST:PORT/PREFIX/SERIAL
    std::string user;
    std::string password;
    std::string caFile;
    friend bool operator==(const MqttViewerSettings&, const MqttViewerSettings&) = default;
};
MqttViewerSettings ReadMqttViewerSettings(const Config& config);
// Stores the settings under primaryMqtt and saves; false when saving failed.
bool WriteMqttViewerSettings(Config& config, const MqttViewerSettings& s);
// The device's options for the settings; nothing when the address is not a source.
std::optional<MqttOptions> MqttViewerOptions(const MqttViewerSettings& s);

class MqttDevice : public CDevice {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kKeepAliveSeconds = 30;

    explicit MqttDevice(const MqttOptions& options);
    ~MqttDevice() override;

    // Connects, waits for the broker's answer and subscribes. A refusal of the user or password
    // fails with a text that says so.
    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    // Blocks until bytes arrive, the connection fails (-1, error set) or Cancel (-2).
    int Read(void* buffer, int length) override;
    // Nothing goes back to the broker: a viewer's comment has no way to the logger from here.
    int Write(const void* buffer, int length) override;
    void Cancel(int code) override;

    const MqttOptions& Options() const { return static_cast<const MqttOptions&>(GetOptions()); }

private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    // One wait on the socket and the wake-up, then libmosquitto's reading, writing and keep-alive;
    // false when the connection failed (error set).
    bool Pump(int timeoutMs);
    bool Fail(platform::ErrorRecord& out, std::string text);

    mosquitto* mosq_ = nullptr;
    // Between the client and a plain-TCP broker: no packet longer than the guard's bound.
    std::unique_ptr<MqttPacketGuard> guard_;
    platform::WakeFd wake_;
    std::atomic<bool> stopped_{false};
    std::string where_;
    std::string reason_;  // why the last Pump failed
    std::string topicHeader_, topicData_, topicComments_;
    MqttViewerStream stream_;  // bytes for Read
    bool connack_ = false;
    int connackCode_ = 0;
    bool disconnected_ = false;
};

}  // namespace network
