// rtd: the sensor-interface board's calibration tables over Modbus RTU from the command line:
// read the live values and both tables, or write one table behind the access code and the
// board's lock, verified by reading it back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "Command.h"
#include "app/AppCore.h"
#include "link/SerialDevice.h"
#include "modbus/RtdBoard.h"
#include "modbus/RtdSettings.h"
#include "platform/ScriptedUiHost.h"

namespace rtd = modbus::rtd;

namespace {

// The command name, used for the registration and for usage errors.
constexpr const char* kName = "rtd";

// Each point becomes a two-element array [adc, value], kept in table order.
nlohmann::ordered_json PointsJson(const std::vector<rtd::Point>& points) {
    auto a = nlohmann::ordered_json::array();
    for (const auto& p : points) a.push_back({p.adc, p.value});
    return a;
}

// [[adc, value], ...] with exactly count points; false with error set.
bool ReadTable(const std::string& path, std::size_t count, std::vector<rtd::Point>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // Parsed with exceptions off. Malformed JSON yields a discarded value that is not an array, so
    // it gets the same error as a list of the wrong length.
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_array() || j.size() != count) {
        error = path + ": a JSON list of " + std::to_string(count) + " [adc, value] points is needed";
        return false;
    }
    for (const auto& p : j) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
            error = path + ": every point is a list [adc, value] of two numbers";
            return false;
        }
        // Both numbers are converted to float. out is appended to, not cleared, so it must be
        // empty on entry.
        out.push_back({p[0].get<float>(), p[1].get<float>()});
    }
    return true;
}

