/*
 * Runs one source's life on a thread of its own. Open, Stop and Shutdown only leave a single
 * Command in pending_ under mutex_, bump generation_, cancel any attempt through the document and
 * wake the thread. Run takes, in this order, a pending command, a source-end note left by the
 * document's handler, and a retry that has fallen due, and otherwise sleeps. Execute, Attempt and
 * SourceEnded connect and disconnect through the document and end in either a status or
 * ScheduleRetry. Each status change goes through Update. A retry's next request is built on the
 * owner's thread through Options::post, guarded by alive_ and generation_.
 */
#include "acquisition/AcquisitionSession.h"

#include <chrono>

#include "platform/Tick.h"

namespace acquisition {

namespace {

// Monotonic milliseconds; retryAtMs_ is compared against this clock, and 0 there is kept to mean
// no retry.
std::int64_t NowMs() {
    return static_cast<std::int64_t>(platform::TickCount64());
}

}  // namespace

const char* LinkStateName(LinkState state) {
    switch (state) {
        case LinkState::kStopped:
            return "stopped";
        case LinkState::kConnecting:
            return "connecting";
        case LinkState::kConnected:
            return "connected";
        case LinkState::kReconnecting:
            return "reconnecting";
        case LinkState::kFailed:
            return "failed";
    }
    // Reached only for a value outside the enumerators.
    return "stopped";
}

// alive_ exists before the thread starts, so functions posted from it can always check it.
AcquisitionSession::AcquisitionSession(CTidemarkDoc& doc, Options options)
    : doc_(doc), options_(std::move(options)), alive_(std::make_shared<int>(0)) {
    // The driver's reader thread only leaves a note; this session's thread acts on it.
    doc_.SetSourceEndHandler([this](std::int64_t connection, bool, const std::string& error) {
        // One slot only: a second end noted before Run takes the first replaces it, and the
        // handler's bool argument is not used.
        std::lock_guard lock(mutex_);
        endedConnection_ = connection;
        endedError_ = error;
        wake_.notify_all();
    });
    thread_ = std::thread([this] { Run(); });
}

AcquisitionSession::~AcquisitionSession() {
    // The thread is joined before the handler, which captures this, is removed.
    Shutdown();
    doc_.SetSourceEndHandler(nullptr);
}

void AcquisitionSession::SetObserver(std::function<void(const SessionStatus&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Raising generation_ makes a retry already posted to the owner drop its request. After Shutdown
// the request, and its device, are dropped.
void AcquisitionSession::Open(SourceRequest request) {
    Command c;
    c.kind = Command::kOpen;
    c.request = std::make_shared<SourceRequest>(std::move(request));
    std::lock_guard lock(mutex_);
    if (shutdown_) return;
    ++generation_;
    pending_ = std::move(c);
    // An attempt in progress is for a source nobody wants any more.
    doc_.CancelConnect();
    wake_.notify_all();
}

// retryAtMs_ = 0 cancels a waiting retry. With retryLater, Execute schedules a fresh one after the
// full wait.
void AcquisitionSession::Stop(bool stopOutputs, std::function<void()> then, bool retryLater) {
    Command c;
    c.kind = Command::kStop;
    c.stopOutputs = stopOutputs;
    c.retryLater = retryLater;
    c.then = std::move(then);
    std::lock_guard lock(mutex_);
    if (shutdown_) return;
    ++generation_;
    retryAtMs_ = 0;
    pending_ = std::move(c);
    doc_.CancelConnect();
    wake_.notify_all();
}

// Can run twice (Shutdown, then the destructor); the second join is skipped because the thread is
// no longer joinable. Dropping pending_ lets Run leave its loop, and Run disconnects the document
// last.
void AcquisitionSession::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        pending_.reset();
        ++generation_;
        doc_.CancelConnect();
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // Reset only after the join: functions already posted to the owner then see alive_ expired and
    // do nothing.
    alive_.reset();
}

// busy_ covers the time when a command has left pending_ but is not yet done.
bool AcquisitionSession::Idle() const {
    std::lock_guard lock(mutex_);
    return !busy_ && !pending_ && endedConnection_ == 0 && retryAtMs_ == 0 &&
           status_.state != LinkState::kConnected && status_.state != LinkState::kConnecting;
}

void AcquisitionSession::SetRetryMs(int ms) {
    std::lock_guard lock(mutex_);
    options_.retryMs = ms;
}

SessionStatus AcquisitionSession::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// The observer is copied and called outside the lock, so an observer that calls Status() does not
// deadlock on the non-recursive mutex.
void AcquisitionSession::Update(const std::function<void(SessionStatus&)>& change) {
    SessionStatus now;
    std::function<void(const SessionStatus&)> observer;
    {
        std::lock_guard lock(mutex_);
        change(status_);
        ++status_.changes;
        now = status_;
        observer = observer_;
    }
    if (observer) observer(now);
}

// Each branch sets busy_ and releases the lock while it works, then continues from the top, so a
// command that arrived meanwhile wins over an end note or a retry.
void AcquisitionSession::Run() {
    std::unique_lock lock(mutex_);
    while (!shutdown_) {
        if (pending_) {
            Command c = std::move(*pending_);
            pending_.reset();
            busy_ = true;
            lock.unlock();
            Execute(std::move(c));
            lock.lock();
            busy_ = false;
            continue;
        }
        if (endedConnection_ != 0) {
            const std::int64_t connection = endedConnection_;
            const std::string error = endedError_;
            endedConnection_ = 0;
            busy_ = true;
            lock.unlock();
            SourceEnded(connection, error);
            lock.lock();
            busy_ = false;
            continue;
        }
        if (retryAtMs_ != 0 && NowMs() >= retryAtMs_) {
            retryAtMs_ = 0;
            // The owner makes the next attempt (its device may read settings of the owner's); a
            // Stop or Open meanwhile makes the retry stale.
            auto again = again_;
            // Captured before the post: the posted function compares it with generation_, so any
            // Open or Stop in between drops the retry. A command already pending drops it too.
            const std::uint64_t generation = generation_;
            std::weak_ptr<int> alive = alive_;
            lock.unlock();
            // With no maker, nothing is posted and the loop goes back to waiting.
            if (again)
                options_.post([this, again, generation, alive] {
                    if (alive.expired()) return;
                    std::optional<SourceRequest> next = again();
                    if (!next) return;
                    // The same source again: its job day's files go on, and nobody is there to
                    // answer a message box.
                    next->plan.sameSource = true;
                    next->plan.quiet = true;
                    next->retry = true;
                    // Keeps the maker, so a failure of this attempt schedules another retry.
                    if (!next->again) next->again = again;
                    Command c;
                    c.kind = Command::kOpen;
                    c.request = std::make_shared<SourceRequest>(std::move(*next));
                    std::lock_guard relock(mutex_);
                    if (shutdown_ || generation != generation_ || pending_) return;
                    pending_ = std::move(c);
                    wake_.notify_all();
                });
            lock.lock();
            continue;
        }
        // At least 1 ms: for example retryAtMs_ 5000 at time 4990 waits 10 ms, and an early or
        // spurious wake simply loops.
        if (retryAtMs_ != 0)
            wake_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(1, retryAtMs_ - NowMs())));
        else
            wake_.wait(lock);
    }
    lock.unlock();
    // WITS0 outputs are left running at the thread's end.
    doc_.Disconnect(false);
}

