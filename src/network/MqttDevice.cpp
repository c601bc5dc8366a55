/*
 * Implements the MQTT viewer device. It stores its settings in the config and turns them into
 * device options. It drives a libmosquitto client by hand through Pump, without the library's
 * network thread. Open builds the client, routes a plain-TCP connection through MqttPacketGuard,
 * and pumps until the broker's CONNACK arrives or the time-out or Cancel ends the wait; it then
 * subscribes to the header, data and comments topics. Read then calls Pump, whose message callback
 * fills stream_, until bytes are there. Close disconnects when the session is up and resets the
 * flags so Open can run again.
 */
#include "network/MqttDevice.h"

#include <mosquitto.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/Config.h"

namespace network {

namespace {

// libmosquitto's text for a result (errno's for a system error), without a final period.
std::string ErrorText(int rc) {
    // MOSQ_ERR_ERRNO means libmosquitto left the cause in errno, so the text comes from strerror.
    std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

MqttViewerSettings ReadMqttViewerSettings(const Config& config) {
    MqttViewerSettings s;
    const pugi::xml_node n = config.Find("primaryMqtt");
    // Without a primaryMqtt element, every field stays empty.
    if (!n) return s;
    s.url = n.attribute("url").value();
    s.user = n.attribute("user").value();
    s.password = n.attribute("password").value();
    s.caFile = n.attribute("caFile").value();
    return s;
}

bool WriteMqttViewerSettings(Config& config, const MqttViewerSettings& s) {
    // If the element cannot be found or made, nothing is written or saved.
    pugi::xml_node n = config.FindOrCreate("primaryMqtt");
    if (!n) return false;
    SetAttribute(n, "url", s.url);
    SetAttribute(n, "user", s.user);
    SetAttribute(n, "password", s.password);
    SetAttribute(n, "caFile", s.caFile);
    return config.SaveConfig();
}

std::optional<MqttOptions> MqttViewerOptions(const MqttViewerSettings& s) {
    std::optional<MqttSource> source = ParseMqttSource(s.url);
    // A URL that ParseMqttSource rejects gives no options.
    if (!source) return std::nullopt;
    MqttOptions o(*source);
    o.user = s.user;
    o.password = s.password;
    o.caFile = s.caFile;
    return o;
}

std::string MqttOptions::Describe() const {
    return std::string(source.broker.tls ? "mqtts://" : "mqtt://") + source.broker.Describe() + "/" +
           (source.prefix.empty() ? "" : source.prefix + "/") + source.serial;
}

// The topics are built once; OnMessage compares each message's topic with topicHeader_.
MqttDevice::MqttDevice(const MqttOptions& options) : CDevice(options) {
    const MqttSource& s = options.source;
    where_ = s.broker.Describe();
    topicHeader_ = JobTopic(s.prefix, s.serial, "header");
    topicData_ = JobTopic(s.prefix, s.serial, "data");
    topicComments_ = JobTopic(s.prefix, s.serial, "comments");
}

MqttDevice::~MqttDevice() {
    Close();
}

// Sets the device error, copies it to out and tears down the client, so every failing path in Open
// leaves the device closed.
bool MqttDevice::Fail(platform::ErrorRecord& out, std::string text) {
    SetError(-1, std::move(text));
    out = GetError();
    Close();
    return false;
}

bool MqttDevice::Open(platform::ErrorRecord& out) {
    // Closing first lets Open run again on an open device. stopped_ is cleared so an earlier
    // Cancel does not abort this attempt.
    Close();
    stopped_ = false;
    static std::once_flag once;
    // The library is initialised once per process, however many devices are opened.
    std::call_once(once, [] { mosquitto_lib_init(); });
    const MqttOptions& o = Options();
    // this is the user data passed to every callback, which is how the capture-less lambdas reach
    // the device; true asks for a clean session.
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_)
        return Fail(out, "The MQTT client could not be made: " + std::string(std::strerror(errno)) + ".");
    // MQTT 3.1.1 is forced, and the credential refusals tested below are its CONNACK codes 4 and
    // 5.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!o.user.empty())
        mosquitto_username_pw_set(mosq_, o.user.c_str(), o.password.empty() ? nullptr : o.password.c_str());
    if (o.source.broker.tls) {
        // Without a CA file, the system's certificate store is used.
        const int rc = o.caFile.empty()
                           ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                           : mosquitto_tls_set(mosq_, o.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return Fail(out, "The MQTT broker's certificates cannot be checked: " + ErrorText(rc) + ".");
    }
    // The callbacks only set flags. They run inside the libmosquitto loop calls that Pump makes,
    // on the caller's thread.
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
        auto* d = static_cast<MqttDevice*>(self);
        d->connack_ = true;
        d->connackCode_ = rc;
    });
    mosquitto_disconnect_callback_set(
        mosq_, [](mosquitto*, void* self, int) { static_cast<MqttDevice*>(self)->disconnected_ = true; });
    mosquitto_message_callback_set(mosq_, &MqttDevice::OnMessage);

