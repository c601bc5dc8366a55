#include "document/CommentTime.h"

#include <algorithm>

#include "link/LoggerProtocol.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One group sequence ("12/31/24 " or "10:11:12,"): up to three groups of one or two digits, the
// first two followed by the separator. The position just after the sequence, or nothing when the
// text holds no such sequence at pos.
std::optional<std::size_t> ScanGroups(std::string_view s, std::size_t pos, char separator) {
    for (int group = 0; group < 3; ++group) {
        const bool have = pos < s.size() && IsDigit(s[pos]);
        if (have) {
            ++pos;
            if (pos < s.size() && IsDigit(s[pos])) ++pos;
        }
        if (group < 2) {
            if (!have || pos >= s.size() || s[pos] != separator) return std::nullopt;
            ++pos;
            continue;
        }
        if (pos >= s.size()) return pos;  // the text ends with the sequence
        // A blank, tab or comma ends it just after; any other character (the separator too, or
        // the character in the place of a missing group) is skipped and the scan ends one
        // character further on.
        const char c = s[pos];
        if (have && (c == ' ' || c == '\t' || c == ',')) return pos + 1;
        return std::min(pos + 2, s.size());
    }
    return pos;
}

// The decimal integer at the start of field (sign and leading blanks as atoi takes them).
int FieldValue(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    long long v = 0;
    while (i < field.size() && IsDigit(field[i]) && v < 100000000) v = v * 10 + (field[i++] - '0');
    return static_cast<int>(negative ? -v : v);
}

// The text from pos up to the first of the stop characters (or the end); pos moves past the stop.
std::string_view Field(std::string_view s, std::size_t& pos, std::string_view stops,
                       char* stoppedAt = nullptr) {
    const std::size_t start = std::min(pos, s.size());
    std::size_t end = s.find_first_of(stops, start);
    if (end == std::string_view::npos) end = s.size();
    if (stoppedAt) *stoppedAt = end < s.size() ? s[end] : '\0';
    pos = end < s.size() ? end + 1 : end;
    return s.substr(start, end - start);
}

}  // namespace

std::optional<CommentTime> ParseCommentTime(std::string_view text, bool csvMode) {
    const auto dateEnd = ScanGroups(text, 0, '/');
    if (!dateEnd) return std::nullopt;
    const auto timeEnd = ScanGroups(text, *dateEnd, ':');
    if (!timeEnd) return std::nullopt;

    // A data file's comment is stamped as the view writes it, with a blank between date and time;
    // in CSV mode the comma of the data lines' form ends the year as well, whichever comes first.
    const std::string_view yearStop = csvMode ? " ," : " ";
    std::size_t pos = 0;
    CommentTime out;
    out.tm.mon = FieldValue(Field(text, pos, "/")) - 1;
    out.tm.mday = FieldValue(Field(text, pos, "/"));
    int year = FieldValue(Field(text, pos, yearStop));
    out.tm.hour = FieldValue(Field(text, pos, ":"));
    out.tm.min = FieldValue(Field(text, pos, ":"));
    char stop = 0;
    out.tm.sec = FieldValue(Field(text, pos, " ,.", &stop));
    if (stop == '.') out.fraction = FieldValue(Field(text, pos, yearStop));

    if (year > 1900)
        year -= 1900;
    else if (year < 70)
        year += 100;
    out.tm.year = year;
    out.tm.isdst = -1;
    out.time = LocalCalendarTime(out.tm);
    out.text = std::string(text.substr(std::min(*timeEnd, text.size())));
    return out;
}