void AcquisitionSession::Execute(Command command) {
    if (command.kind == Command::kStop) {
        bool retry;
        {
            std::lock_guard lock(mutex_);
            // Without retryLater the maker is cleared, so a later lost link or failed attempt is
            // not retried.
            retry = command.retryLater && again_ != nullptr;
            if (!retry) again_ = nullptr;
        }
        doc_.Disconnect(command.stopOutputs);
        if (retry)
            ScheduleRetry("", false);
        else
            Update([](SessionStatus& s) {
                s.state = LinkState::kStopped;
                s.message.clear();
                s.retryAtMs = 0;
                s.connection = 0;
                s.lostByItself = false;
            });
        // Posted only after the disconnect and the status change, so then sees the source closed.
        if (command.then) {
            std::weak_ptr<int> alive = alive_;
            options_.post([then = std::move(command.then), alive] {
                if (!alive.expired()) then();
            });
        }
        return;
    }
    Attempt(std::move(command.request));
}

void AcquisitionSession::Attempt(std::shared_ptr<SourceRequest> request) {
    {
        std::lock_guard lock(mutex_);
        // Only a retrying request installs a maker, so opening a file clears the previous source's
        // maker.
        again_ = request->retry ? request->again : nullptr;
        retryAtMs_ = 0;
    }
    Update([&](SessionStatus& s) {
        s.state = LinkState::kConnecting;
        s.source = request->label;
        s.command = request->command;
        s.message.clear();
        s.retryAtMs = 0;
        s.connection = 0;
        s.lostByItself = false;
        s.playback = request->plan.playback;
    });
    // Blocks this thread; the owner's CancelConnect ends a connect that is in progress.
    const bool ok = doc_.Connect(std::move(request->device), request->plan);
    if (ok) {
        // Kept in the status so that SourceEnded can tell this connection's end from a stale note.
        const std::int64_t connection = doc_.ConnectionId();
        Update([&](SessionStatus& s) {
            s.state = LinkState::kConnected;
            s.connection = connection;
        });
        return;
    }
    const std::string error = doc_.LastConnectError();
    bool retry;
    {
        std::lock_guard lock(mutex_);
        // A newer command cancelled this attempt: it is carried out next, without a retry.
        retry = !pending_ && !shutdown_ && again_ != nullptr;
    }
    if (retry) {
        ScheduleRetry(error, false);
        return;
    }
    Update([&](SessionStatus& s) {
        s.state = LinkState::kFailed;
        s.message = error;
    });
}

