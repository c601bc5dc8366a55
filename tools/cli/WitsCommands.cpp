// wits: the WITS item table, mapping files and frames from the command line.
//   wits table [--record N]                 one JSON object per item
//   wits mapping FILE                       the entries of a mapping file as JSON
//   wits encode --mapping FILE --source S   the frames of every record of a source, as on the wire
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "Command.h"
#include "Interrupt.h"
#include "ReadSource.h"
#include "link/FileDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"
#include "wits/StravikToWitsDriver.h"
#include "wits/WitsMappingFile.h"
#include "wits/WitsTable.h"

using namespace wits;

namespace {

// Writes one compact JSON object per line with fwrite. Invalid UTF-8 in names is replaced rather
// than letting dump throw.
void Print(const nlohmann::ordered_json& j) {
    const std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// args[0] is "table", and a --record without a value falls to the unknown-option branch. An
// unknown record number is refused with exit 1 before anything is printed.
int Table(const CliArgs& args) {
    std::optional<int> only;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--record" && i + 1 < args.size()) {
            std::size_t used = 0;
            const std::string& text = args[++i];
            only = platform::LeadingInt(text, &used);
            if (used == 0 || used != text.size())
                return CliUsageError("wits table", "--record takes a number");
        } else {
            return CliUsageError("wits table", "unknown option " + args[i]);
        }
    }
    const WitsRecordTable& table = WitsRecordTable::Builtin();
    if (only && !table.Record(*only)) {
        std::fprintf(stderr, "helmscope-cli wits table: there is no record %d (records 1 to %d)\n", *only,
                     kWitsRecordCount);
        return 1;
    }
    for (const auto& [record, items] : table.Records()) {
        if (only && record != *only) continue;
        for (const WitsItemDef& d : items) {
            nlohmann::ordered_json j;
            j["record"] = d.record;
            j["item"] = d.item;
            char id[8];
            // Record and item are zero-padded: record 1, item 8 gives "0108".
            std::snprintf(id, sizeof id, "%02d%02d", d.record, d.item);
            j["id"] = id;
            j["register"] = d.reg;
            j["type"] = WitsItemTypeName(d.type);
            j["registers"] = d.registers;
            j["name"] = d.name;
            Print(j);
        }
    }
    return 0;
}

// Takes exactly one FILE after "mapping". Output rows print first with direction W, then input
// rows with R, each on its own line.
int Mapping(const CliArgs& args) {
    if (args.size() != 2) return CliUsageError("wits mapping", "takes one FILE");
    WitsMappingFile file;
    platform::ErrorRecord error;
    if (!file.Read(args[1], &error)) {
        std::fprintf(stderr, "helmscope-cli wits mapping: %s cannot be read: %s\n", args[1].c_str(),
                     error.message.c_str());
        return 1;
    }
    auto print = [](const WitsFields& fields, const char* direction) {
        for (const WitsField& f : fields) {
            nlohmann::ordered_json j;
            j["direction"] = direction;
            j["varNo"] = f.varNo;
            j["record"] = f.record;
            j["item"] = f.item;
            char id[16];
            std::snprintf(id, sizeof id, "%02d%02d", f.record, f.item);
            j["id"] = id;
            j["enabled"] = f.enabled;
            j["name"] = f.name;
            Print(j);
        }
    };
    print(file.outputFields, "W");
    print(file.inputFields, "R");
    return 0;
}

// Frames to standard output, nothing else.
class StdoutDevice : public CDevice {
public:
    StdoutDevice() : CDevice(DeviceOptions()) {}
    bool Open(platform::ErrorRecord&) override { return true; }
    void Close() override { std::fflush(stdout); }
    // Returns the count fwrite managed, so a short write on standard output shows up as fewer
    // bytes than asked.
    int Write(const void* buffer, int length) override {
        return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(length), stdout));
    }
};

