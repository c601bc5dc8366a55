// record: a document without a window. It connects to a source through the document's own
// connection path, records the job files in the data folder and prints one JSON line per event.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "ReadSource.h"
#include "RecordMqtt.h"
#include "RecordServe.h"
#include "RecordWits.h"
#include "Secrets.h"
#include "WitsSource.h"
#include "acquisition/AcquisitionSession.h"
#include "app/AppCore.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "link/FileDevice.h"
#include "link/TcpDevice.h"
#include "platform/Messages.h"
#include "platform/Numbers.h"
#include "platform/Tick.h"
#include "utility/LoggerCommands.h"

namespace {

// The user interface of an unattended recording: messages and status texts become events, Stop
// Recording ends the run, and the rare question is answered Yes (go on recording).
class RecordUiHost : public platform::IUiHost {
public:
    // Nobody is there to answer, so a question offering only Ok gets Ok and any other set of
    // buttons gets Yes, which keeps the recording going. The question is also printed as a JSON
    // line, so a script can see what was asked.
    platform::MsgAnswer Ask(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon,
                            const std::string&) override {
        const auto answer =
            buttons == platform::MsgButtons::Ok ? platform::MsgAnswer::Ok : platform::MsgAnswer::Yes;
        PrintJsonLine({{"kind", "question"}, {"text", text}, {"answer", "yes"}});
        return answer;
    }
    // An error icon becomes an "error" event; every other icon becomes a plain "message" event.
    void Show(const std::string& text, platform::MsgIcon icon, const std::string&) override {
        PrintJsonLine({{"kind", icon == platform::MsgIcon::Error ? "error" : "message"}, {"text", text}});
    }
    // Only three posted messages are handled, and any other message number is ignored. The stop
    // flag is set under m_, the mutex cv_ waits with, so a Wait that is sleeping wakes up and does
    // not miss it.
    void Post(int message, std::int64_t, const std::string& text) override {
        if (message == msg::kCmdStopRecording) {
            std::lock_guard lock(m_);
            stopPosted_ = true;
            cv_.notify_all();
        } else if (message == msg::kErrorText) {
            PrintJsonLine({{"kind", "error"}, {"text", text}});
        } else if (message == msg::kStatusText) {
            PrintJsonLine({{"kind", "status"}, {"text", text}});
        }
    }
    // Status texts arrive both here and as kStatusText posts, and both print the same "status"
    // event.
    void SetStatusText(const std::string& text) override {
        PrintJsonLine({{"kind", "status"}, {"text", text}});
    }
    // There is no window to flash in a headless run.
    void Flash() override {}

    // Runs what the session posts to this (its owner's) thread, and waits until done() holds, the
    // deadline passes or the run is interrupted; false when it stopped for another reason than done().
    void Post(std::function<void()> fn) {
        // The queue is filled under m_, and the notify wakes a sleeping Wait. Without it, the
        // function would run only when the next 50 ms turn comes round.
        std::lock_guard lock(m_);
        owned_.push_back(std::move(fn));
        cv_.notify_all();
    }
    // Each turn runs the queued work first, then checks done(), then Ctrl+C, then sleeps. So a
    // result that posted work produces is seen in the same turn. The return value is true only
    // when done() held.
    bool Wait(const std::function<bool()>& done,
              std::optional<std::chrono::steady_clock::time_point> deadline) {
        for (;;) {
            // The queue is drained before done() is asked, so session callbacks that change the
            // link state are taken into account.
            RunOwned();
            if (done()) return true;
            // Interrupted() is a flag that the signal handler sets without notifying cv_. The
            // bounded sleep below is what lets it be noticed.
            if (cli::Interrupted()) return false;
            std::unique_lock lock(m_);
            // The sleep lasts at most 50 ms and is cut to the deadline when that comes sooner. For
            // example, with a deadline 120 ms away the turns sleep 50, 50 and then 20 ms.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            if (deadline && *deadline < until) until = *deadline;
            // The queue is checked under the same lock that Post takes. Work queued after RunOwned
            // let go of the lock therefore skips the sleep instead of waiting for a notify that
            // has already been sent.
            if (owned_.empty()) cv_.wait_until(lock, until);
            // Once the deadline has passed, the wait returns false without asking done() again.
            // The caller reads its own flags to learn why it stopped.
            if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
        }
    }
    // Wake notifies without touching the queue. A wake that arrives while done() is being
    // evaluated is therefore picked up at the next turn, at most 50 ms later.
    void Wake() { cv_.notify_all(); }
    // The flag is read under m_ because Post may set it from another thread.
    bool StopPosted() {
        std::lock_guard lock(m_);
        return stopPosted_;
    }

private:
    // Each function is popped under the lock but run outside it. A function can therefore Post
    // more work without deadlocking, and that work runs in the same drain, in FIFO order.
    void RunOwned() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_);
                if (owned_.empty()) return;
                fn = std::move(owned_.front());
                owned_.pop_front();
            }
            fn();
        }
    }

    // m_ guards both stopPosted_ and owned_. cv_ is signalled for new work, for a posted stop and
    // for Wake.
    std::mutex m_;
    std::condition_variable cv_;
    bool stopPosted_ = false;
    std::deque<std::function<void()>> owned_;
};

