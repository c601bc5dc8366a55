/*
 * Runs the historian. Start connects and migrates the schema, starts the writer thread, then
 * subscribes to the broker. Broker messages arrive in Take, which parses them and adds them to
 * pending_ under mutex_. WriterLoop swaps pending_ out as a batch when it is full, has waited
 * flushMs or a stop came, and writes it with store_, retrying with a doubling back-off while the
 * database is away. Room gives the subscriber flow control over pending plus writing items, and
 * Stop gives the writer until a deadline before cancelling database work and joining it.
 */
#include "historian/HistorianService.h"

#include <pthread.h>

#include <algorithm>
#include <optional>

#include "historian/Schema.h"
#include "platform/Utf8.h"

namespace historian {

namespace {

using Clock = std::chrono::steady_clock;

const char* EventName(RelaySubscriber::Event e) {
    switch (e) {
        case RelaySubscriber::Event::kConnected:
            return "connected";
        case RelaySubscriber::Event::kLost:
            return "lost";
        case RelaySubscriber::Event::kFailed:
            return "failed";
        case RelaySubscriber::Event::kRefused:
            return "refused";
        case RelaySubscriber::Event::kPaused:
            return "paused";
        case RelaySubscriber::Event::kResumed:
            return "resumed";
    }
    // Reached only for a value outside the listed events.
    return "";
}

// Text as the database's text type holds it: UTF-8 kept, any other byte read as Windows-1252 (the
// Windows program's texts), NUL dropped.
std::string StorableText(std::string_view bytes) {
    std::string out =
        platform::NeedsUtf8Repair(bytes) ? platform::Utf8FromWindowsText(bytes) : std::string(bytes);
    // NUL is removed after the conversion because the database's text type cannot hold it.
    std::erase(out, '\0');
    return out;
}

nlohmann::json CountsJson(const HistorianService::Counts& c) {
    return {{"records", c.records},   {"duplicates", c.duplicates}, {"comments", c.comments},
            {"headers", c.headers},   {"refused", c.refused},       {"refusedComments", c.refusedComments},
            {"received", c.received}, {"unstamped", c.unstamped},   {"malformed", c.malformed},
            {"buffered", c.buffered}};
}

}  // namespace

HistorianService::HistorianService(ServiceOptions options, Notice notice)
    : options_(std::move(options)), notice_(std::move(notice)) {}

HistorianService::~HistorianService() {
    Stop(0);
}

void HistorianService::Tell(nlohmann::json j) const {
    if (notice_) notice_(j);
}

bool HistorianService::Start(std::string& error) {
    // With a buffer of 0, Room would always pause; with a batch of 0, the writer's wait would
    // always see a full batch.
    if (options_.bufferItems == 0 || options_.batchItems == 0) {
        error = "The buffer and the batch must each hold at least one record.";
        return false;
    }
    if (!db_.Connect(options_.conninfo)) {
        error = db_.Error();
        return false;
    }
    const MigrationResult m = MigrateSchema(db_);
    if (!m.ok) {
        error = m.error;
        return false;
    }
    schema_ = m.after;
    Tell({{"kind", "database"},
          {"event", "connected"},
          {"where", db_.Where()},
          {"schema", m.after},
          {"migrated", m.applied}});
    writer_ = std::thread([this] { WriterLoop(); });
    const platform::ErrorRecord e = subscriber_.Start(
        options_.broker, [this](const RelayTopic& t, std::string_view p, const Stamp& s) { Take(t, p, s); },
        [this] { return Room(); },
        [this](RelaySubscriber::Event event, const std::string& text) {
            nlohmann::json j = {{"kind", "broker"}, {"event", EventName(event)}};
            if (!text.empty()) j["text"] = text;
            if (event == RelaySubscriber::Event::kPaused || event == RelaySubscriber::Event::kResumed) {
                const Counts c = GetCounts();
                j["buffered"] = c.buffered;
                if (event == RelaySubscriber::Event::kPaused)
                    j["text"] =
                        "The buffer of " + std::to_string(options_.bufferItems) +
                        " records is full: the broker keeps the sites' messages until the database has "
                        "taken half of it.";
            }
            Tell(j);
        });
    if (e.failed) {
        error = e.message;
        // Stop(0) also joins the writer started above and closes the database.
        Stop(0);
        return false;
    }
    return true;
}

void HistorianService::Take(const RelayTopic& topic, std::string_view payload, const Stamp& stamp) {
    if (!stamp.Complete()) {
        std::unique_lock lock(mutex_);
        ++counts_.unstamped;
        // Only the first unstamped message is reported; later ones only raise the count. The lock
        // is released before Tell so the notice callback runs outside mutex_.
        if (unstampedTold_) return;
        unstampedTold_ = true;
        lock.unlock();
        Tell({{"kind", "unstamped"},
              {"site", topic.serial},
              {"text",
               "Messages without their place in the site's stream are not stored (the site's Helmscope "
               "is older, or its broker does not pass MQTT 5 properties on); they are counted."}});
        return;
    }
    RelayRecord record;
    std::optional<std::string> comment;
    // An empty payload on a header topic clears a retained message and carries no header to store.
    if (topic.leaf == Leaf::kHeader && payload.empty()) return;  // a retained header cleared
    if (topic.leaf == Leaf::kData) {
        std::string why;
        if (!ParseRelayRecord(payload, record, &why)) {
            std::unique_lock lock(mutex_);
            ++counts_.malformed;
            if (malformedTold_) return;
            malformedTold_ = true;
            lock.unlock();
            Tell({{"kind", "malformed"},
                  {"site", topic.serial},
                  {"text", "A data line was not stored: " + why + "."}});
            return;
        }
    } else if (topic.leaf == Leaf::kComments) {
        comment = ParseRelayComment(payload);
        // Comments are converted before the lock is taken; a payload that ParseRelayComment
        // rejects is dropped without being counted.
        if (comment) *comment = StorableText(*comment);
        if (!comment) return;
    }
    std::lock_guard lock(mutex_);
    // pendingSince_ marks the arrival of the batch's first item; the writer flushes a partial
    // batch once it is flushMs old.
    if (pending_.Empty()) pendingSince_ = std::chrono::steady_clock::now();
    const std::uint32_t job = pending_.Job(topic.serial, stamp.job);
    switch (topic.leaf) {
        case Leaf::kHeader:
            pending_.headers.push_back({job, stamp.seq, StorableText(payload), StorableText(stamp.firmware),
                                        StorableText(stamp.fpga)});
            break;
        case Leaf::kData:
            pending_.AddRecord(job, stamp.seq, record);
            ++counts_.received;
            break;
        case Leaf::kComments:
            pending_.comments.push_back({job, stamp.seq, std::move(*comment)});
            break;
    }
    // Equality rather than >= wakes the writer once as the batch fills, not again on every later
    // item.
    if (pending_.Items() == options_.batchItems) wake_.notify_all();
}

bool HistorianService::Room() {
    std::lock_guard lock(mutex_);
    // writing_ counts the batch being stored, so the buffer limit covers both that batch and
    // pending_.
    const std::size_t buffered = pending_.Items() + writing_;
    if (buffered >= options_.bufferItems) paused_ = true;
    // Pausing at the limit and resuming only at half gives hysteresis. Example: bufferItems 1000
    // pauses at 1000 buffered and resumes at 500 or fewer.
    if (paused_ && buffered <= options_.bufferItems / 2) paused_ = false;
    return !paused_;
}

HistorianService::Counts HistorianService::GetCounts() const {
    std::lock_guard lock(mutex_);
    Counts c = counts_;
    c.buffered = pending_.Items() + writing_;
    return c;
}

bool HistorianService::Connect() {
    if (db_.IsOpen() && !db_.Broken()) return true;
    store_.Reset();
    // cancel_ lets Stop interrupt a connection attempt that outlasts its deadline.
    if (!db_.Connect(options_.conninfo, PgConnection::kConnectTimeoutMs, cancel_.fd())) return false;
    // A restored database may be an older copy: its tables are brought up to date again.
    const MigrationResult m = MigrateSchema(db_);
    if (!m.ok) {
        db_.Close();
        return false;
    }
    return true;
}

void HistorianService::WriterLoop() {
    ::pthread_setname_np(::pthread_self(), "historian-db");
    IngestBatch work;
    int retryMs = kFirstRetryMs;
    bool away = false;
    std::string lastError;
    Clock::time_point lastProgress{};
    std::uint64_t toldReceived = 0, toldRecords = 0;
    for (;;) {
        // What changed since the last line, at most once per progress interval.
        if (Clock::now() - lastProgress >= std::chrono::milliseconds(options_.progressMs)) {
            const Counts c = GetCounts();
            if (c.received != toldReceived || c.records != toldRecords) {
                toldReceived = c.received;
                toldRecords = c.records;
                lastProgress = Clock::now();
                nlohmann::json j = CountsJson(c);
                j["kind"] = "progress";
                Tell(j);
            }
        }
        {
            std::unique_lock lock(mutex_);
            if (work.Empty()) {
                // A batch is full, or the first item has waited flushMs, or the stop came.
                wake_.wait_for(lock,
                               std::chrono::milliseconds(std::min(options_.flushMs, options_.progressMs)),
                               [this] { return stopping_ || pending_.Items() >= options_.batchItems; });
                // A stop with nothing pending ends the loop at once; anything pending is still
                // written first.
                if (pending_.Empty() && stopping_) break;
                const bool due = stopping_ || pending_.Items() >= options_.batchItems ||
                                 (!pending_.Empty() && Clock::now() - pendingSince_ >=
                                                           std::chrono::milliseconds(options_.flushMs));
                if (due) {
                    // work is empty here, so the swap leaves pending_ empty and Take can fill it
                    // while this batch is stored.
                    std::swap(work, pending_);
                    writing_ = work.Items();
                }
            } else if (stopping_ && Clock::now() >= storeDeadline_) {
                break;
            }
        }
        if (work.Empty()) continue;
        std::string error;
        StoreCounts stored;
        const bool connected = Connect();
        // Connect is called for every batch, so a broken connection is replaced before writing.
        if (connected && store_.Write(db_, work, stored, error)) {
            if (away) {
                away = false;
                Tell({{"kind", "database"}, {"event", "connected"}, {"where", db_.Where()}});
            }
            retryMs = kFirstRetryMs;
            lastError.clear();
            std::vector<std::pair<std::string, std::uint64_t>> newlyRefused;
            {
                std::lock_guard lock(mutex_);
                counts_ += stored;
                writing_ = 0;
                for (const auto& [site, n] : store_.RefusedSites())
                    if (refusedTold_.insert(site).second) newlyRefused.emplace_back(site, n);
            }
            for (const auto& [site, n] : newlyRefused)
                Tell({{"kind", "refused"},
                      {"site", site},
                      {"records", n},
                      {"text",
                       "Records of " + site +
                           " came before any header of their job and were not stored (they are counted)."}});
            work.Clear();
            subscriber_.Wake();
            continue;
        }
        if (!connected) error = db_.Error();
        if (!db_.IsOpen() || db_.Broken()) db_.Close();
        // A lost notice is told on the first failure and again only when the error text changes.
        if (!away || error != lastError) {
            away = true;
            lastError = error;
            Tell({{"kind", "database"},
                  {"event", "lost"},
                  {"text",
                   error + " The records wait in the buffer and are stored when the database answers again."},
                  {"buffered", GetCounts().buffered}});
        }
        // The next attempt after the back-off; a stop asks for one at once, then tries until its deadline.
        std::unique_lock lock(mutex_);
        const bool stopSeen = stopping_;
        // The back-off starts at kFirstRetryMs and doubles up to kLastRetryMs; once a stop has
        // been seen, each retry waits only kFirstRetryMs.
        const auto retryAt = Clock::now() + std::chrono::milliseconds(stopSeen ? kFirstRetryMs : retryMs);
        // The wait ends early only when stopping_ differs from what was seen, so a stop arriving
        // mid-wait brings an immediate attempt.
        wake_.wait_until(lock, retryAt, [this, stopSeen] { return stopping_ != stopSeen; });
        retryMs = std::min(retryMs * 2, kLastRetryMs);
    }
    std::lock_guard lock(mutex_);
    // Items still in work or pending_ at exit were never stored and are reported as unstored.
    counts_.unstored = work.Items() + pending_.Items();
    writing_ = 0;
    writerDone_ = true;
    wake_.notify_all();
}

HistorianService::Counts HistorianService::Stop(int storeTimeoutMs) {
    subscriber_.Stop();
    {
        std::unique_lock lock(mutex_);
        // Without a joinable writer (Start stopped before creating it, or Stop already ran), the
        // counts are returned as they are.
        if (!writer_.joinable()) return counts_;
        stopping_ = true;
        // A negative timeout counts as 0.
        storeDeadline_ = Clock::now() + std::chrono::milliseconds(std::max(storeTimeoutMs, 0));
        wake_.notify_all();
        // If the writer has not finished by the deadline, cancel_ and db_.Cancel break a blocked
        // connect or command so the join below can return.
        if (!wake_.wait_until(lock, storeDeadline_, [this] { return writerDone_; })) {
            // Out of time: a connection attempt or a command in progress ends now.
            cancel_.Signal();
            db_.Cancel();
        }
    }
    writer_.join();
    // The connection is closed only after the join, once the writer no longer uses it.
    db_.Close();
    return GetCounts();
}

}  // namespace historian
