/*
 * Subscribes to the relay's topics on an MQTT 5 broker through libmosquitto and hands each
 * matching message to a sink. Start checks the options and builds a Client that holds the
 * mosquitto handle and the callbacks. It then starts a worker thread in Run that owns all network
 * traffic. The callbacks run inside Run's mosquitto_loop_read calls on that thread, and they only
 * set Client flags that Run reads afterwards. Run moves between idle, connecting, connected and
 * paused states, retries with doubling delays, and pauses while the room callback reports no
 * space. Stop sets stop_ and signals the wake descriptor, then joins the worker.
 */
#include "historian/RelaySubscriber.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "document/MqttSettings.h"

namespace historian {

namespace {

using Clock = std::chrono::steady_clock;

// MOSQ_ERR_ERRNO means the reason is in errno. Trailing periods are stripped because callers add
// their own.
std::string ErrorText(int rc) {
    std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// libmosquitto connects with MQTT 5 properties only by a blocking connect; first this computer
// tries the broker itself, within the connect time-out and woken by wakeFd, so that an unreachable
// broker never holds the worker (or Stop) for the system's minutes-long connect time-out.
std::string Reachable(const std::string& host, int port, int wakeFd, int timeoutMs) {
    // Returns "" when one of the broker's addresses accepts a TCP connection, and otherwise the
    // last reason.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
        return ::gai_strerror(rc);
    std::string why = "no address";
    // A single deadline covers all addresses, so the whole probe never takes longer than
    // timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect usually reports EINPROGRESS. Writability then means it finished,
        // and SO_ERROR tells whether it succeeded.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (::poll(fds, 2, static_cast<int>(std::max<long long>(left, 0))) > 0 &&
                (fds[0].revents & POLLOUT)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
                errno = err;
            } else {
                // A time-out or a wake abandons the remaining addresses too.
                why = fds[1].revents & POLLIN ? "stopped"
                                              : "no answer within " + std::to_string(timeoutMs / 1000) + " s";
                ::close(fd);
                break;
            }
        }
        // A failed address records its reason and the loop moves on to the next address. The probe
        // socket is closed either way, because libmosquitto connects again itself.
        if (rc != 0) why = std::strerror(errno);
        ::close(fd);
        if (rc == 0) {
            why.clear();
            break;
        }
    }
    ::freeaddrinfo(found);
    return why;
}

}  // namespace

// Shared between Start and the worker through shared_ptr, and handed to libmosquitto as the
// callback object. connack, connackCode, subscribed and disconnected are set by callbacks and
// cleared by Run once it has handled them.
struct RelaySubscriber::Client {
    mosquitto* mosq = nullptr;
    SubscriberOptions options;
    BrokerAddress broker;
    std::string prefix;
    Sink sink;
    Room room;
    Notice notice;
    bool connack = false;
    int connackCode = 0;
    bool subscribed = false;
    bool disconnected = false;

    ~Client() {
        if (mosq) mosquitto_destroy(mosq);
    }
};

RelaySubscriber::~RelaySubscriber() {
    Stop();
}

