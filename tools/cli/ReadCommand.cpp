// read: runs the logger-link driver on a source and prints what it delivers as JSON lines.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "ReadSource.h"
#include "Secrets.h"
#include "WitsSource.h"
#include "app/AppCore.h"
#include "link/FileDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"
#include "view/CustomVariables.h"

namespace {

// One JSON line with "kind" first, so that a reader of the output sees the kind at once.

// Prints headers, records and comments as they come, up to the record limit, and tells the
// waiting command when it is done.
// With custom variables, headers gain their columns and records their values, computed as the
// desktop program's record sink computes them.
class PrintingHandler : public IDataHandler {
public:
    // A recordLimit of 0 means no limit. custom may be null and is not owned. In Read it points
    // into an optional declared before the handler, so it outlives the handler.
    PrintingHandler(long long recordLimit, view::CustomVariables* custom)
        : limit_(recordLimit), custom_(custom) {}

    void OnData(const Data* received) override {
        // The mutex serialises these callbacks with each other and with Wait and the accessors.
        std::lock_guard lock(m_);
        // Items that arrive after the limit is reached are dropped without output.
        if (LimitReached()) return;
        // The copy lets Compute add the custom values without touching the driver's record.
        Data record = *received;
        if (custom_) custom_->Compute(record);
        PrintJsonLine(DataToJson(record));
        // The notify fires only when the count equals the limit exactly, which wakes Wait once.
        // With no limit, records_ never equals 0 after an increment, so it never fires.
        if (++records_ == limit_) cv_.notify_all();
    }
    void OnHeader(JobHeader* header) override {
        std::lock_guard lock(m_);
        if (LimitReached()) return;
        // The source-tag flag is read from the driver's header, not from the one with custom
        // columns.
        const JobHeader shown = custom_ ? custom_->ApplyHeader(*header) : *header;
        nlohmann::json j = JobHeaderToJson(shown, header->linePos[kLineSourceTag] >= 0);
        if (custom_) j["customColumnCount"] = shown.customColumnCount;
        j["kind"] = "header";
        PrintJsonLine(j);
    }
    void OnComment(const std::string& text) override {
        std::lock_guard lock(m_);
        if (LimitReached()) return;
        PrintJsonLine({{"kind", "comment"}, {"text", text}});
    }
    void OnStopped(bool byItself) override {
        std::lock_guard lock(m_);
        // Any stop fills stopped_, even with byItself false, so Wait ends in both cases.
        stopped_ = byItself;
        cv_.notify_all();
    }
    void OnError(const std::string& text) override {
        std::lock_guard lock(m_);
        // Only the last error is kept, and it is printed after the driver stops.
        error_ = text;
    }

    // Waits until the limit, the deadline, the driver's end or an interrupt.
    void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
        // The wait lasts at most 100 ms per round, so an interrupt is noticed by polling even when
        // nothing notifies the condition variable. For example, with a deadline 250 ms away, the
        // waits run 100, 100 and 50 ms, and then the deadline check breaks out.
        std::unique_lock lock(m_);
        while (!LimitReached() && !stopped_ && !cli::Interrupted()) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            if (deadline && *deadline < until) until = *deadline;
            cv_.wait_until(lock, until);
            if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
        }
    }
    // True only when the driver reported that it stopped by itself. It is false while no stop has
    // come.
    bool StoppedByItself() {
        std::lock_guard lock(m_);
        return stopped_.value_or(false);
    }
    bool EndedByItself() {
        std::lock_guard lock(m_);
        return stopped_.has_value() && *stopped_;
    }
    std::optional<std::string> Error() {
        std::lock_guard lock(m_);
        return error_;
    }

private:
    // A limit of 0 is never reached.
    bool LimitReached() const { return limit_ > 0 && records_ >= limit_; }

    std::mutex m_;
    std::condition_variable cv_;
    long long limit_;
    view::CustomVariables* custom_;
    long long records_ = 0;
    // Empty until OnStopped. After that it holds the driver's byItself.
    std::optional<bool> stopped_;
    std::optional<std::string> error_;
};

// Interrupted before the source delivered anything: an end like any other Ctrl+C.
int Interrupted() {
    // Prints the same final line as an interrupted reading, and exits with 0.
    PrintJsonLine({{"kind", "stopped"}, {"byItself", false}});
    return 0;
}

