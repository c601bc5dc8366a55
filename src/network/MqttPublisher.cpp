/*
 * Publishes a job's headers, records and comments to an MQTT broker from one worker thread, so the
 * threads that call Relay* never wait on the network. RelayHeader, RelayRecord and RelayComment
 * queue items under mutex_. Records go into a ring that drops its oldest entry when full, and
 * headers and comments go into notes_. All of them are ordered by one sequence number, nextSeq_.
 * Start checks the settings, builds a libmosquitto client whose callbacks write into Client,
 * resets the queue and runs Run on worker_; Stop wakes and joins that thread. Run connects with
 * backoff (plain TCP through MqttPacketGuard), drains the queue in stream order within a window of
 * kWindow messages and puts items back when the connection fails; Flush waits until nothing is
 * queued or in flight.
 */
#include "network/MqttPublisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "network/MqttGuard.h"
#include "network/ServerTexts.h"

namespace network {

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the header when none has been relayed yet, so the JSON writer always has one to
// describe.
const JobHeader kNoHeader;

// Every Start calls this before mosquitto_new, but call_once makes the library initialise only
// once per process.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Wall-clock microseconds are used for job marks; this clock can step back, which RelayHeader
// guards against.
std::int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A broker that does not speak MQTT 5 answers a connection of it so (MQTT 3.1.1's "unacceptable
// protocol version", as libmosquitto hands it on).
bool RefusesMqtt5(int code) {
    // Either form of the refusal counts, and only while the client still asks for MQTT 5: Run then
    // retries over 3.1.1.
    return code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || code == 1;
}

// The message's place in its job's stream (MqttTexts.h), for mosquitto_publish_v5; nothing when
// the connection is not MQTT 5. Freed by the caller.
mosquitto_property* Stamp(bool v5, const std::string& job, std::uint64_t seq, const JobHeader* header) {
    // MQTT 3.1.1 carries no properties, and before any header there is no job mark, so the message
    // goes without a stamp (null properties).
    if (!v5 || job.empty()) return nullptr;
    mosquitto_property* props = nullptr;
    mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, kStampJob, job.c_str());
    mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, kStampSeq,
                                       std::to_string(seq).c_str());
    // Firmware and FPGA stamps are added only when a header is passed, which Run does only for
    // header messages, and only when the text is not empty.
    if (header && !header->firmwareVersion.str().empty())
        mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, kStampFirmware,
                                           header->firmwareVersion.str().c_str());
    if (header && !header->fpgaVersion.str().empty())
        mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, kStampFpga,
                                           header->fpgaVersion.str().c_str());
    return props;
}

