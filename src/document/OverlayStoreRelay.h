#pragma once
// COverlayStoreRelay: stands between an overlay reader and a batching sink, so that the records
// are stored on a thread of their own while the next lines are read (on two cores the load then
// takes about the longer of the two instead of their sum). A full batch passes without a copy:
// the reader's batch is swapped for a free one.
//
// Bound: at most kQueued items (batches or headers) wait between the two threads. When that many
// wait, the reading thread waits for the storing one; nothing is dropped, a file can wait.
//
// Threads: the reader's calls come from one reading thread; the sink is called on the storing
// thread only, in file order. Finish (or the destructor) hands over what is queued, waits until
// the sink has taken all of it, and joins.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "document/OverlayReader.h"

class COverlayStoreRelay : public IOverlaySink {
public:
    static constexpr std::size_t kQueued = 8;
    // Records per batch read: at least this many, so that the threads meet about a thousand
    // times a million lines; the sink still takes them in its own batch size.
    static constexpr std::size_t kMinBatch = 1024;

    explicit COverlayStoreRelay(IOverlaySink& sink);
    ~COverlayStoreRelay() override;
    COverlayStoreRelay(const COverlayStoreRelay&) = delete;
    COverlayStoreRelay& operator=(const COverlayStoreRelay&) = delete;

    // Starts the storing thread. False when no thread can be made: the caller then stores on
    // its own thread.
    bool Start();
    // Waits until the sink has taken everything queued, then ends the storing thread.
    void Finish();

    void OnOverlayHeader(const JobHeader& header) override;
    void OnOverlayRecord(const Data& record) override { OnOverlayRecords(&record, 1); }
    std::size_t OverlayBatch() const override { return batch_; }
    void OnOverlayRecords(const Data* records, std::size_t count) override;
    void OnOverlayBatch(OverlayRecordBatch& batch, std::size_t count) override;

private:
    struct Item {
        std::unique_ptr<JobHeader> header;  // a header, or else a batch
        OverlayRecordBatch batch;
        std::size_t count = 0;
    };
    // Queues an item, waiting while kQueued wait already.
    void Push(Item item);
    void Run();
    void Deliver(Item& item);

    IOverlaySink& sink_;
    const std::size_t batch_;
    std::mutex m_;
    std::condition_variable queued_;        // the storing thread waits for an item or the end
    std::condition_variable roomy_;         // the reading thread waits for room
    std::deque<Item> queue_;                // at most kQueued
    std::vector<OverlayRecordBatch> free_;  // batches the sink is done with, for the reader
    bool finishing_ = false;
    std::thread storer_;
};