// Sets the logger's clock through the logger command service (1 s time-out) and prints the step.
// Recording waits for it, as the clock comes before the first record.
class PrintingClock : public ILoggerClock {
public:
    // port_ is the logger's configuration-service port, from --utility-port or
    // utility::kUtilityPort.
    explicit PrintingClock(int port) : port_(port) {}
    // The host comes from the document, which takes it from the recorded source's own address.
    // Only the port is fixed for the whole run.
    bool SetLoggerClock(const std::string& host) override {
        // Ctrl+C during the clock step ends it at once; recording then stops before it starts.
        utility::LoggerEndpoint at{host, port_};
        at.cancelFd = cli::InterruptFd();
        // RunSetClock blocks this call until the clock is set, the command fails, or the interrupt
        // descriptor cancels it.
        const utility::CommandResult r = utility::LoggerCommands::RunSetClock(at);
        // Every attempt prints a "clock" event with its outcome; the reason is added only when it
        // failed.
        nlohmann::json j = {{"kind", "clock"}, {"host", host}, {"set", r.ok}};
        if (!r.ok) j["reason"] = r.error.message;
        PrintJsonLine(j);
        // The result goes back to the document, which decides what a failed clock step means for
        // the recording.
        return r.ok;
    }

private:
    int port_;
};

// What a run recorded, for the summary a person reads at its end (the JSON lines are for scripts).
class RunTally {
public:
    // comments_ is atomic, so counting a comment needs no mutex.
    void Comment() { ++comments_; }
    // Both names are added when they are non-empty and not already listed, so files reported again
    // count once. For example, ("a.job","a.dat") followed by ("a.job","b.dat") lists three files.
    void Files(const std::string& job, const std::string& data) {
        std::lock_guard lock(m_);
        for (const std::string& f : {job, data})
            if (!f.empty() && std::find(files_.begin(), files_.end(), f) == files_.end()) files_.push_back(f);
    }
    // Summary builds one line for people. For example, 1 record, 0 comments and 2.0 s give
    // "Recorded 1 record and 0 comments in 2.0 s (0.50 records/s); " followed by the file count
    // and folder. When seconds is 0, the rate prints 0.00 instead of dividing by zero.
    std::string Summary(long long records, double seconds, const std::string& folder) {
        std::lock_guard lock(m_);
        const long long comments = comments_.load();
        // snprintf cuts the text at 512 bytes rather than writing past the buffer.
        char text[512];
        std::snprintf(text, sizeof text,
                      "Recorded %lld record%s and %lld comment%s in %.1f s (%.2f records/s); ", records,
                      records == 1 ? "" : "s", comments, comments == 1 ? "" : "s", seconds,
                      seconds > 0 ? static_cast<double>(records) / seconds : 0.0);
        std::string out = text;
        if (files_.empty())
            out += "no files written.\n";
        else
            out += std::to_string(files_.size()) + (files_.size() == 1 ? " file" : " files") +
                   " written in " + folder + ".\n";
        return out;
    }

private:
    // m_ guards files_. comments_ is atomic on its own, and Summary reads it while holding m_ as
    // well.
    std::mutex m_;
    std::atomic<long long> comments_{0};
    std::vector<std::string> files_;
};