int Read(const CliArgs& args) {
    // Installed first, so that a Ctrl+C during argument parsing or connecting is already recorded.
    cli::InstallInterruptHandling();
    std::string source, mode = "logger", relayBox, user, witsMapping, modbusServe;
    // Each SecretOption takes its value from the option or the named environment variable. Value
    // decides which of them counts.
    cli::SecretOption relaySecret("--relay-password", "HELMSCOPE_RELAY_PASSWORD");
    cli::SecretOption viewerSecret("--password", "HELMSCOPE_PASSWORD");
    bool csv = false, custom = false;
    long long records = 0;
    double seconds = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument into out, advancing i. It is false when no argument is left.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        std::string secretError;
        // The secret options are tried first. Take recognises its own option at i and may advance
        // i, and a filled secretError means the option was malformed.
        if (relaySecret.Take(args, i, secretError) || viewerSecret.Take(args, i, secretError)) {
            if (!secretError.empty()) return CliUsageError("read", secretError);
        } else if (a == "--source") {
            if (!value(source)) return CliUsageError("read", "--source needs a value");
        } else if (a == "--home") {
            std::string home;
            if (!value(home) || home.empty()) return CliUsageError("read", "--home needs a folder");
            ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
        } else if (a == "--wits-mapping") {
            if (!value(witsMapping) || witsMapping.empty())
                return CliUsageError("read", "--wits-mapping needs a file");
        } else if (a == "--modbus-serve") {
            if (!value(modbusServe)) return CliUsageError("read", "--modbus-serve needs HOST:PORT");
        } else if (a == "--csv") {
            csv = true;
        } else if (a == "--custom") {
            custom = true;
        } else if (a == "--mode") {
            if (!value(mode) || (mode != "logger" && mode != "viewer" && mode != "relay"))
                return CliUsageError("read", "--mode is logger, viewer or relay");
        } else if (a == "--relay-box") {
            if (!value(relayBox)) return CliUsageError("read", "--relay-box needs a value");
        } else if (a == "--user") {
            if (!value(user)) return CliUsageError("read", "--user needs a value");
        } else if (a == "--records") {
            std::size_t used = 0;
            // The whole text must be the number. "10x" stops at used 2 of 3, and "0" is not
            // positive. Both are refused.
            if (!value(text) || (records = platform::LeadingInt(text, &used)) <= 0 || used != text.size())
                return CliUsageError("read", "--records takes a positive number");
        } else if (a == "--seconds") {
            std::size_t used = 0;
            // Takes fractions such as 0.5. Zero, negative numbers and trailing text are refused.
            if (!value(text) || (seconds = platform::LeadingDouble(text, &used)) <= 0 || used != text.size())
                return CliUsageError("read", "--seconds takes a positive number");
        } else {
            return CliUsageError("read", "unknown option " + a);
        }
    }
    if (source.empty()) return CliUsageError("read", "--source is required");
    const bool cloud = source.rfind("cloud://", 0) == 0;
    const bool relay = mode == "relay" || cloud;
    if (mode == "relay" && !cloud && source.rfind("tcp://", 0) != 0)
        return CliUsageError("read", "--mode relay needs a tcp:// source");

    ReadSource made;
    std::string error;
    const bool mqtt = source.rfind("mqtt://", 0) == 0 || source.rfind("mqtts://", 0) == 0;
    // The environment's passwords count only where a password is asked for.
    const std::string viewerPassword = viewerSecret.Value(mode == "viewer" || mqtt);
    const std::string relayPassword = relaySecret.Value(relay && !cloud);
    // A --password that would go unused is refused rather than ignored.
    if (viewerSecret.Given() && mode != "viewer" && !mqtt)
        return CliUsageError("read", "--password is for --mode viewer or an mqtt:// source");
    if (!user.empty() && !mqtt) return CliUsageError("read", "--user is for an mqtt:// source");
    if (cloud && (!relayBox.empty() || relaySecret.Given()))
        return CliUsageError("read", "a cloud:// source names its box and password itself");
    const bool wits = IsWitsSource(source);
    if ((!witsMapping.empty() || !modbusServe.empty()) && !wits)
        return CliUsageError("read", "--wits-mapping and --modbus-serve go with a wits- source");
    platform::ScriptedUiHost appUi(platform::MsgAnswer::Ok, stderr);
    std::unique_ptr<AppCore> app;
    WitsCliInput witsInput;
    // A WITS source needs the configuration, so an AppCore starts first. Prepare then StartModbus
    // must succeed before TakeDevice moves the device into made. StartModbus prints its serving
    // line through the same output.
    if (wits) {
        app = std::make_unique<AppCore>(appUi);
        app->Start();
        if (!witsInput.Prepare(source, witsMapping, *app, error)) return CliUsageError("read", error);
        if (!witsInput.StartModbus(
                modbusServe, *app, [](const nlohmann::json& j) { PrintJsonLine(j); }, error))
            return CliUsageError("read", error);
        made.device = witsInput.TakeDevice();
    } else if (!MakeReadSource(source, relay, relayBox, relay ? relayPassword : viewerPassword, made, error,
                               user)) {
        return CliUsageError("read", error);
    }
    // A job published to a broker is another Helmscope's stream.
    if (made.viewer) mode = "viewer";
    // A file reads as CSV with --csv, with a .csv name, or as a historian job, which sets
    // made.csv.
    if (auto* file = dynamic_cast<CFileDevice*>(made.device.get())) file->SetCsvMode(csv || made.csv);

    // The custom variables of the configuration in the home folder.
    std::optional<view::CustomVariables> customVariables;
    if (custom) {
        // The AppCore started for a WITS source is reused. Otherwise one starts just to read the
        // custom definitions.
        if (!app) {
            app = std::make_unique<AppCore>(appUi);
            app->Start();
        }
        customVariables.emplace();
        customVariables->SetDefinitions(view::ReadCustomVariables(app->Configuration()));
    }
    // The driver's own UI host. It answers OK and writes to standard error, like appUi.
    platform::ScriptedUiHost ui(platform::MsgAnswer::Ok, stderr);
    PrintingHandler handler(records, customVariables ? &*customVariables : nullptr);
    // Ctrl+C while connecting or logging in cancels the device: its connect or read returns at once.
    CDevice* device = made.device.get();
    // Held in an optional so that it can be dropped once Start returns.
    std::optional<cli::OnInterrupt> cancel;
    // The raw pointer stays valid after the device moves into the driver, since driverMade keeps
    // it alive until Read returns.
    cancel.emplace([device] { device->Cancel(0); });
    platform::ErrorRecord openError;
    if (!made.device->Open(openError)) {
        // A failed open caused by Ctrl+C counts as an ordinary interrupted end, with exit 0 rather
        // than an error.
        if (cli::Interrupted()) return Interrupted();
        PrintJsonLine({{"kind", "error"}, {"text", openError.message}});
        return 1;
    }
    const int driverMode =
        relay ? CTidemarkDriver::kRelayMode
              : (mode == "viewer" ? CTidemarkDriver::kRemoteViewerMode : CTidemarkDriver::kLoggerMode);
    // Computed here because made.device is moved into the driver on the next lines. After that the
    // cast would see null.
    const bool fileCsv = dynamic_cast<CFileDevice*>(made.device.get()) && (csv || made.csv);
    std::unique_ptr<CTidemarkBaseDriver> driverMade;
    // The WITS factory, when it provides one, builds the driver. Every other source gets
    // CTidemarkDriver in the chosen mode.
    if (const auto factory = witsInput.Factory(); wits && factory)
        driverMade = factory(&handler, std::move(made.device));
    else
        driverMade = std::make_unique<CTidemarkDriver>(&handler, std::move(made.device), driverMode, &ui);
    CTidemarkBaseDriver& driver = *driverMade;
    driver.SetCsvMode(fileCsv);

    // The interrupt hook is still active during Start, so a Ctrl+C while logging in cancels the
    // device.
    const bool started = driver.Start();
    // From here the driver's own Stop ends the reading.
    cancel.reset();
    if (!started) {
        if (cli::Interrupted()) return Interrupted();
        PrintJsonLine({{"kind", "error"}, {"text", driver.GetError().message}});
        return 1;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // No deadline when --seconds was not given. For example, 1.5 seconds becomes a deadline 1500
    // ms ahead.
    if (seconds > 0)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    handler.Wait(deadline);
    // A source that ended by itself has its last items still on the way to the consumer.
    if (handler.EndedByItself() && !cli::Interrupted())
        driver.WaitDelivered(CTidemarkBaseDriver::kThreadWaitMs);
    driver.Stop();

    // Read after Stop, so errors reported while the driver shut down are included.
    const auto deviceError = handler.Error();
    if (deviceError) PrintJsonLine({{"kind", "error"}, {"text", *deviceError}});
    // Lines that gave nothing are said, so that a source that "gives no records" has its reason.
    if (const auto* text = dynamic_cast<const CTidemarkDriver*>(&driver); text && text->SkippedLines() > 0)
        PrintJsonLine(
            {{"kind", "skipped"}, {"lines", text->SkippedLines()}, {"overLong", text->OverLongLines()}});
    // Records dropped because the source outran this reader (one that cannot be held back, such as
    // an MQTT broker or a serial line): counted, and a failed run, as for the recorder.
    const std::uint64_t dropped = driver.DroppedRecords();
    if (dropped > 0) {
        PrintJsonLine({{"kind", "dropped"}, {"records", dropped}});
        std::fprintf(stderr, "%llu records were dropped: they came faster than they could be printed.\n",
                     static_cast<unsigned long long>(dropped));
    }
    // Ctrl+C also cancels the device's waits, so the driver may see its own end: still the user's.
    PrintJsonLine({{"kind", "stopped"}, {"byItself", handler.StoppedByItself() && !cli::Interrupted()}});
    // An interrupt alone exits with 0. A source error or dropped records exit with 1.
    return deviceError || dropped > 0 ? 1 : 0;
}

