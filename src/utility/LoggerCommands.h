#pragma once
// The one home of the user's commands to a live logger over its configuration service: comments,
// zeroing, undo, set value, the firmware query, the clock and alarm reports.
//
// The Post* forms queue the command to one worker thread and return at once, so no window waits
// on the network; the service shows the outcome to the user through the IUiHost (it owns those
// texts) and then calls the optional callback on the worker thread with the result record. The
// Run* forms do the same work on the caller's thread without showing anything (the command line,
// the alarm monitor's own thread, tests).
//
// The queue holds at most kMaxPending commands. When it is full a new command is refused: Post*
// returns false and the user is told that it was not sent (a queue that grows while the logger
// does not answer would only replay stale commands later).
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/LoggerClock.h"
#include "platform/BoundedWorker.h"
#include "platform/ErrorRecord.h"
#include "platform/UiHost.h"
#include "utility/UtilityProtocol.h"

namespace utility {

// Where the logger's configuration service is.
struct LoggerEndpoint {
    std::string host;
    int port = kUtilityPort;
    int timeoutSeconds = 0;  // 0: the command's own (5 s; 1 s for the clock)
    int deadlineMs = 0;      // the whole exchange; 0: the command's own (30 s; 2 s for the clock)
    int cancelFd = -1;       // readable: the exchange stops at once (CStravikUtility::SetCancelFd)
};

// What one command did.
struct CommandResult {
    bool ok = false;
    platform::ErrorRecord error;
    std::vector<int> notDone;      // zeroing and alarm reports: the indices the logger refused (ok
                                   // may still be true: the logger answered)
    FirmwareVersion firmware;      // the firmware query
    std::string reply;             // the clock: the logger's answer
    int code = 0;                  // the clock: SetClock's return value (1 set, 0, -2, -3)
    bool newerController = false;  // the logger's greeting had the newer controller's prompt
};

class LoggerCommands : public ILoggerClock {
public:
    static constexpr std::size_t kMaxPending = 16;
    // The clock is set at every connection; a logger that does not answer must not hold it up.
    static constexpr int kClockTimeoutSeconds = 1;
    // The clock's whole exchange (connect, greeting, reply): recording waits for it.
    static constexpr int kClockExchangeMs = 2000;
    using Done = std::function<void(const CommandResult&)>;
    using EndpointSource = std::function<LoggerEndpoint()>;

    // endpoint: asked on the posting thread when a command is posted, so a command goes to the
    // logger of that moment. ui must outlive the service.
    LoggerCommands(platform::IUiHost& ui, EndpointSource endpoint);
    // Drops what is still queued and waits for the command in flight (bounded by its time-outs).
    ~LoggerCommands() override;
    LoggerCommands(const LoggerCommands&) = delete;
    LoggerCommands& operator=(const LoggerCommands&) = delete;

    // ---- on the caller's thread, nothing shown ----
    static CommandResult RunComments(const LoggerEndpoint& at, const std::vector<std::string>& lines);
    static CommandResult RunZero(const LoggerEndpoint& at, const std::vector<int>& indices);
    static CommandResult RunUndoZero(const LoggerEndpoint& at, const std::vector<int>& indices);
    static CommandResult RunSetValues(const LoggerEndpoint& at,
                                      const std::vector<std::pair<int, double>>& values);
    static CommandResult RunFirmwareQuery(const LoggerEndpoint& at);
    static CommandResult RunSetClock(const LoggerEndpoint& at);
    // indices: the variables in alarm, or {-1} when none is; letter: the report's mode ('A').
    static CommandResult RunAlarmReport(const LoggerEndpoint& at, char letter,
                                        const std::vector<int>& indices);

    // ---- queued; the outcome is shown to the user ----
    // A comment line the live link could not carry.
    bool PostComment(std::string line, Done done = {});
    // The main form's Zero Totals / Zero Pressure: names are the zeroed variables' names.
    bool PostZeroVariables(std::vector<int> indices, std::vector<std::string> names, Done done = {});
    // One read-out's commands; name is the read-out's variable name.
    bool PostZeroDisplay(int variable, std::string name, Done done = {});
    bool PostUndoZero(int variable, std::string name, Done done = {});
    bool PostSetValue(int variable, std::string name, double value, Done done = {});
    // Shows nothing: the caller takes the version from the result.
    bool PostFirmwareQuery(Done done);
    // ILoggerClock: queues the clock setting (1 s time-out) at host on the configured port;
    // true when it was queued. A failure is not shown: the logger still streams without it.
    bool SetLoggerClock(const std::string& host) override;

    // Waits until the queue is empty and nothing runs; false after timeoutMs.
    bool WaitIdle(int timeoutMs);

private:
    bool Post(std::function<void()> job, bool tellWhenFull = true);
    LoggerEndpoint Endpoint() const;

    platform::IUiHost& ui_;
    EndpointSource endpoint_;
    platform::BoundedWorker worker_{kMaxPending};  // last: its jobs use the members above
};

}  // namespace utility
