/*
 * Carries the user's commands to the logger's configuration service. Each Run* builds a Client,
 * which sets up one CStravikUtility from the endpoint, makes one call, and folds the host setup
 * and the call's outcome into a CommandResult through Finish. Each Post* reads the endpoint on the
 * posting thread and captures it in a job for the bounded worker. On that thread the job runs the
 * matching Run*, shows the outcome through the UI host, then calls the optional Done callback.
 * Joined formats the lists used in those messages.
 */
#include "utility/LoggerCommands.h"

#include <cstdio>

#include "utility/StravikUtility.h"

namespace utility {
namespace {

// A client for one command: its own connection, closed when done.
struct Client {
    // Endpoint values above zero win over the command's defaults. When both the endpoint's timeout
    // and defaultTimeout are 0, SetTimeout is not called and the utility keeps its own.
    // RunSetClock passes 1 s and 2000 ms, so an endpoint with timeoutSeconds 0 gets 1 s and one
    // with 5 keeps 5. The host is set last and its outcome kept in hostOk, which every command
    // checks before talking.
    explicit Client(const LoggerEndpoint& at, int defaultTimeout = 0, bool capture = false,
                    int defaultDeadlineMs = 0)
        : utility(true, capture) {
        utility.SetPort(at.port);
        utility.SetExchangeLimitMs(at.deadlineMs > 0 ? at.deadlineMs : defaultDeadlineMs);
        const int timeoutSeconds = at.timeoutSeconds > 0 ? at.timeoutSeconds : defaultTimeout;
        if (timeoutSeconds > 0) utility.SetTimeout(timeoutSeconds, 0);
        utility.SetCancelFd(at.cancelFd);
        hostOk = utility.SetHost(at.host);
    }
    // ok needs both the host setup and the command to succeed. The error is read from the utility
    // only on failure, while newerController comes from HasPrompt in every case.
    CommandResult Finish(bool ok) {
        CommandResult r;
        r.ok = hostOk && ok;
        if (!r.ok) r.error = utility.GetError();
        r.newerController = utility.HasPrompt();
        return r;
    }
    CStravikUtility utility;
    bool hostOk = false;
};

// Comma-joins without a leading separator: {"Flow","Total"} gives "Flow,Total" and an empty list
// gives "".
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Joins indices the same way: {3,5} gives "3,5".
std::string Joined(const std::vector<int>& indices) {
    std::string out;
    for (int i : indices) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
}

}  // namespace

LoggerCommands::LoggerCommands(platform::IUiHost& ui, EndpointSource endpoint)
    : ui_(ui), endpoint_(std::move(endpoint)) {}

LoggerCommands::~LoggerCommands() = default;

// Without a source, the result is a default endpoint: an empty host and kUtilityPort.
LoggerEndpoint LoggerCommands::Endpoint() const {
    return endpoint_ ? endpoint_() : LoggerEndpoint{};
}

// ---- synchronous ----

CommandResult LoggerCommands::RunComments(const LoggerEndpoint& at, const std::vector<std::string>& lines) {
    // Capture is turned on only here, so CapturedText can return the service's text as the reply.
    Client c(at, 0, true);
    CommandResult r = c.Finish(c.hostOk && c.utility.SendComments(lines));
    r.reply = c.utility.CapturedText();
    return r;
}

CommandResult LoggerCommands::RunZero(const LoggerEndpoint& at, const std::vector<int>& indices) {
    Client c(at);
    std::vector<int> notZeroed;
    CommandResult r = c.Finish(c.hostOk && c.utility.ZeroVariables(indices, notZeroed));
    // When the host could not be set nothing reached the logger, so every requested index is
    // reported as not done.
    r.notDone = c.hostOk ? notZeroed : indices;
    return r;
}

CommandResult LoggerCommands::RunUndoZero(const LoggerEndpoint& at, const std::vector<int>& indices) {
    Client c(at);
    return c.Finish(c.hostOk && c.utility.UndoZero(indices));
}

CommandResult LoggerCommands::RunSetValues(const LoggerEndpoint& at,
                                           const std::vector<std::pair<int, double>>& values) {
    Client c(at);
    return c.Finish(c.hostOk && c.utility.SetVariableValues(values));
}

CommandResult LoggerCommands::RunFirmwareQuery(const LoggerEndpoint& at) {
    Client c(at);
    FirmwareVersion v;
    CommandResult r = c.Finish(c.hostOk && c.utility.GetFirmwareVersion(v));
    r.firmware = v;
    return r;
}

CommandResult LoggerCommands::RunSetClock(const LoggerEndpoint& at) {
    Client c(at, kClockTimeoutSeconds, false, kClockExchangeMs);
    std::string reply;
    // Without a host, kConnectFailed becomes the code. Only a code of 1 counts as success, and
    // both the code and the reply are returned whatever the outcome.
    const int code = c.hostOk ? c.utility.SetClock(&reply) : static_cast<int>(kConnectFailed);
    CommandResult r = c.Finish(code == 1);
    r.reply = reply;
    r.code = code;
    return r;
}

CommandResult LoggerCommands::RunAlarmReport(const LoggerEndpoint& at, char letter,
                                             const std::vector<int>& indices) {
    Client c(at);
    std::vector<int> refused;
    CommandResult r = c.Finish(c.hostOk && c.utility.SendAlarmStates(letter, indices, &refused));
    // The refused list is returned as it came, even when the command failed.
    r.notDone = refused;
    return r;
}

// ---- queued ----

bool LoggerCommands::Post(std::function<void()> job, bool tellWhenFull) {
    // The worker refuses the job once kMaxPending jobs wait. A refused job is dropped and never
    // retried.
    if (worker_.Post(std::move(job))) return true;
    if (tellWhenFull)
        ui_.Show("The logger has not answered the earlier commands yet; this command was not sent.",
                 platform::MsgIcon::Warning);
    return false;
}

bool LoggerCommands::WaitIdle(int timeoutMs) {
    return worker_.WaitIdle(timeoutMs);
}

bool LoggerCommands::PostComment(std::string line, Done done) {
    return Post([this, at = Endpoint(), line = std::move(line), done = std::move(done)] {
        // The single line becomes a one-element list. A failure shows a fixed text without the
        // error detail, which only the callback's result carries.
        const CommandResult r = RunComments(at, {line});
        if (!r.ok) ui_.Show("Comment could not be written to Stravik", platform::MsgIcon::Error);
        if (done) done(r);
    });
}

bool LoggerCommands::PostZeroVariables(std::vector<int> indices, std::vector<std::string> names, Done done) {
    return Post([this, at = Endpoint(), indices = std::move(indices), names = std::move(names),
                 done = std::move(done)] {
        const CommandResult r = RunZero(at, indices);
        // Full success lists the names. A partial refusal lists the refused indices: indices
        // {3,5,7} with notDone {5} warns about 5. Everything else shows the error text, including
        // all indices refused and a host that could not be set (notDone then equals indices).
        if (r.ok && r.notDone.empty()) {
            ui_.Show("Variables: " + Joined(names) + " have been zeroed", platform::MsgIcon::Information);
        } else if (!r.notDone.empty() && r.notDone.size() < indices.size()) {
            ui_.Show("Variable indices: " + Joined(r.notDone) + " could NOT be zeroed",
                     platform::MsgIcon::Warning);
        } else {
            ui_.Show("Variable(s) could not be zeroed. Error: " + r.error.message, platform::MsgIcon::Error);
        }
        if (done) done(r);
    });
}

bool LoggerCommands::PostZeroDisplay(int variable, std::string name, Done done) {
    return Post([this, at = Endpoint(), variable, name = std::move(name), done = std::move(done)] {
        const CommandResult r = RunZero(at, {variable});
        if (r.ok && r.notDone.empty()) {
            ui_.SetStatusText(name + " has been zeroed");
        } else {
            std::string text = name + " could not be zeroed.";
            if (!r.error.message.empty()) {
                text += " Error details: " + r.error.message;
                ui_.SetStatusText(text);
            }
            ui_.Show(text, platform::MsgIcon::Error);
        }
        if (done) done(r);
    });
}

bool LoggerCommands::PostUndoZero(int variable, std::string name, Done done) {
    return Post([this, at = Endpoint(), variable, name = std::move(name), done = std::move(done)] {
        const CommandResult r = RunUndoZero(at, {variable});
        if (r.ok)
            ui_.SetStatusText("Changes to " + name + " have been undone");
        else
            ui_.Show("Value could not be undone", platform::MsgIcon::Error);
        if (done) done(r);
    });
}

bool LoggerCommands::PostSetValue(int variable, std::string name, double value, Done done) {
    return Post([this, at = Endpoint(), variable, name = std::move(name), value, done = std::move(done)] {
        const CommandResult r = RunSetValues(at, {{variable, value}});
        if (r.ok) {
            char number[64];
            // With "%0.4f", 2.5 shows as 2.5000.
            std::snprintf(number, sizeof number, "%0.4f", value);
            ui_.SetStatusText("Value of " + name + " set to " + number);
        } else {
            ui_.Show("Value could not be set", platform::MsgIcon::Error);
        }
        if (done) done(r);
    });
}

bool LoggerCommands::PostFirmwareQuery(Done done) {
    // No this is captured, and a full queue is refused silently (tellWhenFull false), since the
    // caller takes the version from the result.
    return Post(
        [at = Endpoint(), done = std::move(done)] {
            const CommandResult r = RunFirmwareQuery(at);
            if (done) done(r);
        },
        false);
}

bool LoggerCommands::SetLoggerClock(const std::string& host) {
    // Only the host and the current port are taken. Timeout, deadline and cancelFd keep their
    // defaults, so RunSetClock's 1 s and 2000 ms apply, and the result is dropped.
    return Post([at = LoggerEndpoint{host, Endpoint().port}] { RunSetClock(at); }, false);
}

}  // namespace utility
