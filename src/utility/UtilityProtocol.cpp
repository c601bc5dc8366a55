/*
 * Stateless helpers for the logger's configuration protocol. They read and write the fields of a
 * raw variable set-up record, build each command string sent to the logger, and check each reply's
 * framing before copying any data out. They also turn a reported file size into a number, check a
 * remote file name before it becomes a local path, and convert bytes to hex and back. The only
 * shared state is the firmware pattern, compiled once.
 */
#include "utility/UtilityProtocol.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <regex>

#include "platform/Numbers.h"

namespace utility {

// Stops at the first zero byte or after 16 bytes, so a name filling all 16 bytes needs no
// terminator.
std::string VariableSetupRecord::Name() const {
    std::size_t n = 0;
    while (n < 16 && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

// Longer names are cut to 16 bytes and shorter ones are zero-padded; a 16-byte name is then read
// back whole because Name stops at 16.
void VariableSetupRecord::SetName(std::string_view name) {
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
}

// Assembles the four bytes low byte first, so the result does not depend on the host's byte order;
// offset plus 4 must stay inside the record.
float VariableSetupRecord::FloatAt(std::size_t offset) const {
    const std::uint32_t u = static_cast<std::uint32_t>(bytes[offset]) |
                            static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return std::bit_cast<float>(u);
}

// Mirror of FloatAt: stores the float's bits low byte first.
void VariableSetupRecord::SetFloatAt(std::size_t offset, float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

bool GreetingHasPrompt(std::string_view line) {
    return line.find(kControllerPrompt) != std::string_view::npos;
}

// tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; the command has no CR LF.
std::string FormatClockCommand(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "6%02d.%02d.%04d.%02d.%02d.%02d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Every index is followed by a space, the last one too: {3, 7} gives "GY 3 7 \r\n".
std::string FormatZeroAllCommand(const std::vector<int>& indices) {
    std::string s = "GY ";
    for (int i : indices) s += std::to_string(i) + " ";
    return s + "\r\n";
}

// ('Z', 12) gives "GZ 12\r\n".
std::string FormatIndexCommand(char letter, int index) {
    return std::string("G") + letter + " " + std::to_string(index) + "\r\n";
}

std::string FormatSetValueCommand(int index, double value) {
    return "GS " + std::to_string(index) + " " + platform::FormatFixed(value, 4) + "\r\n";
}

// CR and LF become spaces so the comment stays a single command line; the text is cut so the
// command plus CR LF is at most kMaxCommandLength.
std::string FormatCommentCommand(std::string_view text) {
    std::string s = "GC ";
    for (char c : text) s += (c == '\r' || c == '\n') ? ' ' : c;
    if (s.size() > kMaxCommandLength - 2) s.resize(kMaxCommandLength - 2);
    return s + "\r\n";
}

// Binary command without CR LF; only the index's low byte is sent, so 256 goes out as 0.
std::string FormatReadSetupCommand(int index) {
    return std::string("8") + static_cast<char>(index & 0xff);
}

std::string FormatWriteCommand(char command, int index, const VariableSetupRecord& record) {
    std::string s;
    s += command;
    s += static_cast<char>(index & 0xff);
    s.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    return s;
}

bool HasDone(std::string_view reply) {
    return reply.find(kDoneMarker) != std::string_view::npos;
}

// Searches anywhere in the line: "Firmware Ver 2.15b" gives 2, 15 and 'b'; letter is 0 without a
// suffix.
bool ParseFirmwareLine(std::string_view line, FirmwareVersion& out) {
    static const std::regex kVersion(R"(Firmware\s+Ver\s+(\d+)\.(\d+)([a-zA-Z])?)", std::regex::ECMAScript);
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(line.begin(), line.end(), m, kVersion)) return false;
    out.major = platform::LeadingInt(std::string_view(&*m[1].first, static_cast<std::size_t>(m[1].length())));
    out.minor = platform::LeadingInt(std::string_view(&*m[2].first, static_cast<std::size_t>(m[2].length())));
    out.letter = m[3].matched ? *m[3].first : 0;
    return true;
}

namespace {

const char* const kNoEndText = "Protocol error! End of command was not found";

}  // namespace

// An empty result means success; out is written only after the length, the '8', the echoed index
// byte and the exact Done tail have all matched.
std::string CheckReadSetupReply(std::string_view head, std::string_view tail, int index,
                                VariableSetupRecord& out) {
    if (head.size() != 2 + kSetupSize || head[0] != '8' ||
        static_cast<std::uint8_t>(head[1]) != static_cast<std::uint8_t>(index))
        return "Header did not have the correct index set";
    if (tail != kDoneLine) return kNoEndText;
    std::memcpy(out.bytes.data(), head.data() + 2, kSetupSize);
    return {};
}

// The records start after two header bytes and are kShortSetupSize bytes apart; each record's
// bytes past that length stay zero.
std::string CheckReadAllReply(std::string_view reply, std::string_view tail,
                              std::vector<VariableSetupRecord>& out) {
    if (tail != kDoneLine) return kNoEndText;
    if (reply.size() != kReadAllReplySize || reply[0] != 'O')
        return "Protocol error! Command response 'O' not found as first character";
    out.assign(kSetupCount, VariableSetupRecord{});
    for (int i = 0; i < kSetupCount; ++i)
        std::memcpy(out[i].bytes.data(), reply.data() + 2 + i * kShortSetupSize, kShortSetupSize);
    return {};
}

// The text before Done must begin with "Variable written" followed by a number equal to index;
// without a number, used stays 0 and the check fails.
bool CheckWriteReply(std::string_view reply, int index) {
    const std::size_t end = reply.find(kDoneMarker);
    if (end == std::string_view::npos) return false;
    const std::string_view head = reply.substr(0, end);
    constexpr std::string_view kWritten = "Variable written";
    if (head.substr(0, kWritten.size()) != kWritten) return false;
    std::size_t used = 0;
    const int number = platform::LeadingInt(head.substr(kWritten.size()), &used);
    return used > 0 && number == index;
}

long long ParseFileSize(std::string_view text) {
    std::size_t used = 0;
    const double v = platform::LeadingDouble(text, &used);
    // The negated test also rejects NaN; the upper bound keeps the cast in range.
    if (used == 0 || !(v > 0) || v > 9.0e15) return kUnknownFileSize;
    const long long size = static_cast<long long>(v);
    // A fraction such as 0.5 truncates to 0 and also counts as unknown.
    return size > 0 ? size : kUnknownFileSize;
}

// Refuses separators, control bytes, DEL, "." and "..", so the name cannot leave the target
// folder.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// Adds a slash only when the folder lacks one; an empty folder gives the bare name.
std::string LocalFilePath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ToHex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        s += kDigits[u >> 4];
        s += kDigits[u & 15];
    }
    return s;
}

// Odd lengths fail at once; on a bad digit out holds the bytes decoded so far.
bool FromHex(std::string_view hex, std::string& out) {
    if (hex.size() % 2) return false;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace utility