void Print(const nlohmann::ordered_json& out) {
    // The replace error handler substitutes invalid UTF-8 in strings instead of throwing while
    // dumping.
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// The board's code: --access-code, else the configuration's (of --home DIR or HELMSCOPE_HOME).
std::uint16_t ConfiguredAccessCode(const std::string& home) {
    // The application is started only to read the access code from the configuration, with
    // HELMSCOPE_HOME set first when --home is given.
    if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();
    return rtd::ReadAccessCode(app.Configuration());
}

// Reads the options, then either reads the live values and both tables, or checks a table and the
// access code and writes the table. It prints one JSON object either way. Returns 0 on success, 1
// on refusal or board failure, and CliUsageError's result for bad usage.
int Run(const CliArgs& args) {
    std::string port, code, home;
    bool haveCode = false;
    std::optional<std::uint16_t> accessCode;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Any argument not starting with "--" is a word (the command, the table kind or the table
        // file); every option takes the following argument as its value.
        if (a.rfind("--", 0) != 0) {
            words.push_back(a);
            continue;
        }
        // Every option needs a value, so an option as the last argument is refused before its name
        // is even checked.
        if (i + 1 >= args.size()) return CliUsageError(kName, a + " needs a value");
        if (a == "--port") {
            port = args[++i];
        } else if (a == "--code") {
            code = args[++i];
            haveCode = true;
        } else if (a == "--access-code") {
            // The value is a secret: a refusal does not repeat it.
            accessCode = rtd::ParseAccessCodeSetting(args[++i]);
            if (!accessCode)
                return CliUsageError(kName, "--access-code is a number from 1 to 65535 (decimal or 0x hex)");
        } else if (a == "--home") {
            home = args[++i];
            if (home.empty()) return CliUsageError(kName, "--home needs a folder");
        } else {
            return CliUsageError(kName, "unknown option " + a);
        }
    }
    if (port.empty()) return CliUsageError(kName, "--port PATH is required");
    // Only the exact word "read", or the three words "write", a table kind and a file, are
    // accepted; anything else gets the usage text.
    const bool read = words.size() == 1 && words[0] == "read";
    const bool write =
        words.size() == 3 && words[0] == "write" && (words[1] == "pressure" || words[1] == "temperature");
    if (!read && !write)
        return CliUsageError(kName, "read | write pressure|temperature TABLE.json --code CODE");

    nlohmann::ordered_json out;
    // words[0] exists here because both read and write need at least one word.
    out["command"] = words[0];
    std::vector<rtd::Point> table;
    const rtd::TableKind kind =
        write && words[1] == "temperature" ? rtd::TableKind::Temperature : rtd::TableKind::Pressure;
    if (write) {
        if (!haveCode) return CliUsageError(kName, "write needs --code CODE (the board's access code)");
        std::string error;
        const std::size_t count =
            kind == rtd::TableKind::Pressure ? rtd::kPressurePoints : rtd::kTemperaturePoints;
        if (!ReadTable(words[2], count, table, error)) return CliUsageError(kName, error);
        // The configuration is consulted only for a write without --access-code, so read never
        // starts the application.
        if (!accessCode) accessCode = ConfiguredAccessCode(home);
        // The access code and the order of the set points are checked before the board is opened.
        const long long entered = rtd::ParseAccessCode(code);
        int i = 0, j = 0;
        std::string refusal;
        // The code is compared first; the order of the points is checked only once the code
        // matches. Either refusal is printed as JSON with ok false and exit status 1, not as a
        // usage error.
        if (entered != *accessCode)
            refusal = rtd::WrongAccessCodeMessage(entered);
        else if (rtd::FindDescendingPair(table, i, j))
            refusal = rtd::DescendingMessage(table, i, j);
        if (!refusal.empty()) {
            out["ok"] = false;
            out["message"] = refusal;
            Print(out);
            return 1;
        }
    }

    // For a write the port is opened only after the checks above pass; it runs at the board's
    // fixed baud rate and read timeout.
    CSerialDevice line(SerialOptions(port, rtd::kBaudRate));
    line.SetReadTimeout(rtd::kReadTimeoutMs);
    platform::ErrorRecord openError;
    if (!line.Open(openError)) {
        out["ok"] = false;
        out["message"] = openError.message;
        Print(out);
        return 1;
    }
    rtd::BoardClient board(line);
    bool ok = false;
    if (read) {
        rtd::BoardClient::Live live;
        int exception = 0;
        // A non-negative result gives the live values. kException reports the board's exception
        // code, and any other negative result is stored as it is. A live-value failure does not
        // decide ok; only the table read does.
        const int r = board.ReadLive(live, &exception);
        if (r >= 0) {
            out["live"] = {{"pressureAdc", live.pressureAdc},
                           {"psi", live.psi},
                           {"temperatureAdc", live.temperatureAdc},
                           {"fahrenheit", live.fahrenheit}};
        } else if (r == rtd::kException) {
            out["liveError"] =
                "An error occurred while reading modbus register #: " + std::to_string(rtd::kLiveStart) +
                ". Detail: " + rtd::ExceptionText(exception);
        } else {
            out["liveError"] = r;
        }
        std::vector<rtd::Point> pressure, temperature;
        const int t = board.ReadTables(pressure, temperature);
        // 0 on success, otherwise the negative result from ReadTables.
        out["code"] = t < 0 ? t : 0;
        ok = t >= 0;
        if (ok) {
            out["pressure"] = PointsJson(pressure);
            out["temperature"] = PointsJson(temperature);
        } else {
            out["message"] = rtd::FailureMessage(1, t);
        }
    } else {
        const rtd::WriteOutcome w = rtd::WriteTable(board, kind, table, *accessCode);
        // The write counts as done only when WriteTable's code is 0.
        ok = w.code == 0;
        out["code"] = w.code;
        // null: the board did not say.
        if (w.locked)
            out["locked"] = *w.locked;
        else
            out["locked"] = nullptr;
        if (!w.differing.empty()) out["differing"] = w.differing;
        out["message"] =
            ok ? std::string("Data points have been saved successfully.") : rtd::FailureMessage(2, w.code);
    }
    // Closed before the result is printed, on both the read and the write path; an open failure
    // returns earlier.
    line.Close();
    out["ok"] = ok;
    Print(out);
    return ok ? 0 : 1;
}

// Registers the command's name, usage line, help text and handler Run.
const CliRegistration reg{
    kName,
    "--port PATH read | write pressure|temperature TABLE.json --code CODE [--access-code CODE] [--home DIR]",
    "The sensor-interface board (Modbus RTU slave 1, 9600 baud) on serial port PATH.\n"
    "read: the live values and both calibration tables {\"live\", \"pressure\", \"temperature\"} as\n"
    "[adc, value] points. write: TABLE.json is a JSON list of [adc, value] points (11 pressure,\n"
    "3 temperature) with ascending values; --code is the access code as the operator enters it\n"
    "(decimal or 0x hex), refused unless it equals the board's: --access-code, else the setting\n"
    "rtdBoard accessCode in the configuration of --home DIR (or HELMSCOPE_HOME), else the default.\n"
    "The board is unlocked, written, read back and locked again; a point that reads back\n"
    "differently is listed in \"differing\" and the write fails. Exit status 0 done, 1 failed, 2 bad\n"
    "usage.",
    &Run};

}  // namespace
