/*
 * Writes one JSON object per line for each configuration command or live line that the logger
 * simulator receives, to a file opened for append or to standard output. Open must succeed before
 * logging; until then out_ is null, and Command and LiveLine do nothing. Write holds the mutex
 * through the fwrite and the flush, so lines from different connection threads never interleave,
 * and each line is flushed at once.
 */
#include "CommandLog.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// Tab, CR and LF count as printable; other control bytes and every byte from 0x7f up, including
// every UTF-8 byte beyond ASCII, do not.
bool Printable(const std::string& s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\r' && c != '\n' && c != '\t') || u >= 0x7f) return false;
    }
    return true;
}

// Two lowercase hex digits per byte: "A\n" becomes "410a", so binary commands stay readable in the
// log.
std::string Hex(const std::string& s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        h += kDigits[u >> 4];
        h += kDigits[u & 15];
    }
    return h;
}

}  // namespace

CommandLog::~CommandLog() {
    // Only a file that Open itself opened is closed; standard output is left alone.
    if (own_ && out_) std::fclose(out_);
}

bool CommandLog::Open(const std::string& path, std::string& error) {
    if (path.empty()) {
        out_ = stdout;
        return true;
    }
    out_ = std::fopen(path.c_str(), "a");
    if (!out_) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    own_ = true;
    return true;
}

void CommandLog::Command(int connection, const std::string& command) {
    if (!out_ || command.empty()) return;
    nlohmann::json j;
    j["service"] = "config";
    j["connection"] = connection;
    // The command name is the first character, or the first two for a longer 'G' command ("G5..."
    // gives "G5"), or "help" for anything starting with help.
    std::string name = command.substr(0, 1);
    if (command[0] == 'G' && command.size() > 1) name = command.substr(0, 2);
    if (command.rfind("help", 0) == 0) name = "help";
    j["command"] = name;
    j["hex"] = Hex(command);
    // text appears only for printable commands, while hex is always present.
    if (Printable(command)) j["text"] = command;
    Write(j.dump() + "\n");
}

void CommandLog::LiveLine(int connection, const std::string& line) {
    if (!out_) return;
    nlohmann::json j;
    j["service"] = "live";
    j["connection"] = connection;
    // Only the text: the live link carries lines, not the configuration service's commands.
    j["line"] = Printable(line) ? line : std::string();
    j["hex"] = Hex(line);
    Write(j.dump() + "\n");
}

void CommandLog::Write(const std::string& jsonLine) {
    std::lock_guard lock(mutex_);
    std::fwrite(jsonLine.data(), 1, jsonLine.size(), out_);
    std::fflush(out_);
}