// Runs in this order: read the options, check which ones go together, build the source, start the
// application, document and view, start the optional data, WITS and MQTT outputs, then open the
// acquisition session. It then waits on this thread for an end and shuts everything down. Last it
// reports records, skips, drops and write failures. It returns 0, 1 or the result of
// CliUsageError.
int Record(const CliArgs& args) {
    // Interrupt handling is installed first, so Ctrl+C during option parsing, the clock step or
    // the first connection is already caught.
    cli::InstallInterruptHandling();
    std::string source, home;
    // records 0 means no record limit. every is the spacing of the "records" progress events.
    long long records = 0, every = 100;
    double seconds = 0;
    bool usePcTime = false;
    bool reconnect = true;
    // The default retry is the session's own retry time converted from milliseconds to whole
    // seconds.
    long long retrySeconds = acquisition::AcquisitionSession::kRetryMs / 1000;
    int utilityPort = utility::kUtilityPort;
    RecordServe serve;
    RecordWits witsOut;
    // The password may come from the option itself, a file option, or the environment variable
    // given here, so it need not appear in the argument list.
    cli::SecretOption servePassword("--serve-password", "HELMSCOPE_SERVE_PASSWORD");
    RecordMqtt mqtt;
    std::string sourceUser;
    cli::SecretOption sourcePassword("--source-password", "HELMSCOPE_SOURCE_PASSWORD");
    std::string witsMapping, modbusServe;
    // Options that take a value advance i inside value(), so the loop goes on with the argument
    // after that value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // value returns false when the option is the last argument. Otherwise it consumes the next
        // argument, whatever it is.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        std::size_t used = 0;
        std::string secretError;
        // Both secret options are tried on every argument. Take returns true when it consumed its
        // option, with secretError set if that option was malformed.
        if (servePassword.Take(args, i, secretError) || sourcePassword.Take(args, i, secretError)) {
            if (!secretError.empty()) return CliUsageError("record", secretError);
        } else if (a == "--source") {
            if (!value(source)) return CliUsageError("record", "--source needs a value");
        } else if (a == "--home") {
            if (!value(home) || home.empty()) return CliUsageError("record", "--home needs a folder");
        } else if (a == "--serve") {
            std::string error;
            // An empty error means the value was missing, so the generic form is shown. Otherwise
            // the parser's own error is shown.
            if (!value(text) || !serve.Parse(text, error))
                return CliUsageError("record", error.empty() ? "--serve needs HOST:PORT" : error);
        } else if (a == "--wits-serve") {
            std::string error;
            if (!value(text) || !witsOut.ParseServe(text, error))
                return CliUsageError("record", error.empty() ? "--wits-serve needs HOST:PORT" : error);
        } else if (a == "--wits-serial") {
            std::string error;
            if (!value(text) || !witsOut.ParseSerial(text, error))
                return CliUsageError("record", error.empty() ? "--wits-serial needs PATH[@BAUD]" : error);
        } else if (a == "--wits-mapping") {
            if (!value(text)) return CliUsageError("record", "--wits-mapping needs a file");
            // The file is kept in two places: witsOut reads its output rows, and witsMapping is
            // later given to the WITS input for its input rows.
            witsOut.SetMapping(text);
            witsMapping = text;
        } else if (a == "--modbus-serve") {
            if (!value(modbusServe)) return CliUsageError("record", "--modbus-serve needs HOST:PORT");
        } else if (a == "--mqtt") {
            if (!value(text))
                return CliUsageError("record", "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
            mqtt.SetUrl(text);
        } else if (a == "--mqtt-prefix") {
            if (!value(text)) return CliUsageError("record", "--mqtt-prefix needs a value");
            mqtt.SetPrefix(text);
        } else if (a == "--mqtt-queue") {
            long long n = 0;
            // The used count rejects trailing text. "10x" parses as 10 with used 2 of 3, so it is
            // refused; "0" and negative numbers are refused as well.
            if (!value(text) || (n = platform::LeadingInt(text, &used)) <= 0 || used != text.size())
                return CliUsageError("record", "--mqtt-queue takes a positive number of records");
            mqtt.SetQueueRecords(static_cast<int>(n));
        } else if (a == "--source-user") {
            if (!value(sourceUser)) return CliUsageError("record", "--source-user needs a value");
        } else if (a == "--use-pc-time") {
            usePcTime = true;
        } else if (a == "--no-reconnect") {
            reconnect = false;
        } else if (a == "--retry-seconds") {
            // retrySeconds is assigned before the range is checked, but any rejected value ends
            // the command at once.
            if (!value(text) || (retrySeconds = platform::LeadingInt(text, &used)) <= 0 ||
                retrySeconds > 86400 || used != text.size())
                return CliUsageError("record", "--retry-seconds takes a number of seconds (1 to 86400)");
        } else if (a == "--records") {
            if (!value(text) || (records = platform::LeadingInt(text, &used)) <= 0 || used != text.size())
                return CliUsageError("record", "--records takes a positive number");
        } else if (a == "--utility-port") {
            long long port = 0;
            if (!value(text) || (port = platform::LeadingInt(text, &used)) <= 0 || port > 65535 ||
                used != text.size())
                return CliUsageError("record", "--utility-port takes a port number (1 to 65535)");
            // The check to 65535 is what lets the int cast keep the value unchanged.
            utilityPort = static_cast<int>(port);
        } else if (a == "--every") {
            if (!value(text) || (every = platform::LeadingInt(text, &used)) <= 0 || used != text.size())
                return CliUsageError("record", "--every takes a positive number");
        } else if (a == "--seconds") {
            // LeadingDouble accepts fractions, so "1.5" gives a 1.5 s run.
            if (!value(text) || (seconds = platform::LeadingDouble(text, &used)) <= 0 || used != text.size())
                return CliUsageError("record", "--seconds takes a positive number");
        } else {
            // Every argument that is not a known option is an error, including arguments that are
            // not options at all.
            return CliUsageError("record", "unknown option " + a);
        }
    }
    if (source.empty()) return CliUsageError("record", "--source is required");
    // The serve password is resolved only after every option has been read, so --serve may come
    // before or after its password option.
    serve.SetPassword(servePassword.Value(serve.Requested()));
    // Whether the source is WITS input decides which options below are allowed and where the
    // device comes from.
    const bool witsIn = IsWitsSource(source);
    // A mapping file is only useful with a WITS output or a WITS source. Alone with any other
    // source, it is refused.
    if (witsOut.MappingWithoutOutput() && !witsIn)
        return CliUsageError("record",
                             "--wits-mapping goes with a wits- source, --wits-serve or --wits-serial");
    // The Modbus server serves items received from WITS input, so it needs a wits- source.
    if (!modbusServe.empty() && !witsIn)
        return CliUsageError("record", "--modbus-serve goes with a wits- source");
    // Both limits together are refused rather than letting one of them win.
    if (records > 0 && seconds > 0)
        return CliUsageError("record", "--records and --seconds exclude each other");

    // Before the source: a Modbus source reads its settings from the home's configuration.
    if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    // made holds the first device. makeRequest hands it over on the first attempt and builds fresh
    // ones afterwards.
    ReadSource made;
    std::string error;
    // WITS sources skip MakeReadSource and take their device from witsInput below. For any other
    // source, MakeReadSource's error text becomes the usage error.
    if (!witsIn && !MakeReadSource(source, false, "", sourcePassword.Value(), made, error, sourceUser))
        return CliUsageError("record", error);
    // What is shown or logged of the source never carries its password.
    const std::string shownSource = SourceForDisplay(source);
    // A file source learns from its name (.csv) whether to read CSV lines.
    if (auto* file = dynamic_cast<CFileDevice*>(made.device.get())) file->SetCsvMode(made.csv);

    // ui is declared before app and doc, so it outlives both of the objects that hold a reference
    // to it.
    RecordUiHost ui;
    AppCore app(ui);
    // The application is started before the WITS input is prepared, because Prepare and
    // StartModbus are both given app.
    app.Start();
    // Declared before the document: the input's Modbus server outlives the driver that feeds it.
    WitsCliInput witsInput;
    if (witsIn) {
        // One mapping file holds both halves: its input rows map source 0, its output rows the
        // WITS0 output.
        if (!witsInput.Prepare(source, witsMapping, app, error)) return CliUsageError("record", error);
        if (!witsInput.StartModbus(
                modbusServe, app, [](const nlohmann::json& j) { PrintJsonLine(j); }, error))
            return CliUsageError("record", error);
        // The device built by the WITS input replaces made's, so the code below handles both kinds
        // of source through made.
        made.device = witsInput.TakeDevice();
    }

    // clock is declared before doc, so it is destroyed after the document that holds a pointer to
    // it.
    PrintingClock clock(utilityPort);
    CTidemarkDoc doc(app, &clock);
    // Starting at every means the first progress event comes once every records have been counted.
    std::atomic<long long> nextReport{every};
    RunTally tally;
    CStoreView view(
        CStoreView::Listener{.header =
                                 [](const JobHeader& h) {
                                     // The source field is included only when the header has a
                                     // source-tag line, that is, when its position is not
                                     // negative.
                                     nlohmann::json j = JobHeaderToJson(h, h.linePos[kLineSourceTag] >= 0);
                                     j["kind"] = "header";
                                     PrintJsonLine(j);
                                 },
                             .record =
                                 [&](const Data&, std::size_t) {
                                     const long long n = doc.RecordCount();
                                     // The next report is set from the count actually seen. With
                                     // every 100, reports come at 100 and 200; if the count jumps
                                     // from 199 to 250, the report says 250 and the next one comes
                                     // at 350.
                                     if (n >= nextReport) {
                                         PrintJsonLine({{"kind", "records"}, {"count", n}});
                                         nextReport = n + every;
                                     }
                                     // Reaching --records wakes Wait, which ends the run at once
                                     // instead of at the next 50 ms turn.
                                     if (records > 0 && n >= records) ui.Wake();
                                 },
                             .comment =
                                 [&](const std::string& text, int) {
                                     // Comments are counted for the closing summary and also
                                     // printed as they come.
                                     tally.Comment();
                                     PrintJsonLine({{"kind", "comment"}, {"text", text}});
                                 },
                             .filesStarted =
                                 [&](const std::string& job, const std::string& data) {
                                     // The pair is recorded for the file count in the summary
                                     // before the event is printed.
                                     tally.Files(job, data);
                                     PrintJsonLine({{"kind", "files"}, {"jobFile", job}, {"dataFile", data}});
                                 },
                             .update = {}});
    // The view is attached before OnNewDocument, so its listeners are in place for everything the
    // new document reports.
    doc.SetView(&view);
    doc.OnNewDocument();
    // Unattended: a file that cannot be made is reported and recording goes on without it.
    doc.JobFiles().SetUnattended(true);
    // With --use-pc-time, the job files are named from the computer's date instead of the records'
    // dates.
    if (usePcTime) doc.JobFiles().SetUsePCTimeForCSVFileName(true);

    if (serve.Requested()) {
        // Viewers' comments go to the configuration service of the logger being recorded, never
        // to a configured address; another kind of source takes none.
        std::optional<utility::LoggerEndpoint> logger;
        // Only a direct TCP source gives an address for viewers' comments; a relay's host is the
        // relay, not the logger. Any other kind of source leaves logger empty.
        if (const auto* tcp = dynamic_cast<const CTcpDevice*>(made.device.get()); tcp && !made.relay)
            logger = utility::LoggerEndpoint{tcp->Options().host, utilityPort};
        // Viewer and pending-login limits come from the configuration rather than from options.
        serve.SetLimits(network::ReadServerLimits(app.Configuration()));
        // If the server cannot start, only the document has been started so far, so closing the
        // document is the only cleanup needed.
        if (!serve.Start(doc, logger, [](const nlohmann::json& j) { PrintJsonLine(j); })) {
            doc.OnCloseDocument();
            return 1;
        }
    }
    if (witsOut.Requested()) {
        std::optional<utility::LoggerEndpoint> logger;
        if (const auto* tcp = dynamic_cast<const CTcpDevice*>(made.device.get()); tcp && !made.relay)
            logger = utility::LoggerEndpoint{tcp->Options().host, utilityPort};
        // With a data-server password, the WITS0 port (which has no login) takes no comments.
        const bool acceptComments =
            servePassword.Value(serve.Requested()).empty() && doc.ServerSettings().password.empty();
        if (!witsOut.Start(doc, app, ui, logger, acceptComments,
                           [](const nlohmann::json& j) { PrintJsonLine(j); })) {
            // Both outputs are stopped before the document closes; stopping witsOut first is the
            // reverse of the order they were started in.
            witsOut.Stop();
            serve.Stop();
            doc.OnCloseDocument();
            return 1;
        }
    }
    // Start is called even without --mqtt. The configuration's mqtt element can publish by itself,
    // and a false result ends the run with everything started so far stopped.
    if (!mqtt.Start(doc, app.Configuration(), [](const nlohmann::json& j) { PrintJsonLine(j); })) {
        witsOut.Stop();
        serve.Stop();
        doc.OnCloseDocument();
        return 1;
    }
    // Each attempt, the first and every reconnection, makes its device from the source text.
    const bool fileSource = dynamic_cast<const CFileDevice*>(made.device.get()) != nullptr;
    // makeRequest is declared before it is assigned, so the lambda can capture itself and hand
    // itself to the session as the next attempt.
    std::function<std::optional<acquisition::SourceRequest>()> makeRequest;
    makeRequest = [&]() -> std::optional<acquisition::SourceRequest> {
        std::unique_ptr<CDevice> device;
        int mode = CTidemarkDoc::kLoggerMode;
        CTidemarkDoc::DriverFactory factory;
        ReadSource again;
        // The first attempt uses the device already built, whose errors were reported as usage
        // errors. made is then emptied, so every later attempt builds its own device.
        if (made.device) {
            again = std::move(made);
            made = {};
        } else if (witsIn) {
            again.device = witsInput.TakeDevice();
        } else {
            std::string e;
            // If the source text no longer gives a device, there is no request for this attempt.
            if (!MakeReadSource(source, false, "", sourcePassword.Value(), again, e, sourceUser))
                return std::nullopt;
            if (auto* file = dynamic_cast<CFileDevice*>(again.device.get())) file->SetCsvMode(again.csv);
        }
        if (witsIn) {
            device = std::move(again.device);
            factory = witsInput.Factory();
        } else if (again.relay) {
            // The relay's stream is the logger's; its clock is not this program's to set.
            device = CTidemarkDoc::CloudRelayDevice(dynamic_cast<CTcpDevice&>(*again.device).Options());
            mode = CTidemarkDoc::kRelayMode;
        } else if (auto* tcp = dynamic_cast<CTcpDevice*>(again.device.get())) {
            // The clock to set is the one of the logger being recorded, never a configured default.
            doc.SetClockHost(tcp->Options().host);
            device = doc.LoggerDevice(tcp->Options());
        } else {
            device = std::move(again.device);
            // MQTT sources that another Helmscope publishes are read as a remote viewer. Serial,
            // file and Modbus sources stay in logger mode.
            if (again.viewer) mode = CTidemarkDoc::kRemoteViewerMode;
        }
        acquisition::SourceRequest r;
        r.label = shownSource;
        // The connection plan is made while device is still held here, because PlanConnection
        // takes a reference and the device moves into r on the next line.
        r.plan = doc.PlanConnection(*device, mode, factory);
        r.device = std::move(device);
        // When retry is false, no next attempt is attached, so a lost link ends the session
        // instead of reconnecting.
        r.retry = reconnect && !fileSource;
        if (r.retry) r.again = makeRequest;
        return r;
    };

    // Work the session posts is queued on ui, so its callbacks run on this thread inside Wait. The
    // retry time is handed over in milliseconds.
    acquisition::AcquisitionSession session(doc,
                                            acquisition::AcquisitionSession::Options{
                                                static_cast<int>(retrySeconds * 1000),
                                                [&ui](std::function<void()> fn) { ui.Post(std::move(fn)); }});
    // What the link does, as JSON lines: lost (and why), each failed attempt, and back again.
    std::atomic<bool> everConnected{false};
    // Only losses the link suffered by itself are counted; failed reconnection attempts are not.
    std::atomic<long long> linkLosses{0};
    session.SetObserver([&](const acquisition::SessionStatus& st) {
        using acquisition::LinkState;
        // retryIn rounds up to whole seconds and never goes below zero. For example, 1500 ms gives
        // 2, 1000 ms gives 1, and -300 ms gives 0.
        const auto retryIn = [&] {
            const long long ms = st.retryAtMs - static_cast<long long>(platform::TickCount64());
            return (std::max(0LL, ms) + 999) / 1000;
        };
        if (st.state == LinkState::kConnected) {
            // exchange makes the first connection print "connected" with the data folder, and
            // every later one print "back" with the record count.
            if (!everConnected.exchange(true))
                PrintJsonLine(
                    {{"kind", "connected"}, {"source", shownSource}, {"dataFolder", app.DataFolder()}});
            else
                PrintJsonLine({{"kind", "link"}, {"state", "back"}, {"records", doc.RecordCount()}});
        } else if (st.state == LinkState::kReconnecting && everConnected) {
            if (st.lostByItself) ++linkLosses;
            PrintJsonLine({{"kind", "link"},
                           {"state", st.lostByItself ? "lost" : "retrying"},
                           {"reason", st.message},
                           {"retryInSeconds", retryIn()},
                           {"records", doc.RecordCount()}});
        }
        // Every status change wakes Wait, so its end conditions are checked right away.
        ui.Wake();
    });
    // Elapsed time counts from before the first connection, so the rate in the summary includes
    // the time spent connecting.
    const auto started = std::chrono::steady_clock::now();
    std::optional<acquisition::SourceRequest> first = makeRequest();
    // A failed first request closes the document that was already started before reporting the
    // usage error.
    if (!first) {
        doc.OnCloseDocument();
        return CliUsageError("record", "the source could not be made again");
    }
    session.Open(std::move(*first));

    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The --seconds deadline counts from after Open, not from started.
    if (seconds > 0)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    // Wait's own result is not used; these flags, together with everConnected, tell how the run
    // ended.
    bool failedFirst = false, byItself = false;
    ui.Wait(
        [&] {
            using acquisition::LinkState;
            // Ctrl+C ends the wait whatever the attempt in progress makes of it.
            if (cli::Interrupted()) return false;
            const acquisition::SessionStatus st = session.Status();
            // The record limit is checked before the link state, so a run that reached its count
            // ends as a success even if the link dropped at the same moment.
            if (records > 0 && doc.RecordCount() >= records) return true;
            // The first attempt's failure ends the run: the source is wrong or unreachable now.
            if (!everConnected && (st.state == LinkState::kFailed || st.state == LinkState::kReconnecting)) {
                // failedFirst separates a source that could not be reached from a run that was
                // interrupted while connecting.
                failedFirst = true;
                return true;
            }
            // A file that ended, a source without reconnection that was lost.
            if (everConnected && (st.state == LinkState::kStopped || st.state == LinkState::kFailed)) {
                // byItself marks an end that the source caused, not a limit or Ctrl+C.
                byItself = true;
                return true;
            }
            return false;
        },
        deadline);
    // The session is shut down before the outputs stop and the document closes, so no more records
    // arrive during the cleanup.
    session.Shutdown();
    // The outputs that were started are not stopped on this path.
    if (!everConnected) {
        // Nothing was recorded, so MQTT gets no time to flush.
        mqtt.Finish(0, [](const nlohmann::json& j) { PrintJsonLine(j); });
        doc.OnCloseDocument();
        PrintJsonLine({{"kind", "stopped"}, {"byItself", false}, {"records", 0}});
        // Ctrl+C while connecting: an end like any other Ctrl+C, with nothing recorded.
        if (!failedFirst) return 0;
        std::fprintf(stderr, "Nothing recorded: %s could not be connected; the \"error\" event says why.\n",
                     shownSource.c_str());
        return 1;
    }
    // The document disconnects before the data, WITS and MQTT outputs stop.
    doc.Disconnect(true);
    serve.Stop();
    witsOut.Stop();
    // After Ctrl+C the broker gets a short last chance: the user is waiting for the prompt.
    mqtt.Finish(cli::Interrupted() ? 500 : 5000, [](const nlohmann::json& j) { PrintJsonLine(j); });
    // The count and the skipped lines are read before OnCloseDocument, while the document still
    // holds them.
    const long long count = doc.RecordCount();
    const CTidemarkDoc::SkippedLines skipped = doc.SkippedSourceLines();
    doc.OnCloseDocument();
    PrintJsonLine({{"kind", "records"}, {"count", count}});
    // Lines that gave nothing are said, so that a source that "gives no records" has its reason.
    if (skipped.lines > 0)
        PrintJsonLine({{"kind", "skipped"}, {"lines", skipped.lines}, {"overLong", skipped.overLong}});
    // Records the source sent faster than they could be stored were dropped before the data file.
    const std::uint64_t dropped = doc.DroppedRecords();
    // A dropped event is printed only when records were actually lost before reaching the data
    // file.
    if (dropped > 0) PrintJsonLine({{"kind", "dropped"}, {"records", dropped}});
    // This is the last JSON line of a run that connected; the events after the wait come before
    // it.
    PrintJsonLine({{"kind", "stopped"},
                   {"byItself", byItself},
                   {"records", count},
                   {"timesLinkLost", linkLosses.load()}});
    // Elapsed seconds feed the rate in the summary, which is 0 when no time has passed.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The summary goes to standard error, so standard output holds only JSON lines.
    std::fputs(tally.Summary(count, elapsed, app.DataFolder()).c_str(), stderr);
    // The over-long part of the sentence is added only when some lines passed 1,023 bytes. For
    // example, 3 lines with 1 over-long line reads "3 lines ... , 1 of them longer than 1,023
    // bytes and dropped."
    if (skipped.lines > 0)
        std::fprintf(stderr, "%llu line%s of the source gave nothing (not a header, comment or record)%s.\n",
                     static_cast<unsigned long long>(skipped.lines), skipped.lines == 1 ? "" : "s",
                     skipped.overLong == 0 ? ""
                                           : (", " + std::to_string(skipped.overLong) +
                                              " of them longer than 1,023 bytes and dropped")
                                                 .c_str());
    // Lost data is a failed run, whatever else went well: say so where a person and a script look.
    const CJobFiles& files = doc.JobFiles();
    // written and lost together give the total; a run with written 0 wrote no data at all.
    const long long written = files.RecordsWritten(), lost = files.RecordsNotWritten();
    int status = 0;
    // A job file error alone makes the exit status 1, even when every record was written.
    if (const std::string jobError = files.FirstJobFileError(); !jobError.empty()) {
        std::fprintf(stderr, "The job file could not be written: %s\n", jobError.c_str());
        status = 1;
    }
    if (dropped > 0) {
        // DroppedText gives the shared wording for the dropped count, and this line adds that the
        // data file lacks them.
        std::fprintf(stderr, "%s The data file lacks them.\n", CTidemarkDoc::DroppedText(dropped).c_str());
        status = 1;
    }
    if (lost > 0) {
        PrintJsonLine({{"kind", "notWritten"},
                       {"records", lost},
                       {"written", written},
                       {"reason", files.FirstWriteError()}});
        // Two messages separate "none were written" from a partial loss. For example, 5 lost and
        // 95 written prints "5 of 100 records could not be written".
        if (written == 0)
            std::fprintf(stderr,
                         "Nothing could be written: none of the %lld records reached a data file (%s).\n",
                         lost, files.FirstWriteError().c_str());
        else
            std::fprintf(stderr,
                         "%lld of %lld records could not be written to the data file (first failure: %s).\n",
                         lost, lost + written, files.FirstWriteError().c_str());
        // A write failure gives status 1, like a job file error or dropped records.
        status = 1;
    }
    // The status is 0 only when no job file error, no dropped records and no unwritten records
    // were found.
    return status;
}

