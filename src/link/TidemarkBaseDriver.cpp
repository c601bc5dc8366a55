#include "link/TidemarkBaseDriver.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/SystemError.h"
#include "platform/Tick.h"

CTidemarkBaseDriver::CTidemarkBaseDriver(IDataHandler* handler, std::unique_ptr<CDevice> device)
    : handler_(handler), device_(std::move(device)), reader_(std::make_unique<LineReader>(device_.get())) {
    // Whatever the reader parsed goes to the dispatcher before the next device read may wait. A
    // file never makes a read wait, so its items go over in larger batches.
    reader_->SetBeforeRead([this](bool idle) {
        if (idle || !device_->IsFileSource() || pending_.size() >= kFileBatch) Publish();
    });
}

CTidemarkBaseDriver::~CTidemarkBaseDriver() {
    CTidemarkBaseDriver::Stop();
}

platform::ErrorRecord CTidemarkBaseDriver::GetError() const {
    return error_.Get();
}

void CTidemarkBaseDriver::SetDriverError(std::int32_t code, std::string message) {
    error_.Set(code, std::move(message));
}

bool CTidemarkBaseDriver::Start() {
    if (readerThread_.joinable() || dispatchThread_.joinable()) return false;  // not restartable
    stopEvent_.Reset();
    dataEvent_.Reset();
    go_.Reset();
    readerDone_.Reset();
    dispatchDone_.Reset();
    abortStart_ = false;
    {
        std::lock_guard lock(queueMutex_);
        dispatchEnded_ = false;
    }
    // Both threads wait for go_, so that a failure to make the second leaves nothing running.
    try {
        readerThread_ = std::thread([this] { RunThread(true); });
        dispatchThread_ = std::thread([this] { RunThread(false); });
    } catch (const std::system_error& e) {
        abortStart_ = true;
        go_.Set();
        if (readerThread_.joinable()) readerThread_.join();
        SetDriverError(e.code().value(), platform::SystemErrorText(e.code().value()));
        return false;
    }
    stopping_ = false;
    go_.Set();
    return true;
}

void CTidemarkBaseDriver::RunThread(bool reader) {
    go_.Wait();
    if (!abortStart_) {
        if (reader)
            ReaderLoop();
        else
            DispatchLoop();
    }
    if (reader) {
        readerDone_.Set();
    } else {
        EndDeliveries();
        dispatchDone_.Set();
    }
}

void CTidemarkBaseDriver::EndDeliveries() {
    std::lock_guard lock(queueMutex_);
    dispatchEnded_ = true;
    inDelivery_ = false;
    deliveredCv_.notify_all();
    spaceCv_.notify_all();
}

bool CTidemarkBaseDriver::JoinBounded(std::thread& t, platform::Event& done, const char* name) {
    if (!t.joinable()) return true;
    if (done.Wait(kThreadWaitMs)) {
        t.join();
        return true;
    }
    // Every wait of the threads is wakeable, so this means a consumer call that hangs.
    std::fprintf(stderr, "helmscope: the link driver's %s thread did not end within %d ms; left running\n",
                 name, kThreadWaitMs);
    t.detach();
    return false;
}

void CTidemarkBaseDriver::Stop() {
    if (!readerThread_.joinable() && !dispatchThread_.joinable()) return;
    stopping_ = true;
    reader_->Stop();
    stopEvent_.Set();
    {
        std::lock_guard lock(queueMutex_);
        deliveredCv_.notify_all();
        spaceCv_.notify_all();
    }
    device_->Cancel(1);
    JoinBounded(readerThread_, readerDone_, "reader");
    JoinBounded(dispatchThread_, dispatchDone_, "dispatch");
    ClearQueue();
    device_->Close();
}

CTidemarkBaseDriver::Item& CTidemarkBaseDriver::NewItem(int kind) {
    Item& item = pending_.emplace_back();
    item.kind = kind;
    return item;
}

void CTidemarkBaseDriver::QueueHeader(std::unique_ptr<JobHeader> header) {
    NewItem(kHeaderItem).header = std::move(header);
}

void CTidemarkBaseDriver::QueueData(const Data& record) {
    pending_.emplace_back(record);
}

void CTidemarkBaseDriver::QueueComment(std::string_view text) {
    NewItem(kCommentItem).comment.assign(text);
}

void CTidemarkBaseDriver::Publish() {
    if (pending_.empty()) return;
    bool wasEmpty;
    bool droppedNow = false;
    {
        std::unique_lock lock(queueMutex_);
        if (queue_.size() + pending_.size() > kMaxQueued) {
            if (device_->HoldsBackWhenFull()) {
                spaceCv_.wait(lock,
                              [&] { return queue_.size() < kMaxQueued || stopping_ || dispatchEnded_; });
            } else {
                const std::uint64_t before = dropped_.load();
                DropOldestRecords(queue_.size() + pending_.size() - kMaxQueued);
                droppedNow = dropped_.load() != before;
            }
        }
        wasEmpty = queue_.empty();
        if (wasEmpty) {
            queue_.swap(pending_);
        } else {
            for (Item& item : pending_) queue_.push_back(std::move(item));
        }
    }
    pending_.clear();
    if (wasEmpty) dataEvent_.Set();
    if (droppedNow) {
        const std::uint64_t now = platform::TickCount64();
        if (!dropReported_ || now - lastDropReport_ >= 60000) {
            dropReported_ = true;
            lastDropReport_ = now;
            handler_->OnRecordsDropped(dropped_.load());
        }
    }
}

