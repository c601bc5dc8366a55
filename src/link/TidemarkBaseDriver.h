#pragma once
// The common base of the acquisition drivers: a reader thread that reads and parses the device's
// bytes (ReadItem) and queues headers, records and comments, and a dispatch thread that hands
// them to the consumer in order. Every wait of both threads can be woken by Stop.
//
// Derived drivers replace ReadItem and may extend Start and Stop. A derived destructor must call
// Stop itself, so that no thread runs a member of a destroyed object.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "link/DataHandler.h"
#include "link/Device.h"
#include "link/LineReader.h"
#include "platform/Event.h"

class CTidemarkBaseDriver {
public:
    static constexpr int kThreadWaitMs = 5000;  // how long Stop waits for each thread
    // Items handed over at once from a file. Each hand-over to an idle dispatcher wakes it, and a
    // woken dispatcher often takes the reader's core: in small batches the two threads took turns
    // on one core instead of running side by side.
    static constexpr std::size_t kFileBatch = 2048;
    // Items waiting for the dispatcher at most. When the queue is full, the reader of a source
    // that can be held back (a file, a TCP peer under flow control) waits for room: nothing is
    // lost, memory stays flat. Any other source's reader never waits, as its line or client
    // buffer would overflow instead: the oldest undelivered records make room (headers and
    // comments are kept), are counted and reported through OnRecordsDropped.
    static constexpr std::size_t kMaxQueued = 8192;
    // A period (ms a record) up to this is no pacing: the live devices' rate of 60000 gives 1.
    static constexpr std::int64_t kUnpacedPeriodMs = 1;
    enum ItemKind : int { kHeaderItem = 0, kDataItem = 1, kCommentItem = 2 };

    // The driver owns the device; handler is not owned and must outlive the driver's threads.
    CTidemarkBaseDriver(IDataHandler* handler, std::unique_ptr<CDevice> device);
    virtual ~CTidemarkBaseDriver();
    CTidemarkBaseDriver(const CTidemarkBaseDriver&) = delete;
    CTidemarkBaseDriver& operator=(const CTidemarkBaseDriver&) = delete;

    // Starts the reader and dispatch threads; false with GetError set when they cannot be made.
    virtual bool Start();
    // Stops both threads, frees undelivered items and closes the device. Not from the driver's
    // own threads (it waits for them).
    virtual void Stop();
    // One unit of input: 1 something was queued, 0 nothing, -1 end of input or device failure
    // (also a peer the driver refuses, with the device's error record set), -2 stopped.
    virtual int ReadItem() = 0;
    // Runs on the reader thread before every step.
    virtual void SendPending() {}
    virtual void ReaderLoop();
    virtual void DispatchLoop();

    void SetCsvMode(bool csv) { csvMode_ = csv; }
    bool CsvMode() const { return csvMode_; }
    platform::ErrorRecord GetError() const;
    CDevice* Device() const { return device_.get(); }
    bool IsStopping() const { return stopping_; }
    // Waits until every queued item has been delivered (or the dispatch thread has ended, or Stop
    // was called); false after timeoutMs (negative: no limit).
    bool WaitDelivered(std::int64_t timeoutMs);
    // Records dropped because a live source outran the consumer.
    std::uint64_t DroppedRecords() const { return dropped_.load(); }

protected:
    LineReader& Reader() { return *reader_; }
    IDataHandler* Handler() const { return handler_; }
    void QueueHeader(std::unique_ptr<JobHeader> header);
    void QueueData(const Data& record);
    void QueueComment(std::string_view text);
    void SetDriverError(std::int32_t code, std::string message);
    // Whether nothing is queued (handed over or not).
    bool QueueEmpty() const;

private:
    struct Item {
        Item() = default;
        // A record's item, copied in without clearing the record's place first.
        explicit Item(const Data& record) : data(record) {}
        int kind = kDataItem;
        Data data;
        std::unique_ptr<JobHeader> header;
        std::string comment;
    };
    Item& NewItem(int kind);
    // Hands the items queued by the reader since the last hand-off to the dispatcher, under one
    // lock, and wakes it when it had nothing to do.
    void Publish();
    // Under queueMutex_: makes room for `room` more items by dropping the oldest data records.
    void DropOldestRecords(std::size_t room);
    // Takes every published item in order; false when there is none or the driver is stopping.
    bool TakeAll(std::vector<Item>& out);
    // Marks the taken items delivered.
    void Delivered();
    void ClearQueue();
    void RunThread(bool reader);
    bool JoinBounded(std::thread& t, platform::Event& done, const char* name);
    void EndDeliveries();

    IDataHandler* handler_;
    std::unique_ptr<CDevice> device_;
    std::unique_ptr<LineReader> reader_;
    bool csvMode_ = false;
    std::atomic<bool> stopping_{false};

    // Items queued by the reader thread and not yet handed over (touched by that thread only).
    std::vector<Item> pending_;
    mutable std::mutex queueMutex_;
    std::condition_variable deliveredCv_;
    std::condition_variable spaceCv_;  // the dispatcher took the queue, or Stop
    std::vector<Item> queue_;          // handed over, oldest first
    bool inDelivery_ = false;
    bool dispatchEnded_ = false;

    platform::SharedErrorRecord error_;

    platform::Event stopEvent_{platform::Event::ResetMode::Manual};
    platform::Event dataEvent_{platform::Event::ResetMode::Auto};
    platform::Event go_{platform::Event::ResetMode::Manual};
    platform::Event readerDone_{platform::Event::ResetMode::Manual};
    platform::Event dispatchDone_{platform::Event::ResetMode::Manual};
    std::atomic<bool> abortStart_{false};
    std::thread readerThread_;
    std::thread dispatchThread_;
    std::uint64_t lastDelivery_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    std::uint64_t lastDropReport_ = 0;  // tick of the last OnRecordsDropped (reader thread)
    bool dropReported_ = false;
};