// Pairs the name record with its option synopsis, its help text and Record, the function that runs
// it.
const CliRegistration recordReg{
    "record",
    "--source SOURCE [--home DIR] [--seconds S | --records N] [--use-pc-time] [--every N]\n"
    "       [--no-reconnect | --retry-seconds S]\n"
    "       [--utility-port N] [--serve HOST:PORT [--serve-password TEXT | --serve-password-file FILE]]\n"
    "       [--wits-serve HOST:PORT] [--wits-serial PATH[@BAUD]] [--wits-mapping FILE]\n"
    "       [--mqtt URL [--mqtt-prefix P] [--mqtt-queue N]]\n"
    "       [--source-user U --source-password P | --source-password-file FILE]\n"
    "       [--modbus-serve HOST:PORT]",
    "Records a job without a window: connects to SOURCE as the desktop program does (a logger's clock\n"
    "is set through its configuration service at the source's own address), writes the job file and\n"
    "the data file of each job day into the data folder and prints one JSON line per event:\n"
    "connected, clock, header, files (a new pair), comment, records (every N records, 100 by default,\n"
    "and at the end), link, status, error, message, then stopped. It ends after N records, S seconds,\n"
    "when a file source ends, when the first connection fails, or on Ctrl+C. A live source whose link\n"
    "is lost (the logger restarts, a cable is pulled) is tried again every 30 s (--retry-seconds S), as\n"
    "the desktop"
    " program does, and the job goes on in the same job day's files: {\"kind\":\"link\",\"state\":\"lost\"}\n"
    "(with the reason and the seconds to the next attempt), \"retrying\" after each failed attempt and\n"
    "\"back\" once it is connected again; the stopped line counts the losses (timesLinkLost).\n"
    "--no-reconnect ends the run when the link is lost instead. SOURCE is as for 'read' (tcp://HOST:PORT,\n"
    "serial:PATH[@BAUD], file:PATH[?rate=RECORDS_PER_MINUTE], modbus:DEVICE,\n"
    "cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P]). --home DIR uses DIR as the\n"
    "base folder\n"
    "(configuration and data). --use-pc-time names the files after the computer's date instead of\n"
    "the records' dates. --utility-port N is the logger's configuration service (5009 by default).\n"
    "A calibration job against bench meters on serial ports is\n"
    "calibration:sensor?pressure=PATH&pres-output=PATH&temp-output=PATH&temp=PATH[&modbus=PATH]\n"
    "[&logger=HOST[:PORT]][&deadweight=PSI] or calibration:switch?logger=HOST[:PORT][&pressure=PATH]\n"
    "(the logger's port is 5000 unless given).\n"
    "File problems are reported and recording goes on, as when unattended. At the end a short\n"
    "summary for people goes to standard error: records, comments, rate and the files written.\n"
    "Lines of the source that gave nothing (text that is no header, comment or record, and data lines\n"
    "over 1,023 bytes, dropped rather than cut; blank lines are not counted) are counted there and in\n"
    "{\"kind\":\"skipped\",\"lines\":N,\"overLong\":M} before the last line.\n"
    "When records could not be written (a full disk) or the job file failed, that is said there and\n"
    "in a {\"kind\":\"notWritten\"} line, and the exit status is 1. So it is when records were dropped\n"
    "because a source that cannot be held back (a serial line, an MQTT broker) sent them faster than\n"
    "they could be stored: {\"kind\":\"dropped\",\"records\":N} before the last line gives the total\n"
    "(a file or TCP source is held back instead and loses nothing).\n"
    "--serve HOST:PORT serves the job to remote viewers as the desktop program's data server does\n"
    "(bind address HOST or ALL; port 0 lets the system choose, for the alternate channel too) and\n"
    "prints {\"kind\":\"serving\",\"port\":N,\"alternatePort\":M} once it listens (M is 0 when the\n"
    "alternate channel failed); viewers must then log in with --serve-password TEXT when one is given.\n"
    "At most 64 viewers are served and 16 connections wait for their login (tcpServer maxViewers and\n"
    "maxPendingLogins in the configuration); each wrong password prints {\"kind\":\"loginFailed\",\n"
    "\"port\":N,\"peer\":ADDRESS,\"failures\":K} (K: that address's failures in a row, each making it\n"
    "wait twice as long before its next password is compared).\n"
    "Comments viewers send go to the configuration service of a logger source (--utility-port).\n"
    "--wits-serve HOST:PORT republishes the job as WITS0 frames to every TCP client (no login; port 0\n"
    "lets the system choose) and prints {\"kind\":\"wits-serving\",\"port\":N}; --wits-serial\n"
    "PATH[@BAUD] writes the same frames to a serial line (9600 baud by default). Both may run at once.\n"
    "The mapping is the output rows (\"W\") of --wits-mapping FILE, else of DefaultWITS0.csv in the\n"
    "base folder.\n"
    "SOURCE wits-serial:PATH[@BAUD] or wits-tcp://HOST:PORT[,HOST:PORT...] records WITS0 input as\n"
    "'read' describes; with such a source --wits-mapping FILE's input rows (\"R\") map source 0, and\n"
    "--modbus-serve HOST:PORT serves the received items as Modbus holding registers.\n"
    "--mqtt mqtt://HOST[:PORT] (or mqtts://) publishes the job to that MQTT broker under\n"
    "PREFIX/SERIAL/header (retained), data, comments and json, --mqtt-prefix P naming the prefix and\n"
    "--mqtt-queue N the records kept while the broker is away (600 by default; older ones are dropped\n"
    "and counted); the rest (client id, user, password, QoS, CA file) comes from the configuration's\n"
    "mqtt element, which publishes by itself when enabled. Publishing prints {\"kind\":\"mqtt\",...}\n"
    "lines (started, connected, lost, failed, refused, dropped, and a summary at the end).\n"
    "SOURCE may also be mqtt://HOST:PORT/PREFIX/SERIAL: the job another Helmscope publishes there,\n"
    "recorded as a remote viewer; --source-user and --source-password log in to that broker.\n"
    "Passwords given as options can be read by every user of this computer (ps); instead give\n"
    "--serve-password-file FILE or --source-password-file FILE (the file's first line), or set\n"
    "HELMSCOPE_SERVE_PASSWORD or HELMSCOPE_SOURCE_PASSWORD in the environment.",
    &Record};

}  // namespace