void CTidemarkBaseDriver::DropOldestRecords(std::size_t room) {
    // One pass frees at least an eighth of the queue, so a consumer that stays slow does not make
    // every later record pay for a pass.
    const std::size_t want = std::max(room, kMaxQueued / 8);
    std::size_t dropped = 0;
    auto out = queue_.begin();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (dropped < want && it->kind == kDataItem) {
            ++dropped;
            continue;
        }
        if (out != it) *out = std::move(*it);
        ++out;
    }
    queue_.erase(out, queue_.end());
    dropped_ += dropped;
}

bool CTidemarkBaseDriver::QueueEmpty() const {
    std::lock_guard lock(queueMutex_);
    return queue_.empty() && pending_.empty();
}

bool CTidemarkBaseDriver::TakeAll(std::vector<Item>& out) {
    out.clear();
    std::lock_guard lock(queueMutex_);
    if (queue_.empty() || stopping_) return false;
    out.swap(queue_);
    inDelivery_ = true;
    spaceCv_.notify_all();
    return true;
}

void CTidemarkBaseDriver::Delivered() {
    std::lock_guard lock(queueMutex_);
    inDelivery_ = false;
    if (queue_.empty()) deliveredCv_.notify_all();
}

void CTidemarkBaseDriver::ClearQueue() {
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    pending_.clear();
    inDelivery_ = false;
    deliveredCv_.notify_all();
    spaceCv_.notify_all();
}

bool CTidemarkBaseDriver::WaitDelivered(std::int64_t timeoutMs) {
    std::unique_lock lock(queueMutex_);
    auto done = [&] { return (queue_.empty() && !inDelivery_) || dispatchEnded_ || stopping_; };
    if (timeoutMs < 0) {
        deliveredCv_.wait(lock, done);
        return true;
    }
    return deliveredCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void CTidemarkBaseDriver::DispatchLoop() {
    // The data event comes first: items queued before the stop event are still delivered.
    std::vector<Item> batch;
    // Records that follow each other go to the handler as one run (a replay then takes its locks
    // once per run instead of once per record); a live source's records mostly come one by one.
    std::vector<const Data*> run;
    run.reserve(IDataHandler::kMaxRun);
    const auto deliverRun = [&] {
        if (!run.empty() && !stopping_) {
            if (run.size() == 1)
                handler_->OnData(run.front());
            else
                handler_->OnDataRun(run.data(), run.size());
        }
        run.clear();
    };
    while (!stopping_) {
        if (platform::Event::WaitAny({&dataEvent_, &stopEvent_}) != 0) break;
        while (TakeAll(batch)) {
            for (Item& item : batch) {
                if (stopping_) break;
                if (item.kind != kHeaderItem && item.kind != kCommentItem) {
                    run.push_back(&item.data);
                    if (run.size() == IDataHandler::kMaxRun) deliverRun();
                    continue;
                }
                deliverRun();
                if (stopping_) break;
                if (item.kind == kHeaderItem)
                    handler_->OnHeader(item.header.get());
                else
                    handler_->OnComment(item.comment);
            }
            deliverRun();
            batch.clear();  // frees what was delivered and what a stop left undelivered
            Delivered();
        }
    }
}

void CTidemarkBaseDriver::ReaderLoop() {
    bool byItself = true;
    lastDelivery_ = platform::TickCount64();
    for (;;) {
        if (stopping_) {
            byItself = false;
            break;
        }
        SendPending();
        const int rate = device_->GetOptions().rate;
        const std::int64_t period = rate > 0 ? 60000 / rate : 0;
        // A paced source (a file read at a chosen rate) hands each item over at once; otherwise
        // items go out in batches while more input waits in the ring, and the last buffered line
        // of a live device at once.
        const bool paced = period > kUnpacedPeriodMs;
        // A file without pacing is read in large blocks; a paced one in small reads, so that a
        // pause takes effect after the few lines already read.
        reader_->SetReadSize(device_->IsFileSource() && !paced ? LineReader::kLargeChunk
                                                               : LineReader::kChunk);
        const int r = ReadItem();
        if (paced || (reader_->Buffered() == 0 && !device_->IsFileSource()) || pending_.size() >= kFileBatch)
            Publish();
        if (r == 1) {
            // One item per period, on a fixed schedule so that the time spent reading and
            // delivering does not slow the rate down (600 a minute is ten a second). A source
            // that fell behind by more than a period starts a new schedule instead of catching up
            // in a burst.
            if (paced) {
                const std::uint64_t now = platform::TickCount64();
                const std::int64_t elapsed = static_cast<std::int64_t>(now - lastDelivery_);
                if (!stopping_ && elapsed < period) {
                    if (!stopEvent_.Wait(period - elapsed))
                        lastDelivery_ += static_cast<std::uint64_t>(period);
                } else {
                    lastDelivery_ =
                        elapsed < 2 * period ? lastDelivery_ + static_cast<std::uint64_t>(period) : now;
                }
            }
            continue;
        }
        // A step that queued nothing (a skipped line, a held record, a refused header block) ends
        // the link only when its own read ended the input; the device's error record may still
        // hold a failure it recovered from, such as a first address that refused the connection.
        if (r == 0 && !reader_->LastReadEnded()) continue;
        // End of input, a failure or a stop.
        Publish();
        if (stopping_) {
            byItself = false;
            break;
        }
        if (device_->IsFileSource() && device_->EndOfData()) {
            // A played-back file ran out: let the consumer have everything before saying so.
            while (!WaitDelivered(500)) {
            }
            if (stopping_) byItself = false;
            break;
        }
        stopEvent_.Set();
        const platform::ErrorRecord e = device_->GetError();
        if (e.failed) handler_->OnError(e.message);
        break;
    }
    handler_->OnStopped(byItself);
}