void AcquisitionSession::ScheduleRetry(const std::string& message, bool lost) {
    std::int64_t at;
    {
        std::lock_guard lock(mutex_);
        // For example, retryMs 30000 at time 1000 gives 31000, when Run wakes and posts the retry.
        at = NowMs() + options_.retryMs;
        retryAtMs_ = at;
    }
    Update([&](SessionStatus& s) {
        s.state = LinkState::kReconnecting;
        s.message = message;
        s.retryAtMs = at;
        s.connection = 0;
        s.lostByItself = lost;
    });
}

void AcquisitionSession::SourceEnded(std::int64_t connection, const std::string& error) {
    bool ours;
    {
        std::lock_guard lock(mutex_);
        // A note for an earlier connection, or one that arrives while not connected, is not ours.
        ours = status_.state == LinkState::kConnected && status_.connection == connection;
    }
    if (!ours) {
        // A stop or another source came first and closed it; a source the document was given
        // directly (a replay for a test, an export) is closed all the same.
        if (doc_.IsConnected() && doc_.ConnectionId() == connection) doc_.Disconnect(false);
        return;
    }
    // Records still on their way belong in the data file before it closes.
    doc_.Disconnect(false);
    bool retry;
    {
        std::lock_guard lock(mutex_);
        retry = again_ != nullptr && !pending_ && !shutdown_;
    }
    if (retry) {
        // A lost link with an empty error still gets a message for the status.
        ScheduleRetry(error.empty() ? "The connection was lost." : error, true);
        return;
    }
    // With no maker the source is stopped, marked lost by itself (a file's end, for example).
    Update([&](SessionStatus& s) {
        s.state = LinkState::kStopped;
        s.message = error;
        s.connection = 0;
        s.lostByItself = true;
    });
}

}  // namespace acquisition
