#pragma once
// The historian's MQTT client: subscribes to the relay's PREFIX/+/header, /data and /comments at
// QoS 1 over MQTT 5 (the relay's stream positions arrive as user properties) and hands each
// message to a sink on its own thread.
//
// The session is persistent (a fixed client id, no clean start, a session expiry of a week): while
// the service is away or pauses, the broker keeps queueing the site's messages for it, within the
// broker's own bounds (mosquitto: max_queued_messages), and hands them over on the next
// connection. So the intake pauses by disconnecting: when the sink says its buffer is full the
// client disconnects, and it connects again once the buffer has room.
//
// Threads: one worker ("historian-mqtt") owns the libmosquitto client; it drives libmosquitto's
// loop itself around its own poll, so Stop wakes it at once. Reconnection after a lost or failed
// connection: 0.5 s, doubling to 30 s.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "historian/RelayMessage.h"
#include "platform/ErrorRecord.h"
#include "platform/WakeFd.h"

namespace historian {

struct SubscriberOptions {
    std::string url;     // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string prefix;  // the relay's topic prefix
    std::string user;
    std::string password;  // never shown
    std::string caFile;    // mqtts: this CA file instead of the system's store
    std::string clientId = "helmscope-historian";
    int sessionExpirySeconds = 7 * 24 * 3600;
};

class RelaySubscriber {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kKeepAliveSeconds = 30;
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30000;
    // QoS 1 messages the broker may have on the way before an acknowledgement.
    static constexpr int kReceiveMaximum = 1000;
    // What one message may be at most (the broker is told; a relay's largest is a few KiB).
    static constexpr int kMaximumPacket = 1 << 20;
    // Messages read in one go before the buffer's room is looked at again.
    static constexpr int kReadBurst = 1000;

    enum class Event { kConnected, kLost, kFailed, kRefused, kPaused, kResumed };
    using Notice = std::function<void(Event, const std::string& text)>;
    // One message of the relay's topics, stamped or not.
    using Sink = std::function<void(const RelayTopic&, std::string_view payload, const Stamp&)>;
    // Asked before every read: false pauses the intake (or keeps it paused).
    using Room = std::function<bool()>;

    RelaySubscriber() = default;
    ~RelaySubscriber();
    RelaySubscriber(const RelaySubscriber&) = delete;
    RelaySubscriber& operator=(const RelaySubscriber&) = delete;

    // Checks the options and starts the worker, which connects by itself.
    platform::ErrorRecord Start(const SubscriberOptions& options, Sink sink, Room room, Notice notice);
    // Disconnects (the broker keeps the session) and ends the worker.
    void Stop();
    // The sink's buffer drained: the worker looks at Room again at once.
    void Wake();

private:
    struct Client;
    void Run(std::shared_ptr<Client> client);

    std::unique_ptr<platform::WakeFd> wake_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace historian