// Passes each record read to the WITS driver and lets Encode block until the record limit, the end
// of the source or an interrupt. OnData and OnStopped arrive while Encode waits, so the counters,
// the stop state and the error are kept under m_.
class EncodingHandler : public IDataHandler {
public:
    EncodingHandler(CStravikToWitsDriver& driver, long long limit) : driver_(driver), limit_(limit) {}
    void OnData(const Data* record) override {
        std::lock_guard lock(m_);
        // A limit of 0 means no limit, and records past the limit are dropped. With a limit of 3,
        // the third record notifies the waiter and a fourth returns here.
        if (limit_ > 0 && records_ >= limit_) return;
        driver_.SendRecord(*record);
        if (++records_ == limit_) cv_.notify_all();
    }
    void OnHeader(JobHeader* header) override { driver_.SetHeader(*header); }
    void OnComment(const std::string&) override {}
    void OnStopped(bool byItself) override {
        std::lock_guard lock(m_);
        // Any stop ends Wait, because stopped_ becomes set either way. byItself is kept for
        // EndedByItself.
        stopped_ = byItself;
        cv_.notify_all();
    }
    void OnError(const std::string& text) override {
        std::lock_guard lock(m_);
        error_ = text;
    }
    void Wait() {
        std::unique_lock lock(m_);
        // The timed wait rechecks Interrupted every 100 ms even when nothing notifies it. The loop
        // also covers spurious wakeups.
        while (!(limit_ > 0 && records_ >= limit_) && !stopped_ && !cli::Interrupted())
            cv_.wait_for(lock, std::chrono::milliseconds(100));
    }
    void Wake() { cv_.notify_all(); }
    bool LimitReached() {
        std::lock_guard lock(m_);
        return limit_ > 0 && records_ >= limit_;
    }
    bool EndedByItself() {
        std::lock_guard lock(m_);
        return stopped_.value_or(false);
    }
    std::optional<std::string> Error() {
        std::lock_guard lock(m_);
        return error_;
    }

private:
    CStravikToWitsDriver& driver_;
    std::mutex m_;
    std::condition_variable cv_;
    long long limit_;
    long long records_ = 0;
    // Empty until the reading stops; then it holds whether the reading stopped on its own.
    std::optional<bool> stopped_;
    std::optional<std::string> error_;
};