    // Over plain TCP the client reaches the broker through the guard (see MqttGuard.h).
    std::string host = o.source.broker.host;
    int port = o.source.broker.port;
    if (!o.source.broker.tls) {
        // The guard connects to the real broker itself and listens on a loopback port, and the
        // client is pointed at that port instead.
        guard_ = std::make_unique<MqttPacketGuard>();
        if (!guard_->Begin(host, port))
            return Fail(out,
                        "Could not connect to the MQTT broker at " + where_ + ": " + guard_->Error() + ".");
        host = "127.0.0.1";
        port = guard_->ClientPort();
    }
    // The asynchronous connect only starts the handshake. The CONNACK arrives through the callback
    // during Pump.
    const int rc = mosquitto_connect_async(mosq_, host.c_str(), port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        return Fail(out, "Could not connect to the MQTT broker at " + where_ + ": " + ErrorText(rc) + ".");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    while (!connack_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (stopped_) return Fail(out, "The connection to the MQTT broker was cancelled.");
        if (left <= 0)
            return Fail(out, "The MQTT broker at " + where_ + " did not answer within " +
                                 std::to_string(kConnectTimeoutMs / 1000) + " s.");
        // Each pump waits at most one second, so stopped_ and the deadline are checked regularly.
        // A Pump failure counts only if the CONNACK did not arrive in that same pump.
        if (!Pump(static_cast<int>(std::min<long long>(left, 1000))) && !connack_) {
            return Fail(out, "Could not connect to the MQTT broker at " + where_ + ": " + reason_ + ".");
        }
    }
    if (connackCode_ != 0) {
        // In MQTT 3.1.1, codes 4 and 5 mean a bad user name or password and not authorised.
        return Fail(out, connackCode_ == 4 || connackCode_ == 5
                             ? "The MQTT broker at " + where_ + " refused the user name or password."
                             : "The MQTT broker at " + where_ + " refused the connection: " +
                                   mosquitto_connack_string(connackCode_) + ".");
    }
    // The header's subscription goes first, so its retained message comes before any record.
    for (const std::string* topic : {&topicHeader_, &topicData_, &topicComments_}) {
        // Each topic is subscribed at QoS 1; the broker's acknowledgements are not awaited here.
        const int s = mosquitto_subscribe(mosq_, nullptr, topic->c_str(), 1);
        if (s != MOSQ_ERR_SUCCESS)
            return Fail(out, "Could not subscribe to " + *topic + " at the MQTT broker at " + where_ + ": " +
                                 ErrorText(s) + ".");
    }
    state_ = kOpen;
    return true;
}

void MqttDevice::Close() {
    if (mosq_) {
        // A DISCONNECT is sent only to a broker that accepted the session and has not dropped it.
        // loop_write puts it on the socket at once.
        if (connack_ && connackCode_ == 0 && !disconnected_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_write(mosq_, 1);
        }
        if (guard_) guard_->Service(mosquitto_socket(mosq_));  // the DISCONNECT on its way
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    // The guard goes after the client is destroyed. The flags and the buffered stream are reset so
    // a later Open starts clean.
    guard_.reset();
    connack_ = disconnected_ = false;
    stream_.Clear();
    state_ = kClosed;
}

void MqttDevice::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* d = static_cast<MqttDevice*>(self);
    if (!message->payload || message->payloadlen <= 0) return;  // a cleared retained header
    // Only whether the message came from the header topic is passed; stream_ decides what to keep.
    d->stream_.Take(std::string_view(message->topic) == d->topicHeader_,
                    std::string_view(static_cast<const char*>(message->payload),
                                     static_cast<std::size_t>(message->payloadlen)));
}

bool MqttDevice::Pump(int timeoutMs) {
    const int socket = mosquitto_socket(mosq_);
    // The wake descriptor comes first so Cancel can end the poll at once. Index 1 is the client's
    // socket, and the guard's descriptors follow.
    std::vector<pollfd> fds = {
        {wake_.fd(), POLLIN, 0},
        {socket, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0}};
    // A negative socket means libmosquitto has no connection.
    if (socket < 0) {
        reason_ = "the connection is closed";
        SetError(-1, "The connection to the MQTT broker at " + where_ + " is closed.");
        return false;
    }
    if (guard_) guard_->AddPollFds(fds);
    ::poll(fds.data(), fds.size(), timeoutMs);
    // The guard relays before libmosquitto reads, so bytes the broker sent are already waiting on
    // the loopback socket.
    if (guard_ && guard_->Active()) guard_->Service(socket);
    int rc = MOSQ_ERR_SUCCESS;
    // The order is read, then write if reading succeeded, then keep-alive work; the first error
    // stops the chain.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS || disconnected_) {
        disconnected_ = true;
        // The guard's error is preferred because a refused packet closes the loopback and would
        // otherwise read as a plain lost connection.
        reason_ = guard_ && !guard_->Error().empty() ? guard_->Error()
                  : rc != MOSQ_ERR_SUCCESS           ? ErrorText(rc)
                                                     : std::string("the broker closed it");
        SetError(-1, "The connection to the MQTT broker at " + where_ + " was lost: " + reason_ + ".");
        return false;
    }
    return true;
}

int MqttDevice::Read(void* buffer, int length) {
    // -2 marks a cancelled read, as distinct from -1 for a failure.
    if (stopped_) return -2;
    if (!mosq_) {
        SetError(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
        return -1;
    }
    // Pumps in one-second steps until a message has put bytes in stream_, checking for Cancel
    // after each step.
    while (stream_.Empty()) {
        if (!Pump(1000)) return -1;
        if (stopped_) return -2;
    }
    const std::size_t n =
        stream_.Read(static_cast<char*>(buffer), static_cast<std::size_t>(length < 0 ? 0 : length));
    bytesRead_ += n;
    endOfData_ = false;
    return static_cast<int>(n);
}

int MqttDevice::Write(const void*, int) {
    // The device is receive-only, so every write fails.
    SetError(-1, "Nothing can be sent to the logger through the MQTT broker.");
    return -1;
}

void MqttDevice::Cancel(int code) {
    CDevice::Cancel(code);
    stopped_ = true;
    // Signalling the wake descriptor ends a Pump's poll at once, so a blocked Open or Read sees
    // stopped_.
    wake_.Signal();
}

}  // namespace network
