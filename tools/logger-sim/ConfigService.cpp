/*
 * Runs a loopback TCP server that imitates a logger's configuration port. Open binds the listener,
 * and Run accepts connections until the stop descriptor becomes readable, giving each one to Serve
 * on a session thread. Serve wraps the socket in a Connection, which buffers raw bytes and uses
 * the first letter to decide where a command ends. It then logs each command, can delay or drop
 * the connection, and sends whatever Answer returns. G commands go through AnswerG and
 * ApplyToValues into the shared zeroing queue, and all connections share the set-up table under
 * tableMutex_.
 */
#include "ConfigService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A connection that says nothing for this long is closed.
constexpr int kIdleMs = 60000;

// Stores the float's bit pattern least significant byte first at offset to offset + 3, so offset
// 24 fills bytes 24 to 27 of the record; there is no bounds check, so offset must be at most
// kRecordSize - 4.
void PutFloat(ConfigServer::Record& r, std::size_t offset, float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) r[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

}  // namespace

// Reads one connection's byte stream, which has no framing of its own: the command letter tells
// how much follows.
class ConfigServer::Connection {
public:
    Connection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

    // Waits for more bytes (at most ms; -1 the idle limit); false on stop, close or silence.
    bool More(int ms = -1) {
        // Watching the stop descriptor alongside the socket lets a stop end any wait at once
        // rather than after the idle limit.
        pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        int r;
        do {
            r = ::poll(p, 2, ms < 0 ? kIdleMs : ms);
        } while (r < 0 && errno == EINTR);
        // A zero result is a time-out; an event on the stop descriptor wins even if data is also
        // waiting.
        if (r <= 0 || p[0].revents) return false;
        char buf[4096];
        // One call appends whatever a single recv yields, up to 4096 bytes, so one command may
        // take several calls and one call may bring several commands.
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // Zero is an orderly close by the peer, negative an error; both end the connection.
        if (n <= 0) return false;
        in.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // Bytes beyond n stay buffered in in for the next command.
    bool Need(std::size_t n) {
        while (in.size() < n)
            if (!More()) return false;
        return true;
    }
    // Returns true both when the marker appears and when max bytes are buffered without it, so
    // callers must handle a missing marker themselves.
    bool NeedUntil(const std::string& marker, std::size_t max) {
        while (in.find(marker) == std::string::npos && in.size() < max)
            if (!More()) return false;
        return true;
    }
    // Everything that arrives until the line has been quiet for ms.
    void Quiet(int ms) {
        // Ends on the first wait of ms with no data, and also on close or stop; the caller uses
        // whatever in holds either way.
        while (More(ms)) {
        }
    }
    std::string Take(std::size_t n) {
        n = std::min(n, in.size());
        std::string s = in.substr(0, n);
        in.erase(0, n);
        return s;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    bool Send(const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The socket was accepted nonblocking, so a full send buffer gives EAGAIN; it waits up
            // to 5 s for room and gives up on a time-out or a stop.
            if (n < 0 && errno == EAGAIN) {
                pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLOUT, 0}};
                if (::poll(p, 2, 5000) <= 0 || p[0].revents) return false;
                continue;
            }
            return false;
        }
        return true;
    }
    // True only if the whole pause passed without the stop descriptor becoming readable.
    bool Sleep(int ms) {
        pollfd p{stopFd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    // Bytes received but not yet taken; Serve and RelayLogin read the first letter and search for
    // markers here directly.
    std::string in;

private:
    int fd_;
    int stopFd_;
};

ConfigServer::ConfigServer(const SimOptions& options, int stopFd, CommandLog& log, ZeroCommands& zero)
    : options_(options), stopFd_(stopFd), log_(log), zero_(zero), table_(InitialTable()) {}

// Session threads run Serve on this object, so they are joined before any member goes away.
ConfigServer::~ConfigServer() {
    sessions_.JoinAll();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::array<ConfigServer::Record, ConfigServer::kRecords> ConfigServer::InitialTable() {
    static const char* const kNames[] = {"Pressure",    "Rate",   "Volume",  "Total Vol", "Density",
                                         "Temperature", "Depth",  "Speed",   "Tension",   "Pump Press",
                                         "Shutdown",    "Weight", "Annulus", "CO2 Rate"};
    std::array<Record, kRecords> t{};
    for (int i = 0; i < kRecords; ++i) {
        Record& r = t[i];
        // Slots past the fourteen names get "Blank"; the name is copied without a terminator, and
        // the bytes after it up to offset 16 stay zero from value-initialisation.
        const char* name = i < static_cast<int>(std::size(kNames)) ? kNames[i] : "Blank";
        std::memcpy(r.data(), name, std::strlen(name));
        // Bytes the client does not interpret: distinct values, so a client that changes them
        // is caught.
        r[16] = static_cast<std::uint8_t>(0xA0 + i % 16);
        // Slot 3 gets 0xA3 at byte 16 and 3 at byte 17. Slot 19 also gets 0xA3, because byte 16
        // cycles every 16 slots, while byte 17 is always the slot number.
        r[17] = static_cast<std::uint8_t>(i);
        // Byte 18 is 1 for named slots and 0 for blanks; slots 10 and 11 are overwritten just
        // below.
        r[18] = i < static_cast<int>(std::size(kNames)) ? 1 : 0;
        r[19] = 0x5A;
        // Bytes 28 to 35 hold 0xC0 to 0xC7; the O listing sends only the first 28 bytes, so these
        // appear only in 8 replies.
        for (int k = 28; k < 36; ++k) r[k] = static_cast<std::uint8_t>(0xC0 + k - 28);
    }
    t[10][18] = 14;  // relay output: the shutdown pressure
    PutFloat(t[10], 24, 5000.0f);
    t[11][18] = 23;  // "N- Limit Range"
    PutFloat(t[11], 20, 20000.0f);
    PutFloat(t[11], 24, 2500.0f);
    return t;
}

int ConfigServer::Open(std::string& error) {
    // On any later failure listenFd_ stays set, and the destructor closes it.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    a.sin_port = htons(static_cast<std::uint16_t>(options_.configPort));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd_, 16) < 0) {
        error = "bind 127.0.0.1:" + std::to_string(options_.configPort) + ": " + std::strerror(errno);
        return -1;
    }
    // Reading the bound address back gives the real port when configPort is 0 and the system chose
    // one.
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void ConfigServer::Run() {
    int number = 0;
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // Waits with no time-out; a failed accept is skipped, so one bad connection does not end
        // the server.
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || fds[0].revents) break;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // Connection numbers start at 1 and rise per accepted connection; Serve passes them to the
        // command log.
        const int n = ++number;
        sessions_.Start(fd, [this, n](int client) { Serve(client, n); });
    }
    sessions_.JoinAll();
}

