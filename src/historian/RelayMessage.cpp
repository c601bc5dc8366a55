/*
 * Pure parsers for the relay's MQTT messages. ParseRelayTopic splits a topic under the prefix into
 * a serial and a leaf. TakeStampProperty folds user properties into a Stamp. ParseRelayRecord
 * reads a fixed-position date and time and then whitespace-separated values. ParseRelayComment
 * strips the "##" marker and the line end.
 */
#include "historian/RelayMessage.h"

#include <charconv>

#include "historian/SiteTime.h"

namespace historian {

namespace {

bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

bool TwoDigits(std::string_view text, std::size_t at, int& out) {
    if (at + 2 > text.size()) return false;
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return true;
}

// The Gregorian rule: years divisible by 4 are leap, except centuries not divisible by 400. 2000
// is leap and 2100 is not.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<RelayTopic> ParseRelayTopic(std::string_view topic, std::string_view prefix) {
    if (!prefix.empty()) {
        // With prefix "a/b", "a/b/123/data" gives serial "123", leaf kData. "a/b/" and
        // "a/bx/123/data" are rejected.
        if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
            topic[prefix.size()] != '/')
            return std::nullopt;
        topic.remove_prefix(prefix.size() + 1);
    }
    const std::size_t slash = topic.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    // Everything after the first slash is the leaf, so "123/data/x" fails the leaf comparison.
    const std::string_view leaf = topic.substr(slash + 1);
    RelayTopic out;
    out.serial = std::string(topic.substr(0, slash));
    if (leaf == "header")
        out.leaf = Leaf::kHeader;
    else if (leaf == "data")
        out.leaf = Leaf::kData;
    else if (leaf == "comments")
        out.leaf = Leaf::kComments;
    else
        return std::nullopt;
    return out;
}

bool TakeStampProperty(std::string_view name, std::string_view value, Stamp& stamp) {
    // Names other than job, seq, firmware and fpga are ignored and still succeed.
    std::int64_t* target = name == "job" ? &stamp.job : name == "seq" ? &stamp.seq : nullptr;
    if (!target) {
        if (name == "firmware") stamp.firmware = std::string(value);
        if (name == "fpga") stamp.fpga = std::string(value);
        return true;
    }
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // from_chars accepts a leading '-' but not '+' or spaces. Negative values, trailing
    // characters, empty text and overflow (errc::result_out_of_range) all fail.
    if (ec != std::errc() || p != value.data() + value.size() || v < 0 || value.empty()) return false;
    *target = v;
    return true;
}

bool ParseRelayRecord(std::string_view text, RelayRecord& out, std::string* why) {
    // MM/DD/YY HH:MM:SS, as the relay writes every data line.
    int month, day, year, hour, minute, second;
    if (text.size() < 17 || !TwoDigits(text, 0, month) || text[2] != '/' || !TwoDigits(text, 3, day) ||
        text[5] != '/' || !TwoDigits(text, 6, year) || text[8] != ' ' || !TwoDigits(text, 9, hour) ||
        text[11] != ':' || !TwoDigits(text, 12, minute) || text[14] != ':' || !TwoDigits(text, 15, second))
        return Fail(why, "the data line does not begin with MM/DD/YY HH:MM:SS");
    // The date is checked after the full year is known, so "02/29/24" passes and "02/29/23" fails.
    SiteTime t{2000 + year, month, day, hour, minute, second};
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(t.year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return Fail(why, "the data line's date or time does not exist");
    out.at = ToPgMicros(t);
    out.count = 0;
    const char* p = text.data() + 17;
    const char* const end = text.data() + text.size();
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t')) ++p;
        if (p == end) break;
        // A 33rd value fails here, before anything is written past values.
        if (out.count == kMaxVariables) return Fail(why, "the data line has more than 32 values");
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        // A value must end at whitespace or at the end of the text, so "1.5x" fails instead of
        // reading as 1.5.
        if (ec != std::errc() ||
            (next < end && *next != ' ' && *next != '\r' && *next != '\n' && *next != '\t'))
            return Fail(why, "a value of the data line is not a number");
        out.values[static_cast<std::size_t>(out.count++)] = v;
        p = next;
    }
    return true;
}

std::optional<std::string> ParseRelayComment(std::string_view text) {
    // "##hello\r\n" gives "hello"; text without the leading "##" gives nothing.
    if (text.size() < 2 || text.substr(0, 2) != "##") return std::nullopt;
    text.remove_prefix(2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace historian