// Parses the options, reads the mapping, opens the source, starts the reading driver and waits in
// the handler. Frames come out through a second driver that writes the mapping's output rows to
// standard output.
int Encode(const CliArgs& args) {
    // Ctrl+C ends the command cleanly wherever it waits: connecting, reading, writing frames.
    cli::InstallInterruptHandling();
    std::string mapping, source;
    long long records = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--mapping" && hasValue) {
            mapping = args[++i];
        } else if (a == "--source" && hasValue) {
            source = args[++i];
        } else if (a == "--records" && hasValue) {
            std::size_t used = 0;
            const std::string& text = args[++i];
            records = platform::LeadingInt(text, &used);
            // The whole text must be a positive number. Without --records the count stays 0,
            // meaning every record.
            if (records <= 0 || used != text.size())
                return CliUsageError("wits encode", "--records takes a positive number");
        } else {
            return CliUsageError("wits encode", "unknown option or missing value: " + a);
        }
    }
    if (mapping.empty() || source.empty())
        return CliUsageError("wits encode", "--mapping and --source are required");
    WitsMappingFile file;
    platform::ErrorRecord readError;
    if (!file.Read(mapping, &readError)) {
        std::fprintf(stderr, "helmscope-cli wits encode: %s cannot be read: %s\n", mapping.c_str(),
                     readError.message.c_str());
        return 1;
    }
    WitsLinkSettings settings;
    settings.fields = file.outputFields;

    ReadSource made;
    std::string error;
    if (!MakeReadSource(source, false, "", "", made, error)) return CliUsageError("wits encode", error);
    // Only a file source gets CSV mode. For other sources the cast gives null, and CSV stays off
    // on the driver too.
    auto* fileDevice = dynamic_cast<CFileDevice*>(made.device.get());
    if (fileDevice) fileDevice->SetCsvMode(made.csv);
    // Until the driver runs, an interrupt cancels the device: its connect or wait returns at once.
    CDevice* device = made.device.get();
    // Held in an optional so it can be dropped after Start. The lambda keeps a raw pointer that
    // still names the device after made.device is moved into the driver, since moving the
    // unique_ptr does not move the object.
    std::optional<cli::OnInterrupt> cancel;
    cancel.emplace([device] { device->Cancel(0); });
    platform::ErrorRecord openError;
    if (!made.device->Open(openError)) {
        // An interrupted open is a normal end with exit 0, as the help text says.
        if (cli::Interrupted()) return 0;
        std::fprintf(stderr, "helmscope-cli wits encode: %s\n", openError.message.c_str());
        return 1;
    }
    CStravikToWitsDriver output(std::make_unique<StdoutDevice>(), settings);
    EncodingHandler handler(output, records);
    // Messages go to standard error: standard output carries frames only.
    platform::ScriptedUiHost ui(platform::MsgAnswer::Ok, stderr);
    CTidemarkDriver driver(&handler, std::move(made.device), CTidemarkDriver::kLoggerMode, &ui);
    driver.SetCsvMode(fileDevice && made.csv);
    const bool started = driver.Start();
    // From here the driver's Stop ends the reading; the interrupt only wakes the wait.
    cancel.reset();
    if (!started) {
        if (cli::Interrupted()) return 0;
        std::fprintf(stderr, "helmscope-cli wits encode: %s\n", driver.GetError().message.c_str());
        return 1;
    }
    {
        // During the wait only, an interrupt notifies the handler, so Wait sees Interrupted at
        // once instead of at its next 100 ms check.
        cli::OnInterrupt wake([&handler] { handler.Wake(); });
        handler.Wait();
    }
    // Only when the source ended by itself does Encode wait, up to kThreadWaitMs, for records
    // already read to be delivered. At the limit or on an interrupt, Stop comes at once.
    if (handler.EndedByItself()) driver.WaitDelivered(CTidemarkBaseDriver::kThreadWaitMs);
    driver.Stop();
    // Flushed after Stop so every frame the driver wrote reaches standard output before the exit.
    std::fflush(stdout);
    // A source that closes after the last record asked for is no failure.
    if (const auto e = handler.Error(); e && !handler.LimitReached() && !cli::Interrupted()) {
        std::fprintf(stderr, "helmscope-cli wits encode: %s\n", e->c_str());
        return 1;
    }
    return 0;
}

// Each subcommand gets the full args, so its own options start at index 1.
int Wits(const CliArgs& args) {
    if (args.empty()) return CliUsageError("wits", "table, mapping or encode");
    if (args[0] == "table") return Table(args);
    if (args[0] == "mapping") return Mapping(args);
    if (args[0] == "encode") return Encode(args);
    return CliUsageError("wits", "unknown subcommand " + args[0] + " (table, mapping or encode)");
}

// Pairs wits with its usage line and help text, and dispatches to Wits.
const CliRegistration witsReg{
    "wits", "table [--record N] | mapping FILE | encode --mapping FILE --source SOURCE [--records N]",
    "WITS0 from the command line.\n"
    "  table: the built-in item table, one JSON object per item: record, item, id (RRII), register\n"
    "    (the WITS-to-Modbus address), type (Int16, Int32, Float32, Ascii), registers, name;\n"
    "    --record N only that record.\n"
    "  mapping FILE: the entries of a mapping file, output rows (\"W\") first, then input rows\n"
    "    (\"R\"): direction, varNo, record, item, id, enabled, name.\n"
    "  encode --mapping FILE --source SOURCE: reads SOURCE as 'read' does (tcp://HOST:PORT,\n"
    "    serial:PATH[@BAUD], file:PATH) and writes the WITS0 frame of every record, made with the\n"
    "    output rows of FILE, to standard output exactly as on the wire (CR LF lines); messages go\n"
    "    to standard error. It ends at the end of the source, after N records, or on Ctrl+C or\n"
    "    SIGTERM (at once, also while connecting; exit status 0).",
    &Wits};

}  // namespace