bool ConfigServer::RelayLogin(Connection& c) const {
    if (!c.NeedUntil("\n", 1024)) return false;
    const std::size_t nl = c.in.find('\n');
    // If no newline arrived within 1024 bytes, the whole buffer is taken as the line.
    std::string line = c.Take(nl == std::string::npos ? c.in.size() : nl + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // "box:<company id>/<box name>,password:<password>"
    const std::size_t p = line.find(",password:");
    // Only the prefix "box:" and the exact text after ",password:" are checked; p + 10 skips the
    // ten characters of ",password:", and the box part is not examined.
    const bool ok =
        line.rfind("box:", 0) == 0 && p != std::string::npos && line.substr(p + 10) == options_.relayPassword;
    // The reply goes out on success and failure alike; its send result is ignored.
    c.Send(ok ? "ok\r\n" : "err401 wrong password\r\n");
    return ok;
}

void ConfigServer::Serve(int fd, int number) {
    Connection c(fd, stopFd_);
    // Through the cloud relay the relay's login comes first.
    if (options_.relay && !RelayLogin(c)) return;
    const std::string greeting = options_.newerController
                                     ? "Stravik-QZC: " + options_.serialNumber + " ready\r\n"
                                     : "Stravik " + options_.serialNumber + " configuration service\r\n";
    if (!c.Send(greeting)) return;
    // count covers every command, for dropAfter; gCount covers only accepted G commands, for
    // noDoneAfter. The transfer state is local, so each connection has its own.
    long long count = 0, gCount = 0;
    std::string transfer;  // the file being sent, and how far
    std::size_t offset = 0;
    for (;;) {
        // Waits only when the buffer is empty, so commands left over from an earlier read are
        // parsed first.
        if (c.in.empty() && !c.More()) return;
        std::string command;
        switch (c.in[0]) {
            case 'h':
                // h lines are capped at 64 bytes; without CRLF by then, everything buffered
                // becomes the command, and Answer rejects anything but exactly "help\r\n".
                if (!c.NeedUntil("\r\n", 64)) return;
                command =
                    c.Take(c.in.find("\r\n") == std::string::npos ? c.in.size() : c.in.find("\r\n") + 2);
                break;
            case 'G':
                if (!c.NeedUntil("\r\n", 1024)) return;
                command =
                    c.Take(c.in.find("\r\n") == std::string::npos ? c.in.size() : c.in.find("\r\n") + 2);
                break;
            case '8':
                // Letter plus one index byte.
                if (!c.Need(2)) return;
                command = c.Take(2);
                break;
            case '7':
            case 'L':
                // Letter, index byte and a whole 36-byte record: 38 bytes.
                if (!c.Need(2 + kRecordSize)) return;
                command = c.Take(2 + kRecordSize);
                break;
            case '6':
                // Letter plus "dd.mm.yyyy.hh.mm.ss", which is 19 characters.
                if (!c.Need(20)) return;
                command = c.Take(20);
                break;
            case '3':
                // "3 name" has no end marker: the name is whatever arrives before a pause.
                c.Quiet(100);
                command = c.Take(c.in.size());
                break;
            default:
                // Every other letter, such as 9, 0, K and O, is a single byte.
                command = c.Take(1);
                break;
        }
        // Logged before any drop or delay, so a command that gets no answer still appears in the
        // log.
        log_.Command(number, command);
        // With dropAfter 3, the third command is logged and the connection closes without
        // answering it.
        if (options_.dropAfter > 0 && ++count >= options_.dropAfter) return;
        if (options_.replyDelayMs > 0 && !c.Sleep(options_.replyDelayMs)) return;
        const std::string reply = Answer(command, number, gCount, transfer, offset);
        // An empty reply sends nothing, which K and the end of a transfer rely on.
        if (!reply.empty() && !c.Send(reply)) return;
    }
}

std::string ConfigServer::Answer(const std::string& command, int, long long& gCount, std::string& transfer,
                                 std::size_t& offset) {
    const char letter = command[0];
    // The second byte read as unsigned, 0..255, or 0 for a one-byte command.
    const auto index = command.size() > 1 ? static_cast<std::uint8_t>(command[1]) : 0;
    // With wrongIndex set, a request for slot 5 is answered as 6; the table slot read or written
    // is still the one requested.
    const char replyIndex = static_cast<char>(options_.wrongIndex ? index + 1 : index);
    switch (letter) {
        case 'h':
            if (command != "help\r\n") break;
            return "# Stravik configuration service\r\n"
                   "# 3 NAME get file, 6 set clock, 7/8/L/O variable set-up, 9 list files, K erase\r\n"
                   "Stravik Data Logger " +
                   options_.serialNumber +
                   "\r\n"
                   "# G commands: GZ zero, GU undo, GS set value, GC comment, GA alarm\r\n"
                   "Firmware Ver " +
                   options_.firmware + "\r\n# end of help\r\nDone\r\n";
        case 'G':
            return AnswerG(command, gCount);
        case '9':
            return Listing() + "Done\r\n";
        case '3':
            // The name is everything after the letter and one separator byte, taken as is with no
            // trimming.
            return StartTransfer(command.size() > 2 ? command.substr(2) : std::string(), transfer, offset);
        case '0': {
            // One chunk per request; nothing once the file has gone (the client's time-out ends it).
            if (offset >= transfer.size()) return {};
            // A 2500-byte file goes out as 1024, 1024 and 452 bytes on three 0 requests; a fourth
            // gets no reply.
            const std::size_t n = std::min<std::size_t>(1024, transfer.size() - offset);
            const std::string chunk = transfer.substr(offset, n);
            offset += n;
            return chunk;
        }
        case '6': {
            int d, mo, y, h, mi, s;
            char tail;
            // sscanf returns 7 when tail is filled, so any trailing character fails the != 6 test;
            // a second of 60 is allowed.
            if (std::sscanf(command.c_str() + 1, "%2d.%2d.%4d.%2d.%2d.%2d%c", &d, &mo, &y, &h, &mi, &s,
                            &tail) != 6 ||
                d < 1 || d > 31 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 60)
                return "Invalid date and time\r\n";
            // The parsed time is only echoed back; no state changes here.
            char text[96];
            std::snprintf(text, sizeof text, "Clock set to %02d/%02d/%04d %02d:%02d:%02d\r\nDone\r\n", d, mo,
                          y, h, mi, s);
            return text;
        }
        case 'K':
            // Removes the folder's files and sends no reply.
            EraseFiles();
            return {};
        case '8': {
            // Valid slots are 0 to 99.
            if (index >= kRecords) return "Invalid variable index\r\n";
            std::lock_guard lock(tableMutex_);
            std::string r = "8";
            r += replyIndex;
            // The reply is the letter, the possibly shifted index byte, the 36 raw record bytes,
            // then Done.
            r.append(reinterpret_cast<const char*>(table_[index].data()), kRecordSize);
            return r + "Done\r\n";
        }
        case '7':
        case 'L': {
            if (index >= kRecords) return "Invalid variable index\r\n";
            {
                std::lock_guard lock(tableMutex_);
                // Copies the 36 bytes after the letter and index; Serve has already made sure the
                // command is 38 bytes long.
                std::memcpy(table_[index].data(), command.data() + 2, kRecordSize);
            }
            // The index is written as a decimal number, for example "Variable written 7".
            return "Variable written " + std::to_string(static_cast<std::uint8_t>(replyIndex)) +
                   "\r\nDone\r\n";
        }
        case 'O': {
            std::string r = "O";
            // The record count goes out as a single byte (100), followed by the first 28 bytes of
            // each record.
            r += static_cast<char>(kRecords);
            std::lock_guard lock(tableMutex_);
            for (const auto& rec : table_) r.append(reinterpret_cast<const char*>(rec.data()), 28);
            return r + "Done\r\n";
        }
        default:
            break;
    }
    return "Unknown command\r\n";
}

std::string ConfigServer::AnswerG(const std::string& command, long long& gCount) {
    // Drops the last two bytes, which NeedUntil normally leaves as CRLF; the arguments start after
    // the two letters "G" and kind.
    const std::string line = command.substr(0, command.size() >= 2 ? command.size() - 2 : 0);
    const char kind = command.size() > 1 ? command[1] : 0;
    std::istringstream args(line.size() > 2 ? line.substr(2) : std::string());
    bool ok = false;
    int index;
    double value;
    switch (kind) {
        case 'Y':  // several indices, newer loggers only
            // Y needs at least one index; the loop below consumes the rest of the list.
            ok = options_.newerController && static_cast<bool>(args >> index);
            while (ok && args >> index) {
            }
            break;
        case 'Z':
        case 'U':
        case 'A':
            ok = static_cast<bool>(args >> index);
            break;
        case 'S':
            ok = static_cast<bool>(args >> index >> value);
            break;
        case 'C':
            // C needs only a line longer than three characters, such as "GC x"; the comment text
            // is not parsed.
            ok = line.size() > 3;
            break;
        default:
            break;
    }
    if (!ok) return "Unknown command\r\n";
    // A and C commands pass validation and are counted, but ApplyToValues posts nothing for them.
    ApplyToValues(kind, line.substr(2));
    ++gCount;
    // With noDoneAfter 2, the first two accepted G commands end with Done and later ones only echo
    // the line; a negative setting always keeps Done.
    if (options_.noDoneAfter >= 0 && gCount > options_.noDoneAfter) return line + "\r\n";
    return line + "\r\nDone\r\n";
}

void ConfigServer::ApplyToValues(char kind, const std::string& arguments) {
    // Parses the arguments again and posts to the queue the live streams read; indices are logger
    // variable numbers and are not range-checked here.
    std::istringstream args(arguments);
    int index;
    double value;
    switch (kind) {
        case 'Y':  // every index of the list
            while (args >> index) zero_.Post(index, ZeroCommands::Kind::Zero);
            break;
        case 'Z':
            if (args >> index) zero_.Post(index, ZeroCommands::Kind::Zero);
            break;
        case 'U':
            if (args >> index) zero_.Post(index, ZeroCommands::Kind::Undo);
            break;
        case 'S':
            if (args >> index >> value) zero_.Post(index, ZeroCommands::Kind::Set, value);
            break;
        default:
            break;
    }
}

std::string ConfigServer::Listing() const {
    std::string out;
    if (options_.filesDir.empty()) return out;
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    // Scan errors go to ec and give a shorter or empty listing instead of an exception.
    for (const auto& e : fs::directory_iterator(options_.filesDir, ec))
        if (e.is_regular_file(ec)) files.emplace_back(e.path().filename().string(), e.file_size(ec));
    // Pairs sort by name, then by size.
    std::sort(files.begin(), files.end());
    for (const auto& [name, size] : files) out += name + " " + std::to_string(size) + " bytes\r\n";
    return out;
}

std::string ConfigServer::StartTransfer(const std::string& name, std::string& transfer,
                                        std::size_t& offset) const {
    // Any earlier transfer on this connection is dropped before the new one is checked.
    transfer.clear();
    offset = 0;
    // Only plain names inside the folder are served.
    if (options_.filesDir.empty() || name.empty() || name.find('/') != std::string::npos || name == "." ||
        name == "..")
        return "0";
    std::ifstream in(fs::path(options_.filesDir) / name, std::ios::binary);
    if (!in) return "0";
    // Reads the whole file into memory; the reply is its size in decimal, and 0 commands then send
    // it in chunks.
    transfer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return std::to_string(transfer.size());
}

void ConfigServer::EraseFiles() const {
    if (options_.filesDir.empty()) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(options_.filesDir, ec))
        if (e.is_regular_file(ec)) fs::remove(e.path(), ec);
}
