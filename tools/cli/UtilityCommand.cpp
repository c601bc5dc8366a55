// utility: the logger's configuration service from the command line, one operation per call,
// printing one JSON object with the result, the data read and the last error.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "Command.h"
#include "Interrupt.h"
#include "SetupRecordJson.h"
#include "platform/Numbers.h"
#include "utility/LoggerCommands.h"
#include "utility/LoggerFtp.h"
#include "utility/StravikUtility.h"

using utility::VariableSetupRecord;

namespace {

constexpr const char* kName = "utility";

// True only when the whole text is one integer within [min, max]. "80x" stops after 2 of its 3
// characters and fails, and so does an empty string. On failure out is left unchanged.
bool Integer(const std::string& text, int& out, int min, int max) {
    std::size_t used = 0;
    const int v = platform::LeadingInt(text, &used);
    if (used == 0 || used != text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

int Run(const CliArgs& args) {
    cli::InstallInterruptHandling();
    std::string host, ftpHost;
    int port = CStravikUtility::UTILITY_PORT, ftpPort = utility::kFtpPort, timeout = 5;
    int deadlineMs = 0;
    long long maxDownload = 0;
    std::size_t i = 0;
    // Options come before the command, and each one takes the next argument as its value. The loop
    // stops at the first argument that does not start with "--", so for "--host h probe" i ends at
    // 2, on the command.
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return CliUsageError(kName, a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--host") {
            host = v;
        } else if (a == "--port") {
            if (!Integer(v, port, 1, 65535)) return CliUsageError(kName, "--port: not a port: " + v);
        } else if (a == "--timeout") {
            if (!Integer(v, timeout, 0, 3600))
                return CliUsageError(kName, "--timeout: not a number of seconds: " + v);
        } else if (a == "--deadline") {
            std::size_t used = 0;
            const double seconds = platform::LeadingDouble(v, &used);
            if (used != v.size() || !(seconds > 0) || seconds > 86400)
                return CliUsageError(kName, "--deadline: not a number of seconds: " + v);
            // The value is rounded to whole milliseconds: 1.2345 s gives 1234.5 + 0.5, cut to
            // 1235. The 86400 s cap keeps the product within an int.
            deadlineMs = static_cast<int>(seconds * 1000 + 0.5);
        } else if (a == "--max-download") {
            std::size_t used = 0;
            maxDownload = platform::LeadingInt(v, &used);
            // The value must be the whole text and above zero. When the option is absent, 0 is
            // passed on to both the service and the FTP client.
            if (used != v.size() || maxDownload <= 0)
                return CliUsageError(kName, "--max-download: not a number of bytes: " + v);
        } else if (a == "--ftp-host") {
            ftpHost = v;
        } else if (a == "--ftp-port") {
            if (!Integer(v, ftpPort, 1, 65535)) return CliUsageError(kName, "--ftp-port: not a port: " + v);
        } else {
            return CliUsageError(kName, "unknown option " + a);
        }
    }
    if (host.empty()) return CliUsageError(kName, "--host is required");
    if (i >= args.size()) return CliUsageError(kName, "a command is required (see --help)");
    const std::string command = args[i++];
    // rest holds the command's own arguments, everything after the command name.
    const CliArgs rest(args.begin() + static_cast<long>(i), args.end());

    CStravikUtility u(true);
    u.SetTimeout(timeout, 0);
    u.SetExchangeLimitMs(deadlineMs);
    u.SetMaxDownloadBytes(maxDownload);
    u.SetPort(port);
    u.SetFtpServer(ftpHost, ftpPort);
    // Ctrl+C or SIGTERM ends the exchange at once; the result says "The operation was interrupted".
    u.SetCancelFd(cli::InterruptFd());
    nlohmann::ordered_json out;
    out["command"] = command;
    // The host is set before the command name is checked. A host that cannot be set therefore
    // gives this JSON failure and exit 1, even for an unknown command.
    if (!u.SetHost(host)) {
        out["ok"] = false;
        out["error"] = {{"failed", true}, {"code", u.GetError().code}, {"text", u.GetError().message}};
        // The replace handler puts U+FFFD in place of invalid UTF-8 in strings from the logger,
        // instead of letting dump throw.
        std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 1;
    }

    // Parses rest[from...] as indices in [min, 255] into list. It returns false on the first bad
    // index or when none is given. For "alarm H -1 7", from is 1 and list becomes {-1, 7}.
    auto indices = [&](std::size_t from, std::vector<int>& list, int min) {
        for (std::size_t k = from; k < rest.size(); ++k) {
            int v;
            if (!Integer(rest[k], v, min, 255)) return false;
            list.push_back(v);
        }
        return !list.empty();
    };

    // The user's commands to a live logger run through the same service as the desktop program's.
    const utility::LoggerEndpoint at{host, port, timeout, deadlineMs, cli::InterruptFd()};
    // Only the commands run through LoggerCommands set this, since their errors come back in their
    // result. For the other commands it stays empty, and the final report falls back to u's last
    // error.
    std::optional<platform::ErrorRecord> error;
    bool ok = false;
    if (command == "probe") {
        const int r = u.ProbeController();
        out["result"] = r;
        out["newerController"] = r == 1;
        // Any non-negative result counts as success; only 1 marks the newer controller.
        ok = r >= 0;
    } else if (command == "test") {
        const int r = u.TestConnection();
        out["result"] = r;
        ok = r == 1;
    } else if (command == "firmware") {
        const utility::CommandResult r = utility::LoggerCommands::RunFirmwareQuery(at);
        const utility::FirmwareVersion& v = r.firmware;
        ok = r.ok;
        error = r.error;
        out["result"] = ok;
        if (ok) {
            char text[32];
            // The letter slot gets a space when there is no letter, and the space is trimmed next.
            // 3, 12, 'b' gives "3.12b", while 3, 12 with no letter gives "3.12 " and then "3.12".
            std::snprintf(text, sizeof text, "%d.%d%c", v.major, v.minor, v.letter ? v.letter : ' ');
            std::string version = text;
            if (!v.letter) version.pop_back();
            out["firmware"] = {{"major", v.major},
                               {"minor", v.minor},
                               {"letter", v.letter ? std::string(1, v.letter) : std::string()},
                               {"text", version},
                               {"newerController", v.newerController}};
        }
    } else if (command == "list" || command == "get") {
        // The argument count is checked before any connection is made, so a wrong count costs no
        // network exchange.
        if (command == "get" && rest.size() != 2) return CliUsageError(kName, "get NAME DIR");
        // As the file manager does: a newer logger serves its card over FTP, an older one through
        // the utility service's own file commands.
        const int kind = u.ProbeController();
        out["newerController"] = kind == 1;
        out["via"] = kind == 1 ? "ftp" : "utility";
        // A failed probe gives the connect-failed code. ok stays false, and the error comes from
        // u.
        if (kind < 0) {
            out["result"] = static_cast<int>(utility::kConnectFailed);
        } else if (kind == 1) {
            // Without --ftp-host the FTP client uses the address u resolved from --host. A
            // --timeout of 0 becomes 5 s here.
            utility::LoggerFtpClient ftp(ftpHost.empty() ? u.Address() : ftpHost, ftpPort,
                                         timeout > 0 ? timeout : 5);
            ftp.SetLimits(deadlineMs, 0, 0, maxDownload);
            ftp.SetCancelFd(cli::InterruptFd());
            if (command == "list") {
                std::vector<utility::FtpFileEntry> entries;
                bool connected = false;
                ok = ftp.ListFiles(entries, connected);
                auto files = nlohmann::ordered_json::array();
                // A size the card does not give is null; the file is listed all the same.
                for (const auto& e : entries)
                    files.push_back(
                        {{"name", e.name}, {"size", e.size >= 0 ? nlohmann::ordered_json(e.size) : nullptr}});
                // The files gathered are printed even when the listing fails; the result then
                // carries the file error code.
                out["result"] = ok ? 1 : static_cast<int>(utility::kFileError);
                out["files"] = files;
            } else {
                long long bytes = 0;
                // bytes keeps the last count the progress callback reported, or 0 if the callback
                // never ran.
                const int r = ftp.GetFile(rest[0], rest[1], [&](long long b) { bytes = b; });
                out["result"] = r;
                out["bytes"] = bytes;
                // FTP success here is 0, while the utility service's own list and get report
                // success as 1.
                ok = r == 0;
            }
            // The FTP error is reported apart from the final "error", which still comes from u.
            out["ftpError"] = {
                {"failed", ftp.Error().failed}, {"code", ftp.Error().code}, {"text", ftp.Error().message}};
        } else if (command == "list") {
            std::vector<std::string> lines;
            const int r = u.ListFiles(lines);
            out["result"] = r;
            out["lines"] = lines;
            ok = r == 1;
        } else {
            platform::ErrorRecord fileError;
            // totalKb stays -1 until a callback with k 0 announces the total. Every other k
            // updates the count received so far.
            long long totalKb = -1, lastKb = 0;
            const int r = u.GetFile(
                rest[0], rest[1], [&](int k, long long kb) { (k == 0 ? totalKb : lastKb) = kb; }, fileError);
            out["result"] = r;
            out["totalKilobytes"] = totalKb;
            out["receivedKilobytes"] = lastKb;
            out["fileError"] = {
                {"failed", fileError.failed}, {"code", fileError.code}, {"text", fileError.message}};
            ok = r == 1;
        }
    } else if (command == "clock") {
        const utility::CommandResult r = utility::LoggerCommands::RunSetClock(at);
        // clock reports the command's code and the logger's reply text rather than a plain true or
        // false.
        out["result"] = r.code;
        out["reply"] = r.reply;
        ok = r.ok;
        error = r.error;
    } else if (command == "erase") {
        const int r = u.EraseAllFiles();
        out["result"] = r;
        ok = r == 1;
    } else if (command == "read-setup") {
        VariableSetupRecord rec;
        const int r = u.ReadVariableSetup(rec);
        out["result"] = r;
        // Set-up reads and writes succeed with 0, unlike test and erase, which succeed with 1. The
        // record is printed under the shutdown variable's index.
        if (r == 0) out["record"] = RecordToJson(rec, utility::kShutdownVariableIndex);
        ok = r == 0;
    } else if (command == "read-all") {
        std::vector<VariableSetupRecord> recs;
        const int r = u.ReadAllVariableSetups(recs);
        out["result"] = r;
        auto list = nlohmann::ordered_json::array();
        for (std::size_t k = 0; k < recs.size(); ++k)
            list.push_back(RecordToJson(recs[k], static_cast<int>(k)));
        // Records are printed only on success, even though any read before a failure were
        // converted above.
        if (r == 0) out["records"] = list;
        ok = r == 0;
    } else if (command == "write-setup" || command == "write-variable") {
        const bool one = command == "write-setup";
        int index = utility::kShutdownVariableIndex;
        if (rest.size() != (one ? 1u : 2u))
            return CliUsageError(kName, one ? "write-setup JSON" : "write-variable INDEX JSON");
        // write-setup keeps the shutdown variable's index, which is used only for the printed
        // record. The JSON is always the last argument.
        if (!one && !Integer(rest[0], index, 0, 255)) return CliUsageError(kName, "INDEX must be 0..255");
        VariableSetupRecord rec;
        // This string shadows the outer optional error, which stays empty, so the final report
        // uses u's error.
        std::string error;
        if (!RecordFromJson(rest.back(), rec, error)) return CliUsageError(kName, error);
        const int r = one ? u.WriteVariableSetup(rec) : u.WriteVariable(index, rec);
        out["result"] = r;
        // Prints the record as parsed and sent, so the bytes written can be checked against a
        // later read.
        out["record"] = RecordToJson(rec, index);
        ok = r == 0;
    } else if (command == "zero" || command == "undo") {
        std::vector<int> list;
        if (!indices(0, list, 0)) return CliUsageError(kName, command + " INDEX... (0..255)");
        utility::CommandResult r;
        if (command == "zero") {
            r = utility::LoggerCommands::RunZero(at, list);
            // Only zero reports r.notDone; undo prints no such list.
            out["notZeroed"] = r.notDone;
        } else {
            r = utility::LoggerCommands::RunUndoZero(at, list);
        }
        ok = r.ok;
        error = r.error;
        out["result"] = ok;
        out["newerController"] = r.newerController;
    } else if (command == "set") {
        std::vector<std::pair<int, double>> values;
        for (const auto& a : rest) {
            const auto eq = a.find('=');
            int index;
            std::size_t used = 0;
            // For "12=3.5", eq is 2 and the index is "12". The value uses 3 characters, which
            // equals 6 - 2 - 1, so it is taken. "12=" uses no characters and "=5" has no index, so
            // both are usage errors.
            const double v = eq == std::string::npos ? 0 : platform::LeadingDouble(a.substr(eq + 1), &used);
            if (eq == std::string::npos || !Integer(a.substr(0, eq), index, 0, 255) || used == 0 ||
                used != a.size() - eq - 1)
                return CliUsageError(kName, "set INDEX=VALUE... (" + a + ")");
            values.emplace_back(index, v);
        }
        // The list is empty only when no argument followed set, since each argument either parses
        // or ends with a usage error.
        if (values.empty()) return CliUsageError(kName, "set INDEX=VALUE...");
        const utility::CommandResult r = utility::LoggerCommands::RunSetValues(at, values);
        ok = r.ok;
        error = r.error;
        out["result"] = ok;
    } else if (command == "comment") {
        if (rest.empty()) return CliUsageError(kName, "comment TEXT...");
        const utility::CommandResult r = utility::LoggerCommands::RunComments(at, rest);
        ok = r.ok;
        error = r.error;
        out["result"] = ok;
    } else if (command == "alarm") {
        std::vector<int> list;
        // The first argument must be a single character, passed as is. Indices start at rest[1]
        // and may be -1.
        if (rest.size() < 2 || rest[0].size() != 1 || !indices(1, list, -1))
            return CliUsageError(kName, "alarm LETTER INDEX... (-1..255)");
        const utility::CommandResult r = utility::LoggerCommands::RunAlarmReport(at, rest[0][0], list);
        ok = r.ok;
        error = r.error;
        out["result"] = ok;
        out["notAcknowledged"] = r.notDone;
    } else {
        return CliUsageError(kName, "unknown command " + command + " (see --help)");
    }
    out["ok"] = ok;
    // Reply lines too long to be a reply were dropped: said, so a strange result has its reason.
    if (u.DroppedLines() > 0) out["droppedLines"] = u.DroppedLines();
    if (!error) error = u.GetError();
    const platform::ErrorRecord& e = *error;
    out["error"] = {{"failed", e.failed}, {"code", e.code}, {"text", e.message}};
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    // Exit 0 on success and 1 on failure; usage errors have already returned through
    // CliUsageError.
    return ok ? 0 : 1;
}

// Pairs the name with its usage line, help text and Run.
const CliRegistration utilityReg{
    kName,
    "--host HOST [--port N] [--timeout S] [--deadline S] [--max-download BYTES] [--ftp-host HOST]\n"
    "       [--ftp-port N] COMMAND [ARGS...]",
    "Talks to the logger's configuration service (default port 5009) and prints one JSON object:\n"
    "{\"command\", \"result\" (the operation's code or true/false), the data read, \"ok\", \"error\"}.\n"
    "Exit status 0 when the operation succeeded, 1 when it failed, 2 on bad usage. Ctrl+C or SIGTERM\n"
    "ends the operation at once; it fails with \"The operation was interrupted\".\n"
    "--timeout S bounds each wait (5 s); --deadline S the whole exchange of the command, whatever\n"
    "the logger sends meanwhile (30 s; a download 600 s once it runs); --max-download BYTES the\n"
    "largest file get takes (256 MiB by default; a larger announced size is refused).\n"
    "\n"
    "Commands:\n"
    "  probe                    whether the logger is of the newer kind (its greeting has the prompt)\n"
    "  test                     connect and read the greeting\n"
    "  firmware                 the firmware version from the \"help\" listing\n"
    "  list                     the job files on the logger's card\n"
    "  get NAME DIR             download a file into folder DIR\n"
    "                           (both over FTP on a newer logger, see erase)\n"
    "  clock                    set the logger's clock to this computer's local time\n"
    "  erase                    erase every file on the card (FTP on a newer logger: --ftp-host,\n"
    "                           --ftp-port, default the logger's address and port 21)\n"
    "  read-setup               the set-up of variable 10 (the shutdown-pressure relay)\n"
    "  read-all                 the set-up of all 100 variables\n"
    "  write-setup JSON         write variable 10's set-up\n"
    "  write-variable INDEX JSON  write one variable's set-up\n"
    "  zero INDEX...            zero totals; undo INDEX... takes a zeroing back\n"
    "  set INDEX=VALUE...       overwrite variable values\n"
    "  comment TEXT...          store comment lines in the logger's job\n"
    "  alarm LETTER INDEX...    tell the logger which variables are in alarm (index -1: none)\n"
    "\n"
    "Records print as {\"index\", \"name\", \"type\", \"highLimit\", \"lowLimit\", \"hex\"}; a JSON record "
    "to\n"
    "write may give \"hex\" (72 digits, the base; default zeros) and any of \"name\", \"type\",\n"
    "\"highLimit\", \"lowLimit\", \"shutdownPressure\" (type 0 to 255; limits within a 32-bit float's\n"
    "range, null keeping the base's value, as read prints a limit that is no finite number).",
    &Run};

}  // namespace
