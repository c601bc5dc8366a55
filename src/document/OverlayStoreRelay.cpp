/*
 * Moves overlay records from the reading thread to a storing thread through a queue of at most
 * kQueued items guarded by m_. Each header or batch the reader hands over is wrapped in an Item
 * and queued by Push. Run takes items off the queue, signals room, and passes each to Deliver,
 * which calls the sink in the sink's own batch size. Batches the sink is done with go to free_,
 * and OnOverlayBatch swaps one of them back to the reader. Finish delivers everything queued and
 * then joins the thread.
 */
#include "document/OverlayStoreRelay.h"

#include <algorithm>
#include <system_error>
#include <utility>

COverlayStoreRelay::COverlayStoreRelay(IOverlaySink& sink)
    : sink_(sink), batch_(std::max(sink.OverlayBatch(), kMinBatch)) {}

COverlayStoreRelay::~COverlayStoreRelay() {
    // Joins the storing thread before the queue, mutex and sink reference it uses are destroyed.
    Finish();
}

bool COverlayStoreRelay::Start() {
    // A second Start keeps the running thread and reports success.
    if (storer_.joinable()) return true;
    try {
        storer_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void COverlayStoreRelay::Finish() {
    if (!storer_.joinable()) return;
    {
        std::lock_guard lock(m_);
        // Set under m_ so that the storing thread's wait predicate cannot check it and then sleep
        // through the notification.
        finishing_ = true;
    }
    queued_.notify_one();
    storer_.join();
    // Cleared only after the join, when no thread reads it, so that a later Start runs a fresh
    // thread.
    finishing_ = false;
}

void COverlayStoreRelay::Push(Item item) {
    {
        std::unique_lock lock(m_);
        // Blocks the reader while kQueued items wait; Run signals roomy_ after each item it takes
        // off the queue.
        roomy_.wait(lock, [this] { return queue_.size() < kQueued; });
        queue_.push_back(std::move(item));
    }
    queued_.notify_one();
}

void COverlayStoreRelay::OnOverlayHeader(const JobHeader& header) {
    Item item;
    item.header = std::make_unique<JobHeader>(header);
    Push(std::move(item));
}

void COverlayStoreRelay::OnOverlayRecords(const Data* records, std::size_t count) {
    if (count == 0) return;
    Item item;
    item.batch.records.assign(records, records + count);
    item.batch.dirty = kMaxVariables;
    item.count = count;
    Push(std::move(item));
}

void COverlayStoreRelay::OnOverlayBatch(OverlayRecordBatch& batch, std::size_t count) {
    if (count == 0) return;
    Item item;
    item.count = count;
    {
        std::lock_guard lock(m_);
        if (!free_.empty()) {
            // A batch the sink has finished with is reused, so the reader's next batch keeps its
            // capacity.
            item.batch = std::move(free_.back());
            free_.pop_back();
        }
    }
    std::swap(item.batch, batch);  // the reader goes on in a free batch (or an empty one)
    Push(std::move(item));
}

void COverlayStoreRelay::Run() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_);
            queued_.wait(lock, [this] { return !queue_.empty() || finishing_; });
            // The queue is empty here only when finishing_ is set, so every item queued before
            // Finish is delivered before the thread returns.
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        roomy_.notify_one();
        Deliver(item);
        // Header items carry an empty batch and are not kept; free_ holds at most kQueued batches
        // and any further ones are released.
        if (!item.batch.records.empty()) {
            std::lock_guard lock(m_);
            if (free_.size() < kQueued) free_.push_back(std::move(item.batch));
        }
    }
}

void COverlayStoreRelay::Deliver(Item& item) {
    if (item.header) {
        sink_.OnOverlayHeader(*item.header);
        return;
    }
    // In the sink's own batch size: a data set's writer gate is held for one such batch at a time.
    const std::size_t piece = std::max<std::size_t>(sink_.OverlayBatch(), 1);
    // Example: count 1000 with a sink batch of 256 gives calls for 256, 256, 256 and then the last
    // 232 records.
    for (std::size_t at = 0; at < item.count; at += piece)
        sink_.OnOverlayRecords(item.batch.records.data() + at, std::min(piece, item.count - at));
}