const CliRegistration readReg{
    "read",
    "--source SOURCE [--csv] [--custom] [--mode logger|viewer|relay] [--relay-box N/NAME --relay-password P] "
    "[--password P] [--user U] [--relay-password-file FILE] [--password-file FILE] "
    "[--records N] [--seconds S] [--home DIR] [--wits-mapping FILE] [--modbus-serve HOST:PORT]",
    "Reads a logger stream and prints one JSON line per item in delivery order: {\"kind\":\"header\",...},\n"
    "{\"kind\":\"data\",...}, {\"kind\":\"comment\",\"text\":...}, then {\"kind\":\"error\",\"text\":...} "
    "when\n"
    "the source failed and {\"kind\":\"stopped\",\"byItself\":true|false}. It ends after N records, S "
    "seconds,\n"
    "when the source ends, or on Ctrl+C (or SIGTERM, at any point). Before \"stopped\", lines that gave\n"
    "nothing are counted in {\"kind\":\"skipped\",\"lines\":N,\"overLong\":M} (M: data lines over 1,023\n"
    "bytes, dropped rather than cut); blank lines are not counted. Records a source that cannot be held\n"
    "back (a serial line, an MQTT broker) sent faster than they could be printed are counted in\n"
    "{\"kind\":\"dropped\",\"records\":N}, and the exit status is then 1. --custom appends the custom\n"
    "variables of the configuration in --home DIR: each header gains their columns (\"name*\") and\n"
    "\"customColumnCount\", each record their values, computed as the desktop program computes them.\n"
    "\n"
    "SOURCE is tcp://HOST:PORT (a logger, another Helmscope or the cloud relay),\n"
    "cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P] (the cloud relay's login for one box,\n"
    "port 5002 by default, values percent-encoded; shown with the password as ********; without\n"
    "password= the environment's HELMSCOPE_CLOUD_PASSWORD is the password),\n"
    "serial:PATH[@BAUD]\n"
    "(default 19200 baud; a bare name such as ttyUSB0 means /dev/ttyUSB0) or\n"
    "file:PATH[?rate=RECORDS_PER_MINUTE] (no pacing by default) or modbus:DEVICE (a Modbus RTU slave\n"
    "on the serial line DEVICE, polled once a second with the Modbus settings of the configuration in\n"
    "--home DIR; an empty DEVICE takes the configured port). A file whose name ends in .csv is read\n"
    "as a data file; --csv does so for any file. --mode relay logs in to the cloud relay first with\n"
    "--relay-box COMPANY_ID/BOX_NAME and --relay-password. --mode viewer reads another Helmscope's data\n"
    "server; --password P logs in to one that has a password. SOURCE mqtt://HOST:PORT/PREFIX/SERIAL (or\n"
    "mqtts://) reads the job a Helmscope publishes to an MQTT broker (SERIAL is the last path segment),\n"
    "as a viewer: the retained header first, then records and comments; --user U and --password P log\n"
    "in to the broker. SOURCE wits-serial:PATH[@BAUD] (default 9600 baud) reads WITS0 frames from a\n"
    "serial line; wits-tcp://HOST:PORT[,HOST:PORT...] merges up to four WITS0 TCP sources into one\n"
    "line a second. Source n (counted from 0) maps its items with the input rows (\"R\") of\n"
    "DefaultWITS<n>.csv in the home folder; --wits-mapping FILE replaces source 0's. The received\n"
    "items are served as Modbus holding registers (unit id n+1 for source n) with --modbus-serve\n"
    "HOST:PORT (port 0: the system chooses; prints {\"kind\":\"modbus-serving\",\"port\":N}), or when\n"
    "the configuration's witsConfiguration/witsToModbus enables it. SOURCE historian:CONNINFO?job=ID\n"
    "[&rate=N] reads a job the office historian stored (historian-jobs lists them) as its data file;\n"
    "an empty CONNINFO takes the configuration's historian/@db in --home DIR or libpq's environment.\n"
    "Messages for the user go to standard error.\n"
    "Passwords given as options can be read by every user of this computer (ps); instead give\n"
    "--password-file FILE or --relay-password-file FILE (the file's first line), or set\n"
    "HELMSCOPE_PASSWORD or HELMSCOPE_RELAY_PASSWORD in the environment.",
    &Read};

}  // namespace
