// meter: initialises one bench meter on a serial port, reads it once and prints the reading.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Command.h"
#include "Interrupt.h"
#include "calibration/Meter.h"
#include "link/SimpleLogFile.h"

namespace {

// Writes the object as one compact line, with the newline added by hand. The replace handler turns
// invalid UTF-8, such as in a meter's error text, into replacement characters instead of letting
// dump throw. The flush makes the line reach a pipe at once. The return is always 0; the caller
// chooses the exit status itself.
int Print(const nlohmann::ordered_json& j) {
    const std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

int Meter(const CliArgs& args) {
    // Installed before anything else, so that cli::Interrupted() already reports a Ctrl+C that
    // comes while the port is opening.
    cli::InstallInterruptHandling();
    std::string kind, port, logFolder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--port") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return CliUsageError("meter", "--port needs a path");
            port = args[++i];
        } else if (a == "--log") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return CliUsageError("meter", "--log needs a folder");
            logFolder = args[++i];
        } else if (kind.empty() && !a.empty() && a[0] != '-') {
            kind = a;
        } else {
            return CliUsageError("meter", "unknown argument " + a);
        }
    }
    // Checked after the loop, so an empty kind gets this message too.
    if (kind != "pressure" && kind != "voltage" && kind != "temp")
        return CliUsageError("meter", "the meter is pressure, voltage or temp");
    if (port.empty()) return CliUsageError("meter", "--port is required");

    std::unique_ptr<CSimpleLogFile> log;
    // Without --log the pointer stays null, and MakeMeter receives null. The log is declared
    // before the meter, so the meter is destroyed first and never outlives it.
    if (!logFolder.empty()) log = std::make_unique<CSimpleLogFile>(logFolder);
    std::unique_ptr<calibration::CMeter> meter = calibration::MakeMeter(kind, port, log.get());
    nlohmann::ordered_json j;
    j["meter"] = kind;
    platform::ErrorRecord e;
    if (!meter->Open(e)) {
        j["error"] = calibration::OpenPortMessage(port, e.message);
        Print(j);
        return 1;
    }
    double value = 0;
    // Ctrl+C or SIGTERM cuts the meter's wait for an answer short (registered once the port is
    // open: the meter's device exists from then on).
    cli::OnInterrupt stop([&meter] { meter->Cancel(); });
    // The short-circuit order matters: an interrupt seen here skips Initialize, and a failed
    // Initialize skips ReadData. Interrupted() is asked again for the message because an interrupt
    // during either call makes it fail, and the interrupt text should win over the meter's error.
    if (cli::Interrupted() || !meter->Initialize() || !meter->ReadData(value)) {
        j["error"] =
            cli::Interrupted() ? std::string("The operation was interrupted") : meter->GetError().message;
        Print(j);
        return 1;
    }
    // With ordered_json the keys print in insertion order: meter, value, unit.
    j["value"] = value;
    j["unit"] = meter->Unit();
    Print(j);
    return 0;
}

const CliRegistration meterReg{
    "meter", "pressure|voltage|temp --port PATH [--log DIR]",
    "Sets up one bench meter on the serial port PATH (9600 baud), reads it once and prints one JSON\n"
    "object: {\"meter\":KIND,\"value\":V,\"unit\":U} with the unit psi, mA or C, or\n"
    "{\"meter\":KIND,\"error\":TEXT} with the meter's own error text. pressure is a digital pressure\n"
    "gauge, voltage a multimeter on a 4-20 mA output, temp a temperature meter. --log DIR writes the\n"
    "exchanged bytes to a log file under DIR/Helmscope/Logs. Ctrl+C or SIGTERM stops it at any point\n"
    "with the error \"The operation was interrupted\". Exit status 0 on a reading, 1 on any failure\n"
    "or interrupt, 2 on bad usage.",
    &Meter};

}  // namespace
