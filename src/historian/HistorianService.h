#pragma once
// The office historian as a long-running service: the relay's messages from the broker
// (RelaySubscriber) into a bounded buffer, and from there into PostgreSQL (HistorianStore) in
// batches, one transaction each.
//
// Threads: the subscriber's worker parses each message and appends it to the buffer under a
// short lock; the writer thread ("historian-db") takes everything buffered when a batch is full or
// flushMs after its first item, and writes it. While the database is away the writer keeps the
// batch, connects again (0.5 s doubling to 30 s) and writes it then; nothing is dropped.
//
// The bound: bufferItems records and comments (buffered and being written). When it is reached
// the intake pauses (the subscriber disconnects; the broker queues for the persistent session)
// and resumes once half of it is stored. So the service itself drops nothing while it runs;
// what the broker's own queue could not hold shows as missing positions in the job's stream.
// Stop stores what it has (for at most its time-out while the database is away) and says how
// many items it could not store.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "historian/HistorianStore.h"
#include "historian/IngestBatch.h"
#include "historian/PgConnection.h"
#include "historian/RelaySubscriber.h"
#include "platform/WakeFd.h"

namespace historian {

struct ServiceOptions {
    SubscriberOptions broker;
    std::string conninfo;
    std::size_t bufferItems = 200'000;
    std::size_t batchItems = 50'000;
    int flushMs = 500;
    int progressMs = 10000;  // a "progress" line at most this often, when anything changed
};

class HistorianService {
public:
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30000;

    struct Counts : StoreCounts {
        std::uint64_t received = 0;   // records taken into the buffer
        std::uint64_t unstamped = 0;  // messages without a stream position (refused)
        std::uint64_t malformed = 0;  // data lines that could not be read (refused)
        std::uint64_t unstored = 0;   // records and comments still buffered when it stopped
        std::uint64_t buffered = 0;
    };
    // One event for the log, as a JSON object with "kind" (and "event", "text", counts).
    using Notice = std::function<void(const nlohmann::json&)>;

    HistorianService(ServiceOptions options, Notice notice);
    ~HistorianService();
    HistorianService(const HistorianService&) = delete;
    HistorianService& operator=(const HistorianService&) = delete;

    // Connects to the database, creates or migrates the schema and starts both threads. False
    // (error set) when the database cannot be reached or used, or the options are wrong.
    bool Start(std::string& error);
    // Stops the intake, stores what is buffered (waiting at most storeTimeoutMs for an absent
    // database) and ends both threads.
    Counts Stop(int storeTimeoutMs);
    Counts GetCounts() const;
    int SchemaVersion() const { return schema_; }

private:
    void Take(const RelayTopic& topic, std::string_view payload, const Stamp& stamp);
    bool Room();
    void WriterLoop();
    // Connects (and prepares) the writer's connection; false while the database is away.
    bool Connect();
    void Tell(nlohmann::json j) const;

    ServiceOptions options_;
    Notice notice_;
    int schema_ = 0;

    mutable std::mutex mutex_;  // pending_, counts_, stopping_
    std::condition_variable wake_;
    IngestBatch pending_;
    Counts counts_;
    std::size_t writing_ = 0;  // items of the batch the writer holds
    bool paused_ = false;
    bool stopping_ = false;
    bool writerDone_ = false;
    std::chrono::steady_clock::time_point storeDeadline_{};
    std::chrono::steady_clock::time_point pendingSince_{};  // when the oldest buffered item came
    bool unstampedTold_ = false;
    bool malformedTold_ = false;

    RelaySubscriber subscriber_;
    PgConnection db_;  // the writer's
    HistorianStore store_;
    platform::WakeFd cancel_;  // ends a connection attempt at the stop's deadline
    std::set<std::string> refusedTold_;
    std::thread writer_;
};

}  // namespace historian
