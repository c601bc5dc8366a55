#pragma once
// MqttPublisher: the document's relay to an MQTT broker. While a job is acquired it publishes the
// header (retained), each record and each comment as the data server's texts under
// PREFIX/SERIAL/header, /data and /comments, and each record's JSON form under PREFIX/SERIAL/json.
//
// Threads: Relay* run on the driver's dispatch thread and only queue (a record is copied into a
// ring made at Start under a short lock: no formatting, no allocation, no network); one worker thread of the
// publisher owns the libmosquitto client, formats, publishes, reconnects with back-off and reports. The queue
// holds at most `queueRecords` records: when the broker is away longer, the oldest records are dropped and
// counted, so acquisition and recording never wait for the broker. Headers are kept while an item
// follows them (one superseded by a later header with nothing kept between is dropped, so at most
// one waits per kept record or comment); comments are
// bounded separately (kMaxQueuedComments, oldest dropped and counted).
//
// Over MQTT 5 every header, record and comment carries its job and stream position (MqttTexts.h),
// so a subscriber that stores the job can drop the duplicates QoS 1 brings after a reconnection;
// a broker that does not speak MQTT 5 gets the same texts over MQTT 3.1.1, without them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/DocumentInterfaces.h"
#include "network/MqttTexts.h"
#include "platform/ErrorRecord.h"
#include "platform/WakeFd.h"

namespace network {

class MqttPublisher : public IDataServerRelay {
public:
    static constexpr std::size_t kMaxQueuedComments = 256;
    // The record queue is made whole at Start (a slot is about 320 bytes): at most this many.
    static constexpr int kMaxQueueRecords = 1'000'000;
    // Messages handed to libmosquitto and not yet acknowledged (QoS 1, 2) or written (QoS 0).
    static constexpr int kWindow = 200;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kKeepAliveSeconds = 30;
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30000;
    // The worker's nice value: below the acquisition threads when they compete for a processor.
    static constexpr int kWorkerNice = 19;

    enum class Event { kConnected, kLost, kFailed, kRefused, kDropped };
    // Called on the worker thread; the text never holds the password.
    using Notice = std::function<void(Event, const std::string& text)>;

    struct Counts {
        std::uint64_t queuedRecords = 0;
        std::uint64_t publishedRecords = 0;  // handed to the broker's connection
        std::uint64_t droppedRecords = 0;
        std::uint64_t droppedComments = 0;
        bool connected = false;
    };

    // version: this program's version text for the header.
    explicit MqttPublisher(std::string version);
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Stops a running worker, then starts one for settings (enabled or not: the caller decides).
    // A failure (invalid settings, libmosquitto refusing the options) leaves it stopped. The
    // broker need not be reachable: the worker connects and reconnects by itself.
    platform::ErrorRecord Start(const MqttSettings& settings, Notice notice = {});
    // Ends the worker; what is still queued is discarded.
    void Stop();
    // Waits up to timeoutMs until everything queued has been handed over and acknowledged; false
    // when time ran out (the broker is away).
    bool Flush(int timeoutMs);

    // IDataServerRelay.
    bool IsRunning() const override;
    void RelayHeader(const JobHeader& header) override;
    void RelayRecord(const Data& record) override;
    void RelayComment(const std::string& text) override;
    void RelayNewJob() override;
    void ApplySettings(const DataServerSettings&, const DataServerSettings&) override {}

    Counts GetCounts() const;

private:
    struct Client;
    // A record as handed over: its place in the stream and a copy of it.
    struct RecordSlot {
        std::uint64_t seq = 0;
        Data record;
    };
    // A header or a comment, in the same stream.
    struct Note {
        std::uint64_t seq = 0;
        std::shared_ptr<const JobHeader> header;  // a header's own copy
        std::string text;                         // a comment
        std::string job;                          // a header's job mark; what follows it belongs to it
    };
    // What the worker takes out of the queue in one hold of the lock.
    struct Work {
        bool isRecord = false;
        std::uint64_t seq = 0;  // a record's
        Data record;
        Note note;
    };
    void Run(std::shared_ptr<Client> client);
    // Drops each header followed directly by another one with every record between them dropped.
    void DropSupersededHeaders();
    std::size_t Take(std::vector<Work>& out, std::size_t most);
    void GiveBack(std::vector<Work>& work, std::size_t from);
    bool QueueEmpty() const { return ringCount_ == 0 && notes_.empty(); }

    std::string version_;
    mutable std::mutex mutex_;  // the queue, the counts, the current header
    std::condition_variable flushed_;
    // Records wait in a ring made once at Start (queueRecords slots): handing one over is a copy
    // into the next slot, and a full ring overwrites its oldest record (dropped and counted).
    std::vector<RecordSlot> ring_;
    std::size_t ringHead_ = 0;
    std::size_t ringCount_ = 0;
    // Headers and comments, few and kept in stream order with the records by their sequence.
    std::deque<Note> notes_;
    std::uint64_t nextSeq_ = 0;
    std::size_t queuedComments_ = 0;
    std::shared_ptr<const JobHeader> header_;
    std::shared_ptr<const JobHeader> startHeader_;  // the header in effect when the worker started
    // The job the headers belong to: the moment it began (microseconds since 1970), made at the
    // first header after RelayNewJob (or the first one at all). It outlives a restart of the worker.
    std::string job_;
    std::string startJob_;
    std::int64_t lastJobMicros_ = 0;
    bool newJob_ = true;
    std::string prefix_;
    std::uint64_t published_ = 0;
    std::uint64_t droppedRecords_ = 0;
    std::uint64_t droppedComments_ = 0;
    int inFlight_ = 0;
    bool connected_ = false;
    bool running_ = false;

    std::mutex controlMutex_;  // Start and Stop
    std::unique_ptr<platform::WakeFd> wake_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace network
