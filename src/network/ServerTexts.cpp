/*
 * Builds the text the data server sends its viewers (header block, timestamped records, comments
 * and comment replies) and parses a viewer's comment line and a bind endpoint. Each function works
 * only on its arguments.
 */
#include "network/ServerTexts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/Numbers.h"

namespace network {

std::string FormatServerHeader(const JobHeader& header, bool secondary, std::string_view version) {
    // Clamping bounds each per-column loop whatever varCount holds. Each list item is followed by
    // a space, and the last line is "#" followed directly by the names.
    const int count = std::clamp(header.varCount, 0, kMaxVariables);
    std::string out = secondary ? "#  Tidemark Secondary Job Data\r\n" : "#  Tidemark Job Data\r\n";
    out += "# SerialNumber " + header.serialNumber.str() + "\r\n";
    out += "# Helmscope version: " + std::string(version) + "\r\n";
    // The logger's own word for every job type it knows, so that a viewer reads the type back.
    out += "# JobType " + std::string(JobTypeLoggerWord(header.jobType)) + "\r\n";
    out += "# DialVariable " + header.dialName.str() + " Min " + platform::FormatFixed(header.dialMin, 2) +
           " Max " + platform::FormatFixed(header.dialMax, 2) + "\r\n";
    out += "# PalisorData ";
    for (int i = 0; i < count; ++i)
        out += std::to_string(header.palisorData[static_cast<std::size_t>(i)]) + " ";
    out += "\r\n# VariableList ";
    for (int i = 0; i < count; ++i)
        out += std::to_string(header.variableList[static_cast<std::size_t>(i)]) + " ";
    out += "\r\n# UnitList ";
    for (int i = 0; i < count; ++i) out += header.units[static_cast<std::size_t>(i)].str() + " ";
    out += "\r\n#";
    for (int i = 0; i < count; ++i) out += header.names[static_cast<std::size_t>(i)].str() + " ";
    out += "\r\n";
    return out;
}

std::string FormatServerRecord(const Data& record) {
    char stamp[64];
    const BrokenDownTime& t = record.tm;
    // The fields follow struct tm: months count from 0 and years from 1900. The double modulo
    // keeps the year two non-negative digits, so 124 prints 24 and 99 prints 99, and each % 100
    // keeps the stamp within its buffer.
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d ", (t.mon + 1) % 100, t.mday % 100,
                  ((t.year - 100) % 100 + 100) % 100, t.hour % 100, t.min % 100, t.sec % 100);
    std::string out = stamp;
    const int count = std::clamp(record.count, 0, kMaxVariables);
    // The same digits as platform::FormatFixed(v, 4), written in place: every record of a
    // replay passes here, and a string per value cost more than the rest of the record's work.
    char value[400];  // the largest double has 309 integer digits
    for (int i = 0; i < count; ++i) {
        // One byte is held back so the space written at r.ptr always fits; 3.14159 becomes "3.1416
        // ".
        const auto r = std::to_chars(value, value + sizeof value - 1,
                                     record.values[static_cast<std::size_t>(i)], std::chars_format::fixed, 4);
        *r.ptr = ' ';
        out.append(value, r.ptr + 1);
    }
    out += "\r\n";
    return out;
}

std::string FormatServerComment(std::string_view text) {
    return "##" + std::string(text) + "\r\n";
}

std::string FormatCommentReply(bool ok, std::string_view text) {
    std::string out = ok ? "## DCC OK_QK " : "## DCC ERROR ";
    // Dropping CR and turning LF into '.' keeps the reply on one line: "ok\r\ndone" gives "## DCC
    // OK_QK ok.done".
    for (char c : text) {
        if (c == '\r') continue;
        out.push_back(c == '\n' ? '.' : c);
    }
    return out + "\r\n";
}

std::optional<std::string> CommentOfViewerLine(std::string_view line) {
    if (line.size() < 3 || line.substr(0, 2) != "##") return std::nullopt;
    // The character after "##" is skipped and one trailing CR is removed, so "## hi\r" yields "hi"
    // and "##x" yields an empty comment.
    std::string_view text = line.substr(3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > 511) text = text.substr(0, 511);
    return std::string(text);
}

std::optional<BindEndpoint> ParseBindEndpoint(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    // The last colon splits host from port, and an empty host is refused. "ALL:5000" gives ALL and
    // 5000, while "ALL:" or "ALL:5x" gives nothing.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::size_t used = 0;
    const std::string_view port = text.substr(colon + 1);
    const long long value = platform::LeadingInt(port, &used);
    if (used == 0 || used != port.size() || value < 0 || value > 65535) return std::nullopt;
    return BindEndpoint{std::string(text.substr(0, colon)), static_cast<int>(value)};
}

}  // namespace network