platform::ErrorRecord RelaySubscriber::Start(const SubscriberOptions& options, Sink sink, Room room,
                                             Notice notice) {
    // Stopping first means only one worker ever uses the object's wake_ and stop_.
    Stop();
    platform::ErrorRecord e;
    auto fail = [&e](std::string text) {
        e.failed = true;
        e.code = -1;
        e.message = std::move(text);
        return e;
    };
    std::string error;
    const std::optional<BrokerAddress> broker = ParseBrokerUrl(options.url, &error);
    if (!broker) return fail("The MQTT broker address is not valid: " + error + ".");
    if (!broker->path.empty())
        return fail(
            "The MQTT broker address is mqtt://HOST[:PORT] without a path; the topic prefix is a separate "
            "option.");
    const std::optional<std::string> prefix = NormalizeTopicPrefix(options.prefix);
    if (!prefix) return fail("The topic prefix may not hold + or #.");
    // Without clean start the broker files the session under the client id, so an empty id cannot
    // be allowed.
    if (options.clientId.empty())
        return fail("The MQTT client id may not be empty: the broker keeps the session by it.");

    static std::once_flag once;
    // mosquitto_lib_init runs once per process, whichever subscriber starts first.
    std::call_once(once, [] { mosquitto_lib_init(); });
    auto client = std::make_shared<Client>();
    client->options = options;
    client->broker = *broker;
    client->prefix = *prefix;
    client->sink = std::move(sink);
    client->room = std::move(room);
    client->notice = std::move(notice);
    // No clean start: the broker keeps the session (and queues for it) between connections.
    client->mosq = mosquitto_new(options.clientId.c_str(), false, client.get());
    if (!client->mosq)
        return fail("The MQTT client could not be made: " + std::string(std::strerror(errno)) + ".");
    // MQTT 5 is required: the stream position arrives as user properties.
    mosquitto_int_option(client->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(client->mosq, MOSQ_OPT_RECEIVE_MAXIMUM, kReceiveMaximum);
    if (!options.user.empty() &&
        mosquitto_username_pw_set(client->mosq, options.user.c_str(),
                                  options.password.empty() ? nullptr : options.password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return fail("The MQTT user name cannot be used.");
    if (broker->tls) {
        // A CA file, when given, replaces the operating system's certificate store.
        const int rc =
            !options.caFile.empty()
                ? mosquitto_tls_set(client->mosq, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr)
                : mosquitto_int_option(client->mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("The certificates for the MQTT broker cannot be used: " + ErrorText(rc) + ".");
    }
    mosquitto_connect_v5_callback_set(client->mosq,
                                      [](mosquitto*, void* obj, int rc, int, const mosquitto_property*) {
                                          auto* c = static_cast<Client*>(obj);
                                          c->connack = true;
                                          c->connackCode = rc;
                                      });
    mosquitto_subscribe_callback_set(client->mosq, [](mosquitto*, void* obj, int, int, const int*) {
        static_cast<Client*>(obj)->subscribed = true;
    });
    mosquitto_disconnect_callback_set(
        client->mosq, [](mosquitto*, void* obj, int) { static_cast<Client*>(obj)->disconnected = true; });
    mosquitto_message_v5_callback_set(
        client->mosq, [](mosquitto*, void* obj, const mosquitto_message* m, const mosquitto_property* props) {
            auto* c = static_cast<Client*>(obj);
            // Messages on any other topic are dropped here, so the sink sees only header, data and
            // comment messages of a site.
            const std::optional<RelayTopic> topic = ParseRelayTopic(m->topic ? m->topic : "", c->prefix);
            if (!topic) return;
            Stamp stamp;
            bool readable = true;
            const mosquitto_property* p = props;
            // mosquitto_property_read_string_pair returns the user property it found, or null when
            // none is left. After the first call it skips the property it is given, so the loop
            // walks each one.
            for (bool first = true; p; first = false) {
                char* name = nullptr;
                char* value = nullptr;
                p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value, !first);
                if (p && name && value) readable = TakeStampProperty(name, value, stamp) && readable;
                std::free(name);
                std::free(value);
            }
            // One bad job or seq value discards the whole stamp, so Complete() is false instead of
            // a half-read position being passed on.
            if (!readable) stamp = Stamp{};
            // A negative payloadlen is treated as an empty payload. The sink runs on the worker
            // thread.
            c->sink(*topic,
                    std::string_view(static_cast<const char*>(m->payload),
                                     static_cast<std::size_t>(std::max(m->payloadlen, 0))),
                    stamp);
        });
    // The wake descriptor exists before the worker starts, because both Run and Stop use it.
    wake_ = std::make_unique<platform::WakeFd>();
    stop_ = false;
    worker_ = std::thread([this, client] { Run(client); });
    return e;
}

void RelaySubscriber::Stop() {
    // Stop is a no-op without a running worker, so the destructor and Start can always call it.
    if (!worker_.joinable()) return;
    // stop_ is set before the signal so that the woken worker sees it when poll returns.
    stop_ = true;
    wake_->Signal();
    worker_.join();
}

void RelaySubscriber::Wake() {
    // Interrupts the worker's poll so that room and state are looked at at once instead of after
    // its time-out.
    if (wake_) wake_->Signal();
}

void RelaySubscriber::Run(std::shared_ptr<Client> client) {
    ::pthread_setname_np(::pthread_self(), "historian-mqtt");
    Client& c = *client;
    mosquitto* mosq = c.mosq;
    const std::string where = c.broker.Describe();
    auto tell = [&c](Event e, const std::string& text) {
        if (c.notice) c.notice(e, text);
    };
    enum class State { kIdle, kConnecting, kConnected, kPaused } state = State::kIdle;
    bool everConnected = false, downReported = false, refusedReported = false;
    // The retry delay starts at kFirstRetryMs and doubles with each failure up to kLastRetryMs. A
    // successful CONNACK resets it.
    int retryMs = kFirstRetryMs;
    Clock::time_point nextAttempt = Clock::now(), connectDeadline{};

    mosquitto_property* connectProps = nullptr;
    // The session expiry lets the broker keep the session and its queue for that many seconds
    // after a disconnect.
    mosquitto_property_add_int32(&connectProps, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 static_cast<std::uint32_t>(c.options.sessionExpirySeconds));
    mosquitto_property_add_int32(&connectProps, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaximumPacket);
    // "+" matches one topic level, the serial. With prefix "sites" the filters are
    // "sites/+/header", "sites/+/data" and "sites/+/comments".
    const std::string topics[] = {c.prefix.empty() ? "+/header" : c.prefix + "/+/header",
                                  c.prefix.empty() ? "+/data" : c.prefix + "/+/data",
                                  c.prefix.empty() ? "+/comments" : c.prefix + "/+/comments"};

    // Moves to idle and schedules the next attempt. Only the first failure of an outage is
    // reported: downReported is cleared by a successful CONNACK. A refusal waits the longest delay
    // and is reported elsewhere.
    auto down = [&](const std::string& why, bool refused = false) {
        const bool wasConnected = state == State::kConnected;
        state = State::kIdle;
        nextAttempt = Clock::now() + std::chrono::milliseconds(refused ? kLastRetryMs : retryMs);
        retryMs = std::min(retryMs * 2, kLastRetryMs);
        if (refused || downReported) return;
        downReported = true;
        // Lost once a connection has ever succeeded in this run, otherwise Failed.
        if (wasConnected || everConnected)
            tell(Event::kLost,
                 "The connection to the MQTT broker at " + where + " was lost: " + why +
                     ". The broker keeps the sites' messages for this service until it is back.");
        else
            tell(Event::kFailed, "Could not connect to the MQTT broker at " + where + ": " + why + ".");
    };

    while (!stop_) {
        Clock::time_point now = Clock::now();
        // A full buffer: the broker holds the messages meanwhile (the session stays).
        if (state == State::kConnected && !c.room()) {
            // DISCONNECT is flushed at once so that the broker starts holding messages, while the
            // session stays alive.
            mosquitto_disconnect(mosq);
            mosquitto_loop_write(mosq, 1);
            state = State::kPaused;
            tell(Event::kPaused, "");
        }
        if (state == State::kPaused && c.room()) {
            state = State::kIdle;
            // Resuming tries to connect immediately, without the back-off delay.
            nextAttempt = now;
            tell(Event::kResumed, "");
        }
        if (state == State::kIdle && now >= nextAttempt) {
            // Blocks for up to kConnectTimeoutMs, but the wake descriptor ends it early. That is
            // why stop_ is checked straight after.
            const std::string why = Reachable(c.broker.host, c.broker.port, wake_->fd(), kConnectTimeoutMs);
            if (stop_) break;
            // libmosquitto is asked to connect only after the probe has reached the broker.
            const int rc = why.empty() ? mosquitto_connect_bind_v5(mosq, c.broker.host.c_str(), c.broker.port,
                                                                   kKeepAliveSeconds, nullptr, connectProps)
                                       : MOSQ_ERR_SUCCESS;
            now = Clock::now();
            if (!why.empty()) {
                down(why);
            } else if (rc == MOSQ_ERR_SUCCESS) {
                // Flags from an earlier connection are cleared so that only this attempt's
                // callbacks count.
                c.connack = c.disconnected = c.subscribed = false;
                state = State::kConnecting;
                connectDeadline = now + std::chrono::milliseconds(kConnectTimeoutMs);
            } else {
                down(ErrorText(rc));
            }
        }

        pollfd fds[2] = {{wake_->fd(), POLLIN, 0}, {-1, 0, 0}};
        int timeout = 1000;
        // The broker socket is watched only while connecting or connected. POLLOUT is asked for
        // only when libmosquitto has output queued.
        if (state == State::kConnecting || state == State::kConnected) {
            fds[1].fd = mosquitto_socket(mosq);
            fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0));
        } else if (state == State::kIdle) {
            // Idle waits until the next attempt is due, but never more than a second, so stop_ is
            // still checked promptly.
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - now).count(), 0, 1000));
        } else {
            timeout = 200;  // paused: the buffer's room is looked at again
        }
        ::poll(fds, 2, timeout);
        // Clearing the wake descriptor keeps later polls from returning at once.
        if (fds[0].revents & POLLIN) wake_->Clear();
        if (stop_) break;

        int rc = MOSQ_ERR_SUCCESS;
        if ((state == State::kConnecting || state == State::kConnected) && fds[1].fd >= 0) {
            // libmosquitto reads one packet a call: what waits is read in one go (at most
            // kReadBurst, so the buffer's bound is looked at again soon).
            for (int n = 0; n < kReadBurst && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)); ++n) {
                // Each call reads one packet and may run the callbacks above. A zero-timeout poll
                // tells whether another packet waits.
                rc = mosquitto_loop_read(mosq, 1);
                pollfd more{fds[1].fd, POLLIN, 0};
                if (rc != MOSQ_ERR_SUCCESS || ::poll(&more, 1, 0) <= 0) break;
            }
            if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) rc = mosquitto_loop_write(mosq, 1);
            // loop_misc handles keepalive pings and the timeouts libmosquitto keeps itself.
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq);
        }
        now = Clock::now();
        if (c.connack) {
            c.connack = false;
            if (c.connackCode == 0) {
                state = State::kConnected;
                everConnected = true;
                downReported = false;
                retryMs = kFirstRetryMs;
                // The header first: its retained message comes before any data of the job.
                char* list[] = {const_cast<char*>(topics[0].c_str()), const_cast<char*>(topics[1].c_str()),
                                const_cast<char*>(topics[2].c_str())};
                // The three filters go in one SUBSCRIBE at QoS 1. A failure here counts as a lost
                // connection, and continue skips the rest of this pass.
                const int sub = mosquitto_subscribe_multiple(mosq, nullptr, 3, list, 1, 0, nullptr);
                if (sub != MOSQ_ERR_SUCCESS) {
                    down("the subscription failed: " + ErrorText(sub));
                    continue;
                }

            } else {
                const int code = c.connackCode;
                if (!refusedReported) {
                    refusedReported = true;
                    // The refusal is reported only once per run, because refusedReported is never
                    // reset. A code of 1 gets the same message as an unsupported protocol version.
                    tell(Event::kRefused,
                         code == MQTT_RC_BAD_USERNAME_OR_PASSWORD || code == MQTT_RC_NOT_AUTHORIZED
                             ? "The MQTT broker at " + where + " refused the user name or password."
                         : code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || code == 1
                             ? "The MQTT broker at " + where +
                                   " does not speak MQTT 5, which carries the sites' stream positions."
                             : "The MQTT broker at " + where +
                                   " refused the connection: " + mosquitto_reason_string(code) + ".");
                }
                // The connection is dropped and the next attempt waits kLastRetryMs.
                mosquitto_disconnect(mosq);
                down("refused", true);
                continue;
            }
        }
        if (c.subscribed) {
            // The broker took the subscriptions: from here on nothing published is missed.
            c.subscribed = false;
            // kConnected is reported only after SUBACK, not at CONNACK.
            tell(Event::kConnected, "Subscribed to " + topics[0] + ", " + topics[1] + " and " + topics[2] +
                                        " at the MQTT broker at " + where + ".");
        }
        // A read or write error, or a DISCONNECT from the broker, ends the connection. continue
        // skips the deadline check below.
        if ((state == State::kConnecting || state == State::kConnected) &&
            (rc != MOSQ_ERR_SUCCESS || c.disconnected)) {
            down(rc != MOSQ_ERR_SUCCESS ? ErrorText(rc) : "the broker closed the connection");
            continue;
        }
        // An attempt without a CONNACK by the deadline counts as failed and is retried after the
        // back-off.
        if (state == State::kConnecting && now >= connectDeadline)
            down("no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s");
    }
    // On stop, a clean DISCONNECT is flushed so that the broker keeps the session and its queue
    // until the next start.
    if (state == State::kConnected || state == State::kConnecting) {
        mosquitto_disconnect(mosq);
        mosquitto_loop_write(mosq, 1);
    }
    mosquitto_property_free_all(&connectProps);
}

}  // namespace historian
