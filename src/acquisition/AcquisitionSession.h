#pragma once
// One source's whole life on a thread of its own: open, run the driver, stop and close, and
// reconnection after a failed attempt or a lost link. The desktop program and the headless
// recorder both drive the document through it, so that the thread that chose a source (the user
// interface) never waits for a socket, a serial line or a thread to end.
//
// Threads: Open, Stop and Status are called by the owner (the user-interface thread, or the
// recorder's main thread) and return at once. The session's thread opens and closes sources
// through the document. What the owner must do for a retry (building the next attempt's device,
// which may read its settings) is handed back to the owner through Options::post.
//
// Commands do not queue: the newest Open or Stop replaces one not yet taken (the user's last
// choice wins); an attempt in progress is cancelled through the device.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "document/TidemarkDoc.h"

namespace acquisition {

enum class LinkState {
    kStopped,       // no source (never started, stopped by the user, or a file that ended)
    kConnecting,    // an attempt is in progress
    kConnected,     // the driver runs
    kReconnecting,  // waiting until retryAtMs to try again
    kFailed,        // the attempt failed and will not be retried
};

const char* LinkStateName(LinkState state);

struct SessionStatus {
    LinkState state = LinkState::kStopped;
    std::string source;  // the source's label ("Stravik", "File", "Helmscope", ...)
    int command = 0;     // the command that chose it
    // Why the last attempt failed or the link was lost ("" otherwise).
    std::string message;
    std::int64_t retryAtMs = 0;   // monotonic ms of the next attempt (kReconnecting)
    std::int64_t connection = 0;  // the document's connection number while connected
    bool lostByItself = false;    // the last source ended by itself (end of file, a lost link)
    bool playback = false;        // the source is a data file played back
    std::uint64_t changes = 0;    // counts every change of the status
};

// One source to open. Made on the owner's thread.
struct SourceRequest {
    std::string label;
    int command = 0;
    std::unique_ptr<CDevice> device;
    CTidemarkDoc::ConnectPlan plan;
    // Tried again after a failed attempt or a lost link (a live source with automatic
    // reconnection); a file is not.
    bool retry = false;
    // On the owner's thread: the next attempt's request (empty: none). Unset: no retry.
    std::function<std::optional<SourceRequest>()> again;
};

class AcquisitionSession {
public:
    static constexpr int kRetryMs = 30000;  // between attempts, as the reconnect timer of old

    struct Options {
        int retryMs = kRetryMs;
        // Runs a function on the owner's thread (queued to the event loop; the recorder runs it on
        // its own main loop). Required.
        std::function<void(std::function<void()>)> post;
    };

    AcquisitionSession(CTidemarkDoc& doc, Options options);
    ~AcquisitionSession();
    AcquisitionSession(const AcquisitionSession&) = delete;
    AcquisitionSession& operator=(const AcquisitionSession&) = delete;

    // Stops the running source (if any) and opens this one; returns at once.
    void Open(SourceRequest request);
    // Stops the source and any retry; stopOutputs also stops the WITS0 outputs. then, when given,
    // runs on the owner's thread once the source is closed. retryLater keeps the source's retry:
    // it is tried again after the usual wait (the user's stop with automatic reconnection).
    // Returns at once.
    void Stop(bool stopOutputs = false, std::function<void()> then = {}, bool retryLater = false);
    // Stops and ends the thread; waits for it (a program's end, the recorder).
    void Shutdown();
    // Whether nothing runs or waits: no source, no attempt, no retry, no command pending.
    bool Idle() const;

    SessionStatus Status() const;
    // The wait between attempts from the next one on (tests shorten it).
    void SetRetryMs(int ms);
    // Called on the session's thread after every change of the status (the owner marshals it).
    void SetObserver(std::function<void(const SessionStatus&)> observer);

private:
    struct Command {
        enum Kind { kOpen, kStop } kind = kStop;
        std::shared_ptr<SourceRequest> request;  // kOpen
        bool stopOutputs = false;
        bool retryLater = false;
        std::function<void()> then;
    };

    void Run();
    void Execute(Command command);
    void Attempt(std::shared_ptr<SourceRequest> request);
    void SourceEnded(std::int64_t connection, const std::string& error);
    void Update(const std::function<void(SessionStatus&)>& change);
    void ScheduleRetry(const std::string& message, bool lost);

    CTidemarkDoc& doc_;
    Options options_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Command> pending_;
    bool shutdown_ = false;
    bool busy_ = false;                 // the thread carries out a command or an attempt
    std::int64_t endedConnection_ = 0;  // a source that ended by itself, not yet handled
    std::string endedError_;
    std::int64_t retryAtMs_ = 0;                           // 0: no retry waiting
    std::function<std::optional<SourceRequest>()> again_;  // the retry's maker
    SessionStatus status_;
    std::function<void(const SessionStatus&)> observer_;
    // Counts the owner's commands: a retry made for an earlier one is dropped.
    std::uint64_t generation_ = 0;
    // Functions posted to the owner check this first: they may run after the session is gone.
    std::shared_ptr<int> alive_;
    std::thread thread_;
};

}  // namespace acquisition
