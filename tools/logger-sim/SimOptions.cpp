/*
 * Turns the simulator's command-line words into a SimOptions, one option at a time. Options that
 * are not given keep their defaults, and parsing stops at the first bad option with a message in
 * error. Small helpers check that a number is whole, map job-type words or digits to their codes,
 * and read a start time as seconds or as a local date and time. Several relay and configuration
 * options switch their service on by themselves. SimUsage supplies the help text that the caller
 * prints.
 */
#include "SimOptions.h"

#include <charconv>
#include <ctime>

namespace {

// from_chars reads base 10 and accepts no leading space or '+', and the end check rejects trailing
// text. So "12" passes, while "12x", "" and values out of range for T all fail.
template <class T>
bool Number(const std::string& text, T& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

// Names are matched exactly and are case-sensitive. "coiled" and "coiledtubing" both give 3.
bool JobTypeFromText(const std::string& text, int& out) {
    static const struct {
        const char* word;
        int type;
    } kWords[] = {{"cementing", 0}, {"slickline", 1},    {"pumping", 2},
                  {"coiled", 3},    {"coiledtubing", 3}, {"acid", 4}};
    for (const auto& w : kWords)
        if (text == w.word) {
            out = w.type;
            return true;
        }
    // Otherwise only a bare number from 0 to 4 is accepted, so "5" and "-1" fail.
    return Number(text, out) && out >= 0 && out <= 4;
}

// "YYYY-MM-DD HH:MM:SS" (local time) or seconds since 1970.
bool StartFromText(const std::string& text, std::int64_t& out) {
    // A bare number is taken as seconds since 1970 before any date format is tried.
    if (Number(text, out)) return true;
    std::tm tm{};
    int y, mo, d, h, mi, s;
    char tail;
    // The %c field catches any trailing text: a full match with nothing left returns 6, trailing
    // text makes it 7 and is rejected. A space or a 'T' may separate the date from the time.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 &&
        std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    // The fields are not range-checked here; mktime normalizes them, so month 13 rolls over into
    // January of the next year.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime decide for itself whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    out = static_cast<std::int64_t>(std::mktime(&tm));
    return true;
}

}  // namespace

// The text printed for --help or -h, which should list the same options that ParseSimOptions
// accepts.
std::string SimUsage() {
    return "Usage: helmscope-logger-sim [OPTIONS]\n"
           "\n"
           "A stand-in for the Stravik field logger. Serves the live data stream on 127.0.0.1 (and, when\n"
           "asked, on a pseudo-terminal as its serial line): a header block, then one data line per period.\n"
           "Prints \"live PORT\" and \"serial PATH\" for each service it opened. Ends on SIGINT or SIGTERM.\n"
           "\n"
           "Options:\n"
           "  --port N              TCP port on 127.0.0.1 (default: assigned by the system)\n"
           "  --serial              also serve the stream on a pseudo-terminal\n"
           "  --no-tcp              no live TCP service (with --serial or --config)\n"
           "  --period MS           milliseconds between data lines (default 1000)\n"
           "  --records N           close each connection after N data lines (default: never)\n"
           "  --job TYPE            cementing, slickline, pumping, coiled or acid, or 0..4 (default "
           "cementing)\n"
           "  --start TIME          time of the first record, \"YYYY-MM-DD HH:MM:SS\" local time or seconds\n"
           "                        since 1970 (default: when the client connects)\n"
           "  --seed N              seed of the simulated measurements (default 1)\n"
           "  --serial-number TEXT  the logger's serial number (default SN-2041)\n"
           "  --firmware VERSION    firmware version text (default 9.6a)\n"
           "  --old-firmware        report firmware 8.5z, which Helmscope refuses\n"
           "  --header-firmware V   firmware text of the live header only (\"\" leaves it out)\n"
           "  --fpga VERSION        FPGA version text (default 3.2; empty: no firmware check)\n"
           "  --comment-every N     a comment line after every N data lines\n"
           "  --time-jump-at N      record N carries a clock two days ahead\n"
           "  --repeat-header-at N  send the header block again before record N\n"
           "  --lf                  end lines with LF only (default CR LF)\n"
           "  --live-log FILE       append what clients send on the live link (comment lines) to FILE\n"
           "  --relay               expect the cloud relay's login line first\n"
           "  --relay-password P    the password the relay accepts (default secret)\n"
           "  --relay-answer A      always answer A: ok, 401, 403, 404 or a refusal text\n"
           "\n"
           "Configuration service (the logger's utility port, prints \"config PORT\"):\n"
           "  --config              serve it on 127.0.0.1\n"
           "  --config-port N       its port (default: assigned by the system)\n"
           "  --controller KIND     newer (greeting with the \"Stravik-QZC:\" prompt, default) or older\n"
           "  --files DIR           the job files it lists, sends and erases\n"
           "  --command-log FILE    every received command, and every line clients send on the live link,\n"
           "                        as a JSON line (default: standard output)\n"
           "  Zeroing (GY, GZ), undo (GU) and set-value (GS) commands change the live values from\n"
           "  the next record on: a zeroed total restarts from 0 and keeps counting.\n"
           "  --no-done-after N     G commands after the first N of a connection get no \"Done\"\n"
           "  --wrong-index         set-up replies name the next index\n"
           "  --reply-delay MS      wait before every reply\n"
           "  --drop-after N        close the connection on its Nth command, unanswered\n"
           "  (the firmware in the help listing is --firmware)\n"
           "\n"
           "  --version             print the version\n"
           "  --help                this text\n";
}

// Options apply in order, and a later one overrides an earlier one. "--firmware X --old-firmware"
// ends with 8.5z, while the reverse order keeps X.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& o, std::string& error, bool& help) {
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the value and advances i so the loop skips it. It fails when the
        // option is the last word.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Parses as long long, enforces the minimum, and then casts to the type of the field. For
        // example, "--period 0" is rejected because the minimum is 1.
        auto number = [&](auto& out, long long min) {
            std::string text;
            if (!value(text)) return false;
            long long v;
            if (!Number(text, v) || v < min) {
                error = a + ": not a valid number: " + text;
                return false;
            }
            // decltype(out) is a reference type, so the reference is removed to get the field's
            // own type.
            out = static_cast<std::remove_reference_t<decltype(out)>>(v);
            return true;
        };
        std::string text;
        // Returns at once: later words are neither read nor checked, and the caller sees help set
        // instead of an error.
        if (a == "--help" || a == "-h") {
            help = true;
            return false;
        } else if (a == "--port") {
            if (!number(o.port, 0)) return false;
            // number only enforces the lower bound, so the 16-bit port limit is checked here.
            if (o.port > 65535) {
                error = "--port: out of range";
                return false;
            }
        } else if (a == "--serial") {
            o.serial = true;
        } else if (a == "--no-tcp") {
            o.tcp = false;
        } else if (a == "--period") {
            if (!number(o.periodMs, 1)) return false;
        } else if (a == "--records") {
            if (!number(o.records, 0)) return false;
        } else if (a == "--job") {
            if (!value(text)) return false;
            if (!JobTypeFromText(text, o.jobType)) {
                error = "--job: unknown job type " + text;
                return false;
            }
        } else if (a == "--start") {
            if (!value(text)) return false;
            std::int64_t t;
            if (!StartFromText(text, t)) {
                error = "--start: not a time: " + text;
                return false;
            }
            o.start = t;
        } else if (a == "--seed") {
            if (!number(o.seed, 0)) return false;
        } else if (a == "--serial-number") {
            if (!value(o.serialNumber)) return false;
        } else if (a == "--firmware") {
            if (!value(o.firmware)) return false;
        } else if (a == "--header-firmware") {
            std::string text;
            if (!value(text)) return false;
            // Even "" is stored, which makes the optional present but empty; that is different
            // from the option not being given at all.
            o.headerFirmware = text;
        } else if (a == "--old-firmware") {
            o.firmware = "8.5z";
        } else if (a == "--fpga") {
            if (!value(o.fpga)) return false;
        } else if (a == "--comment-every") {
            if (!number(o.commentEvery, 0)) return false;
        } else if (a == "--time-jump-at") {
            if (!number(o.timeJumpAt, 0)) return false;
        } else if (a == "--repeat-header-at") {
            if (!number(o.repeatHeaderAt, 0)) return false;
        } else if (a == "--lf") {
            o.crlf = false;
        } else if (a == "--relay") {
            o.relay = true;
        } else if (a == "--relay-password") {
            if (!value(o.relayPassword)) return false;
            // A relay password or a forced answer turns on the relay login by itself.
            o.relay = true;
        } else if (a == "--relay-answer") {
            if (!value(o.relayAnswer)) return false;
            o.relay = true;
        } else if (a == "--config") {
            o.config = true;
        } else if (a == "--config-port") {
            if (!number(o.configPort, 0)) return false;
            if (o.configPort > 65535) {
                error = "--config-port: out of range";
                return false;
            }
            // Each configuration-service option also turns on the service, so --config need not be
            // given with it.
            o.config = true;
        } else if (a == "--controller") {
            if (!value(text)) return false;
            if (text != "newer" && text != "older") {
                error = "--controller: newer or older, not " + text;
                return false;
            }
            o.newerController = text == "newer";
            o.config = true;
        } else if (a == "--files") {
            if (!value(o.filesDir)) return false;
            o.config = true;
        } else if (a == "--live-log") {
            // The live log belongs to the live stream, so unlike the options around it, this one
            // does not turn on the configuration service.
            if (!value(o.liveLog)) return false;
        } else if (a == "--command-log") {
            if (!value(o.commandLog)) return false;
            o.config = true;
        } else if (a == "--no-done-after") {
            if (!number(o.noDoneAfter, 0)) return false;
            o.config = true;
        } else if (a == "--wrong-index") {
            o.wrongIndex = true;
            o.config = true;
        } else if (a == "--reply-delay") {
            if (!number(o.replyDelayMs, 0)) return false;
            o.config = true;
        } else if (a == "--drop-after") {
            // The minimum is 1, because 0 already means the connection is never dropped.
            if (!number(o.dropAfter, 1)) return false;
            o.config = true;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    // Checked after every word has been read, so --no-tcp is only rejected when no --serial or
    // --config option appears anywhere.
    if (!o.tcp && !o.serial && !o.config) {
        error = "--no-tcp leaves nothing to serve (add --serial or --config)";
        return false;
    }
    return true;
}