// libmosquitto's text for a result (errno's for a system error), without a final period.
std::string ErrorText(int rc) {
    // errno is read right after the failing call. Trailing periods are removed because callers
    // append their own: a text ending in '.' becomes "…: text." rather than "…: text..".
    std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

// The worker's client and what libmosquitto's callbacks (called inside the worker's loop calls)
// report back to it.
struct MqttPublisher::Client {
    // Created with this Client as its user data, so every callback casts obj back to Client; the
    // destructor destroys it with the Client that owns it.
    mosquitto* mosq = nullptr;
    MqttSettings settings;
    BrokerAddress broker;
    std::string prefix;
    Notice notice;
    // Ids handed to libmosquitto and not yet reported done by the publish callback; its size
    // limits the window and becomes inFlight_ in syncInFlight.
    std::map<int, int> inFlight;  // message id → QoS
    // Once false it stays false for this client: Stamp adds nothing and refusal texts use the
    // 3.1.1 connack strings.
    bool v5 = true;               // until a broker refuses MQTT 5
    // Set by the connect callback inside a loop call and cleared by Run once handled; connackCode
    // holds the result code that came with it.
    bool connack = false;
    int connackCode = 0;
    // Set by the disconnect callback; Run clears it with connack before each attempt.
    bool disconnected = false;

    ~Client() {
        if (mosq) mosquitto_destroy(mosq);
    }
};

MqttPublisher::MqttPublisher(std::string version) : version_(std::move(version)) {}

// Stop joins the worker, so no callback can touch this object after it is gone.
MqttPublisher::~MqttPublisher() {
    Stop();
}

// Any running worker is stopped first. A failed check returns a record with code -1 and starts
// nothing; on success e is returned as it was built.
platform::ErrorRecord MqttPublisher::Start(const MqttSettings& settings, Notice notice) {
    Stop();
    // Stop takes controlMutex_ itself, which is why it runs before this lock is held.
    std::lock_guard control(controlMutex_);
    platform::ErrorRecord e;
    auto fail = [&e](std::string text) {
        e.failed = true;
        e.code = -1;
        e.message = std::move(text);
        return e;
    };
    if (const std::string why = CheckMqttSettings(settings); !why.empty()) return fail(why);
    std::string error;
    const std::optional<BrokerAddress> broker = ParseBrokerUrl(settings.url, &error);
    if (!broker) return fail("The MQTT broker address is not valid: " + error + ".");
    if (!broker->path.empty())
        return fail(
            "The MQTT broker address is mqtt://HOST[:PORT] without a path; the topic prefix is a separate "
            "setting.");

    // Values at or below zero are not refused here; the ring below still gets one slot for them.
    if (settings.queueRecords > kMaxQueueRecords)
        return fail("The MQTT queue holds at most " + std::to_string(kMaxQueueRecords) + " records, not " +
                    std::to_string(settings.queueRecords) + ".");

    InitLibrary();
    auto client = std::make_shared<Client>();
    client->settings = settings;
    client->broker = *broker;
    client->prefix = *NormalizeTopicPrefix(settings.prefix);
    client->notice = std::move(notice);
    // An empty client id passes null, so libmosquitto picks an id; the clean-session flag is true,
    // which that requires.
    client->mosq =
        mosquitto_new(settings.clientId.empty() ? nullptr : settings.clientId.c_str(), true, client.get());
    if (!client->mosq)
        return fail("The MQTT client could not be made: " + std::string(std::strerror(errno)) + ".");
    // MQTT 5 is asked for first; Run switches to 3.1.1 when the broker refuses it.
    mosquitto_int_option(client->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // The same window limits libmosquitto's own queue and Run's hand-over loop, which counts each
    // record as two messages.
    mosquitto_int_option(client->mosq, MOSQ_OPT_SEND_MAXIMUM, kWindow);
    mosquitto_max_inflight_messages_set(client->mosq, kWindow);
    // A user name without a password sends no password field at all.
    if (!settings.user.empty() &&
        mosquitto_username_pw_set(client->mosq, settings.user.c_str(),
                                  settings.password.empty() ? nullptr : settings.password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return fail("The MQTT user name cannot be used.");
    // Only mqtts gets TLS: either the given CA file or the system's certificates verify the
    // broker.
    if (broker->tls) {
        int rc;
        if (!settings.caFile.empty()) {
            rc = mosquitto_tls_set(client->mosq, settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return fail("The CA file " + settings.caFile +
                            " cannot be used for the MQTT broker: " + ErrorText(rc) + ".");
        } else {
            rc = mosquitto_int_option(client->mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                return fail("The system's certificates cannot be used for the MQTT broker: " + ErrorText(rc) +
                            ".");
        }
    }
    // These callbacks run inside the worker's mosquitto_loop_* calls, on the worker thread, so
    // they write into Client without a lock.
    mosquitto_connect_callback_set(client->mosq, [](mosquitto*, void* obj, int rc) {
        auto* c = static_cast<Client*>(obj);
        c->connack = true;
        c->connackCode = rc;
    });
    mosquitto_disconnect_callback_set(
        client->mosq, [](mosquitto*, void* obj, int) { static_cast<Client*>(obj)->disconnected = true; });
    // libmosquitto reports a message done when its QoS exchange ends, which frees its place in the
    // window.
    mosquitto_publish_callback_set(
        client->mosq, [](mosquitto*, void* obj, int mid) { static_cast<Client*>(obj)->inFlight.erase(mid); });

    {
        // The ring is sized max(1, queueRecords), so 0 gives one slot. nextSeq_ is not reset, and
        // the header and job already relayed are saved for the worker to start from.
        std::lock_guard lock(mutex_);
        ring_.assign(static_cast<std::size_t>(std::max(1, settings.queueRecords)), RecordSlot{});
        ringHead_ = ringCount_ = 0;
        notes_.clear();
        queuedComments_ = 0;
        startHeader_ = header_;
        startJob_ = job_;
        prefix_ = client->prefix;
        published_ = droppedRecords_ = droppedComments_ = 0;
        inFlight_ = 0;
        connected_ = false;
        running_ = true;
    }
    // A fresh wake fd each start; stop_ must be false before the thread reads it.
    wake_ = std::make_unique<platform::WakeFd>();
    stop_ = false;
    // The thread holds the only other reference to client, so the Client and its mosq live until
    // Run returns.
    worker_ = std::thread([this, client] { Run(client); });
    return e;
}

// running_ turns false first so that Relay* stop queueing and Flush waiters return at once, even
// when no worker runs.
void MqttPublisher::Stop() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    if (!worker_.joinable()) return;
    stop_ = true;
    wake_->Signal();
    worker_.join();
    std::lock_guard lock(mutex_);
    ringHead_ = ringCount_ = 0;
    // Swapping with an empty vector frees the ring's memory; Start assigns it again.
    std::vector<RecordSlot>().swap(ring_);
    notes_.clear();
    queuedComments_ = 0;
    inFlight_ = 0;
    connected_ = false;
    // Flush's predicate is now true because running_ is false.
    flushed_.notify_all();
}

// True when the queue is empty and nothing is in flight, or when the publisher has stopped; false
// when the time runs out first.
bool MqttPublisher::Flush(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return flushed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return !running_ || (QueueEmpty() && inFlight_ == 0); });
}

bool MqttPublisher::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

MqttPublisher::Counts MqttPublisher::GetCounts() const {
    std::lock_guard lock(mutex_);
    return {ringCount_, published_, droppedRecords_, droppedComments_, connected_};
}

// Only a flag: the next RelayHeader then starts a new job mark.
void MqttPublisher::RelayNewJob() {
    std::lock_guard lock(mutex_);
    newJob_ = true;
}

// The copy is made before the lock so that the lock is held briefly.
void MqttPublisher::RelayHeader(const JobHeader& header) {
    auto copy = std::make_shared<const JobHeader>(header);
    std::lock_guard lock(mutex_);
    header_ = copy;
    // Example: with lastJobMicros_ at 1000 and the clock reading 900 after a step back, the new
    // job is "1001".
    if (newJob_ || job_.empty()) {
        // Two jobs of one site never share a mark, even when the clock steps back.
        lastJobMicros_ = std::max(NowMicros(), lastJobMicros_ + 1);
        job_ = std::to_string(lastJobMicros_);
        newJob_ = false;
    }
    // The job mark is kept even while stopped, so a later Start begins with it.
    if (!running_) return;
    const bool wake = QueueEmpty();
    // A header nothing has followed yet is only replaced: the queue holds at most one per record.
    if (!notes_.empty() && notes_.back().header && notes_.back().seq + 1 == nextSeq_) {
        notes_.back().header = std::move(copy);
        notes_.back().job = job_;
    } else {
        notes_.push_back(Note{nextSeq_++, std::move(copy), {}, job_});
    }
    if (wake) wake_->Signal();
}

// A full ring drops its oldest record to take the new one, so the newest records always get a
// place.
void MqttPublisher::RelayRecord(const Data& record) {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    const std::size_t capacity = ring_.size();
    if (ringCount_ == capacity) {
        ringHead_ = ringHead_ + 1 == capacity ? 0 : ringHead_ + 1;
        --ringCount_;
        ++droppedRecords_;
        // Dropping a record can leave two headers with nothing left between them.
        DropSupersededHeaders();
    }
    // The worker drains the whole queue once woken: only the first item needs to wake it.
    const bool wake = QueueEmpty();
    // The free slot after the newest record, wrapped: capacity 4, head 3 and count 2 give 5, which
    // becomes 1.
    std::size_t at = ringHead_ + ringCount_;
    if (at >= capacity) at -= capacity;
    RecordSlot& slot = ring_[at];
    slot.seq = nextSeq_++;
    slot.record = record;
    ++ringCount_;
    if (wake) wake_->Signal();
}

// Removes a header whose next note is also a header, as long as both come before the oldest queued
// record; such a header has no records left to describe. With the ring empty, every note
// qualifies. Example: headers 3 and 5 with oldest record 9 leave only 5. The index stays after an
// erase, so a run of headers shrinks to its last one, and a comment between two headers keeps
// both.
void MqttPublisher::DropSupersededHeaders() {
    const std::uint64_t oldestRecord = ringCount_ > 0 ? ring_[ringHead_].seq : nextSeq_;
    for (std::size_t i = 0; i + 1 < notes_.size() && notes_[i + 1].seq < oldestRecord;) {
        if (notes_[i].header && notes_[i + 1].header)
            notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// At kMaxQueuedComments the oldest comment (the first note without a header) makes room; headers
// are never dropped here.
void MqttPublisher::RelayComment(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    if (queuedComments_ >= kMaxQueuedComments) {
        const auto oldest =
            std::find_if(notes_.begin(), notes_.end(), [](const Note& n) { return !n.header; });
        notes_.erase(oldest);
        --queuedComments_;
        ++droppedComments_;
        DropSupersededHeaders();
    }
    const bool wake = QueueEmpty();
    notes_.push_back(Note{nextSeq_++, nullptr, text, {}});
    ++queuedComments_;
    if (wake) wake_->Signal();
}

// Moves up to `most` items, in stream order, from the queue into out (cleared first); each is
// counted as two messages in flight at once, so that Flush never sees an item between the queue
// and libmosquitto as done. Called with mutex_ held.
std::size_t MqttPublisher::Take(std::vector<Work>& out, std::size_t most) {
    out.clear();
    while (out.size() < most && !QueueEmpty()) {
        // The ring and notes_ are each in sequence order, so taking whichever head has the lower
        // seq yields the stream order.
        const bool record = ringCount_ > 0 && (notes_.empty() || ring_[ringHead_].seq < notes_.front().seq);
        Work& w = out.emplace_back();
        w.isRecord = record;
        if (record) {
            w.seq = ring_[ringHead_].seq;
            w.record = ring_[ringHead_].record;
            ringHead_ = ringHead_ + 1 == ring_.size() ? 0 : ringHead_ + 1;
            --ringCount_;
        } else {
            w.note = std::move(notes_.front());
            notes_.pop_front();
            if (!w.note.header) --queuedComments_;
        }
        // Two per item, whatever the item is; syncInFlight replaces this with libmosquitto's real
        // count after the hand-over.
        inFlight_ += 2;
    }
    return out.size();
}

// Puts work[from...] back at the front of the queue, in order, after the connection failed while
// handing it over. A record that finds the ring full is the oldest one: dropped and counted, as
// the queue's rule says. Called with mutex_ held.
void MqttPublisher::GiveBack(std::vector<Work>& work, std::size_t from) {
    const std::size_t capacity = ring_.size();
    for (std::size_t i = work.size(); i-- > from;) {
        Work& w = work[i];
        if (!w.isRecord) {
            if (!w.note.header) ++queuedComments_;
            notes_.push_front(std::move(w.note));
            continue;
        }
        if (ringCount_ == capacity) {
            ++droppedRecords_;
            continue;
        }
        // The head steps back one slot with wrap: head 0 of capacity 4 becomes 3.
        ringHead_ = ringHead_ == 0 ? capacity - 1 : ringHead_ - 1;
        ring_[ringHead_].seq = w.seq;
        ring_[ringHead_].record = w.record;
        ++ringCount_;
    }
}

void MqttPublisher::Run(std::shared_ptr<Client> client) {
    // The relay is second to the recording: when the processor is short (a replay far faster
    // than a logger, a loaded machine) this thread yields to the acquisition threads, and the
    // queue's drop rule absorbs the difference. A thread's own nice value (Linux: per thread).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
    ::pthread_setname_np(::pthread_self(), "mqtt-relay");
    Client& c = *client;
    mosquitto* mosq = c.mosq;
    const std::string where = c.broker.Describe();
    const int qosData = c.settings.qosData;
    const int qosComments = c.settings.qosComments;
    // Used only in the texts told to the user.
    const std::size_t bound = static_cast<std::size_t>(std::max(1, c.settings.queueRecords));
    // A Start without a notice callback still works; events are then dropped.
    auto tell = [&c](Event e, const std::string& text) {
        if (c.notice) c.notice(e, text);
    };

    enum class State { kIdle, kConnecting, kConnected } state = State::kIdle;
    // firstAttempt chooses connect over reconnect for TLS. downReported keeps a run of failures to
    // one message until a connection succeeds. refusedReported reports a refusal once for each
    // Run.
    bool firstAttempt = true, everConnected = false, downReported = false, refusedReported = false;
    // Each failure doubles the wait, up to kLastRetryMs: r, 2r, 4r and so on; a successful
    // connection resets it.
    int retryMs = kFirstRetryMs;
    Clock::time_point nextAttempt = Clock::now(), connectDeadline{};
    std::uint64_t droppedReported = 0;
    Clock::time_point dropReportedAt{};
    // The last header handed over: the one the queue's next records belong to, published again
    // (retained) after every reconnection, as a restarted broker may have lost it.
    std::string headerTopic, headerText;
    std::shared_ptr<const JobHeader> headerNow;
    std::uint64_t headerSeq = 0;
    // The job of the header in effect: the stamp of every message that follows it.
    std::string job;
    // Topics and the JSON keys follow the header in effect, made again only when it changes.
    std::string dataTopic, jsonTopic, commentTopic;
    std::unique_ptr<MqttJsonWriter> json;
    // Topics follow the header's serial number; with no header the serial is taken from an empty
    // text and the writer gets kNoHeader.
    auto useHeader = [&](const std::shared_ptr<const JobHeader>& h) {
        const std::string serial = TopicSerial(h ? h->serialNumber.str() : "");
        headerTopic = JobTopic(c.prefix, serial, "header");
        dataTopic = JobTopic(c.prefix, serial, "data");
        jsonTopic = JobTopic(c.prefix, serial, "json");
        commentTopic = JobTopic(c.prefix, serial, "comments");
        json = std::make_unique<MqttJsonWriter>(h ? *h : kNoHeader);
    };
    {
        std::lock_guard lock(mutex_);
        useHeader(startHeader_);
        job = startJob_;
    }
    std::vector<Work> work;
    // At most kWindow / 2 items are taken at a time, since each one counts as two messages.
    work.reserve(kWindow / 2);
    // The guard's sockets are made and polled only on this thread.
    MqttPacketGuard guard;

    // Replaces the estimate Take added with libmosquitto's real count and wakes Flush once
    // everything is done.
    auto syncInFlight = [&] {
        std::lock_guard lock(mutex_);
        inFlight_ = static_cast<int>(c.inFlight.size());
        if (QueueEmpty() && inFlight_ == 0) flushed_.notify_all();
    };
    // With refused, the retry waits the longest interval and nothing is reported, because the
    // refusal has its own message. Otherwise only the first failure of a run is reported, as lost
    // or failed depending on whether a connection ever succeeded.
    auto down = [&](const std::string& why, bool refused = false) {
        // QoS 0 messages that were not written are gone; QoS 1 and 2 ones are sent again by
        // libmosquitto after the reconnection.
        for (auto it = c.inFlight.begin(); it != c.inFlight.end();)
            it = it->second == 0 ? c.inFlight.erase(it) : std::next(it);
        syncInFlight();
        {
            std::lock_guard lock(mutex_);
            connected_ = false;
        }
        const bool wasConnected = state == State::kConnected;
        state = State::kIdle;
        guard.End();
        nextAttempt = Clock::now() + std::chrono::milliseconds(refused ? kLastRetryMs : retryMs);
        retryMs = std::min(retryMs * 2, kLastRetryMs);
        if (refused || downReported) return;
        downReported = true;
        const std::string keep = " Records are kept (at most " + std::to_string(bound) +
                                 ") and published when the broker answers again.";
        if (wasConnected || everConnected)
            tell(Event::kLost,
                 "The connection to the MQTT broker at " + where + " was lost: " + why + "." + keep);
        else
            tell(Event::kFailed,
                 "Could not connect to the MQTT broker at " + where + ": " + why + "." + keep);
    };
    // The stamp is made for each message and freed right after the call. Only accepted messages
    // enter inFlight, keyed by the id libmosquitto returns.
    auto publish = [&](const std::string& topic, const std::string& payload, int qos, bool retain,
                       std::uint64_t seq, const JobHeader* header = nullptr) {
        int mid = 0;
        mosquitto_property* stamp = Stamp(c.v5, job, seq, header);
        const int rc = mosquitto_publish_v5(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                            payload.data(), qos, retain, stamp);
        mosquitto_property_free_all(&stamp);
        if (rc == MOSQ_ERR_SUCCESS) c.inFlight.emplace(mid, qos);
        return rc;
    };

    // Reports only when droppedRecords_ has grown: the first time at once, later at most once a
    // minute. Example: 10 reported at t, 15 at t+30 s, so 15 is told at t+60 s or later.
    auto reportDrops = [&](Clock::time_point now) {
        std::uint64_t dropped;
        {
            std::lock_guard lock(mutex_);
            dropped = droppedRecords_;
        }
        if (dropped <= droppedReported ||
            (droppedReported > 0 && now - dropReportedAt < std::chrono::minutes(1)))
            return;
        tell(Event::kDropped, std::to_string(dropped) + " records were not published to the MQTT broker at " +
                                  where + ": it was away longer than the queue of " + std::to_string(bound) +
                                  " records lasts.");
        droppedReported = dropped;
        dropReportedAt = now;
    };

    while (!stop_) {
        Clock::time_point now = Clock::now();
        reportDrops(now);
        if (state == State::kIdle && now >= nextAttempt) {
            int rc = MOSQ_ERR_SUCCESS;
            std::string failed;
            // On plain TCP each attempt opens a new guard connection, and libmosquitto connects to
            // its loopback port. With TLS the first attempt connects and later ones reconnect to
            // the same broker.
            if (!c.broker.tls) {
                // Over plain TCP through the guard (see MqttGuard.h): a connection of its own each time.
                if (guard.Begin(c.broker.host, c.broker.port))
                    rc = mosquitto_connect_async(mosq, "127.0.0.1", guard.ClientPort(), kKeepAliveSeconds);
                else
                    failed = guard.Error();
            } else {
                rc = firstAttempt ? mosquitto_connect_async(mosq, c.broker.host.c_str(), c.broker.port,
                                                            kKeepAliveSeconds)
                                  : mosquitto_reconnect_async(mosq);
            }
            firstAttempt = false;
            // A started attempt only becomes kConnected through the connect callback, and it fails
            // if that does not come before the deadline.
            if (failed.empty() && rc == MOSQ_ERR_SUCCESS) {
                c.connack = c.disconnected = false;
                state = State::kConnecting;
                connectDeadline = now + std::chrono::milliseconds(kConnectTimeoutMs);
            } else {
                down(failed.empty() ? ErrorText(rc) : failed);
            }
        }

        // The wake fd is always polled. libmosquitto's socket is polled only while not idle (an fd
        // of -1 is ignored), and the guard adds its own sockets. When idle, poll sleeps until the
        // next attempt, clamped to 0–1000 ms.
        std::vector<pollfd> fds = {{wake_->fd(), POLLIN, 0}, {-1, 0, 0}};
        int timeout = 1000;
        if (state != State::kIdle) {
            fds[1].fd = mosquitto_socket(mosq);
            fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0));
            guard.AddPollFds(fds);
        } else {
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - now).count(), 0, 1000));
        }
        ::poll(fds.data(), fds.size(), timeout);
        // Cleared so that one signal does not keep poll returning; Relay* signal only when the
        // queue was empty.
        if (fds[0].revents & POLLIN) wake_->Clear();
        if (stop_) break;

        int rc = MOSQ_ERR_SUCCESS;
        if (state != State::kIdle && fds[1].fd >= 0) {
            // The guard moves bytes both ways first. When it ends the connection it closes the
            // client's side, which the loop calls then report as a failure, and guard.Error()
            // gives the reason below.
            if (guard.Active()) guard.Service(fds[1].fd);
            // A read is done for input, hang-up or error; a write only when libmosquitto asked for
            // it; loop_misc keeps the keepalive going.
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) rc = mosquitto_loop_write(mosq, 1);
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
                {
                    std::lock_guard lock(mutex_);
                    connected_ = true;
                }
                tell(Event::kConnected, "Publishing the job to the MQTT broker at " + where + ".");
                // The retained header goes out again after every reconnection, because a restarted
                // broker may have lost it.
                if (!headerText.empty())
                    publish(headerTopic, headerText, qosData, true, headerSeq, headerNow.get());
            } else if (c.v5 && RefusesMqtt5(c.connackCode)) {
                // The same texts over MQTT 3.1.1, without their stream positions, at once.
                c.v5 = false;
                // Switched at once, with no report and no backoff; the next pass connects again
                // over 3.1.1.
                mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
                mosquitto_disconnect(mosq);
                state = State::kIdle;
                nextAttempt = now;
                continue;
            } else {
                if (!refusedReported) {
                    refusedReported = true;
                    const int code = c.connackCode;
                    // 4 and 5 are grouped with the MQTT 5 codes for a bad user name or password
                    // and not authorized, so both protocols give the same text.
                    tell(Event::kRefused,
                         code == 4 || code == 5 || code == MQTT_RC_BAD_USERNAME_OR_PASSWORD ||
                                 code == MQTT_RC_NOT_AUTHORIZED
                             ? "The MQTT broker at " + where +
                                   " refused the user name or password; the job is not published there "
                                   "until the MQTT settings change."
                             : "The MQTT broker at " + where + " refused the connection: " +
                                   (c.v5 ? mosquitto_reason_string(code) : mosquitto_connack_string(code)) +
                                   ".");
                }
                mosquitto_disconnect(mosq);
                // Further refusals retry at the longest interval and stay silent.
                down("refused", true);
                continue;
            }
        }
        if (state != State::kIdle && (rc != MOSQ_ERR_SUCCESS || c.disconnected)) {
            // The guard's reason comes first because it explains a connection it cut, such as an
            // over-long packet.
            down(!guard.Error().empty()   ? guard.Error()
                 : rc != MOSQ_ERR_SUCCESS ? ErrorText(rc)
                                          : "the broker closed the connection");
            continue;
        }
        if (state == State::kConnecting && now >= connectDeadline) {
            down("no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s");
            continue;
        }
        // While connecting, nothing is handed over, but Flush still sees in-flight counts shrink.
        if (state != State::kConnected) {
            syncInFlight();
            continue;
        }

        // Hand queued items over while the window has room (a record is two messages), taking
        // them out of the queue in batches: one hold of the lock per batch, not per item.
        bool lost = false;
        while (!lost) {
            // Example: were kWindow 20 with 5 in flight, room would be 7 items.
            const int room = (kWindow - static_cast<int>(c.inFlight.size())) / 2;
            if (room <= 0) break;
            {
                std::lock_guard lock(mutex_);
                // Only the taking is done under the lock; publishing happens without it, so Relay*
                // callers never wait on libmosquitto.
                if (Take(work, static_cast<std::size_t>(room)) == 0) break;
            }
            std::uint64_t published = 0;
            std::size_t i = 0;
            for (; i < work.size(); ++i) {
                Work& w = work[i];
                int r = MOSQ_ERR_SUCCESS;
                if (w.isRecord) {
                    // A record goes out as two messages with the same seq: server text and JSON.
                    // If the first fails, the second is skipped, and the record counts as
                    // published only when both are accepted.
                    r = publish(dataTopic, FormatServerRecord(w.record), qosData, false, w.seq);
                    if (r == MOSQ_ERR_SUCCESS)
                        r = publish(jsonTopic, json->Format(w.record), qosData, false, w.seq);
                    if (r == MOSQ_ERR_SUCCESS) ++published;
                } else if (w.note.header) {
                    // From here on, later records use this header's topics, job stamp and retained
                    // text, including after reconnections.
                    useHeader(w.note.header);
                    job = w.note.job;
                    headerNow = w.note.header;
                    headerSeq = w.note.seq;
                    headerText = FormatServerHeader(*w.note.header, false, version_);
                    r = publish(headerTopic, headerText, qosData, true, headerSeq, headerNow.get());
                } else {
                    r = publish(commentTopic, FormatServerComment(w.note.text), qosComments, false,
                                w.note.seq);
                }
                // Not handed over because the connection failed: it goes back to the front and is
                // sent after the reconnection. Anything else (a payload the broker cannot take) is
                // not retried.
                if (r == MOSQ_ERR_NO_CONN || r == MOSQ_ERR_CONN_LOST || r == MOSQ_ERR_ERRNO) {
                    lost = true;
                    break;
                }
            }
            std::lock_guard lock(mutex_);
            published_ += published;
            // The item that failed and every item after it go back; items before it are already
            // with libmosquitto.
            if (lost) GiveBack(work, i);
        }
        syncInFlight();
        if (lost) down("the connection failed while publishing");
    }

    // On stop, a connected client sends DISCONNECT and writes it once; on plain TCP the guard
    // passes it on before the guard is destroyed.
    if (state == State::kConnected) {
        mosquitto_disconnect(mosq);
        mosquitto_loop_write(mosq, 1);
        if (guard.Active()) guard.Service(mosquitto_socket(mosq));  // the DISCONNECT on its way
    }
    // connected_ stays false after Run returns, whatever state it ended in.
    std::lock_guard lock(mutex_);
    connected_ = false;
}

}  // namespace network
