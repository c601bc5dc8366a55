/*
 * Turns a logger's data lines of the form "date time values…" into Data records, and builds and
 * reads the login and refusal texts of relay and viewer connections. Parse splits tokens at
 * blanks, tabs and commas and reads the date and time field by field. It then fills up to
 * kMaxVariables values and clears the rest. ToCalendar converts the local calendar time to
 * seconds, keeping one evenly running hour in cache_ so that later lines of that hour skip mktime.
 * FirmwareTooOld compares a version text against the kMinFirmware constants.
 */
#include "link/LoggerProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "jobdata/PlainDecimalReader.h"
#include "platform/Numbers.h"

namespace {

// A run of separators counts as one, so empty fields between commas vanish.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// Reads an unsigned decimal at p (as the C library's atoi would, after optional blanks and a
// sign); p moves past it.
int ReadInt(const char*& p, const char* end) {
    // The usual field, a few digits and its separator, is read here; blanks, a sign or nine
    // digits and more (which may need clamping) go to the general reader.
    int digits = 0;
    const char* q = p;
    // At most nine digits are gathered, so digits * 10 stays within int; a tenth digit fails the
    // next test and goes to the general reader.
    while (q != end && q - p < 9 && static_cast<unsigned>(*q - '0') < 10u)
        digits = digits * 10 + (*q++ - '0');
    // The fast path needs at least one digit followed by a non-digit or the end: "12/" gives 12
    // and leaves p at '/'.
    if (q != p && (q == end || static_cast<unsigned>(*q - '0') >= 10u)) {
        p = q;
        return digits;
    }
    std::size_t used = 0;
    // Blanks, signs, long numbers or no digits at all are left to LeadingInt, and p moves by the
    // count it reports.
    const int v = platform::LeadingInt(std::string_view(p, static_cast<std::size_t>(end - p)), &used);
    p += used;
    return v;
}

// Each field is taken only when its separator follows the previous one, as "%d/%d/%d" reads.
void ParseDate(std::string_view tok, int& month, int& day, int& year) {
    const char* p = tok.data();
    const char* end = p + tok.size();
    // "3/14" sets month 3 and day 14 and leaves year at the caller's value.
    month = ReadInt(p, end);
    if (p < end && *p == '/') {
        ++p;
        day = ReadInt(p, end);
        if (p < end && *p == '/') {
            ++p;
            year = ReadInt(p, end);
        }
    }
}

// The fraction is the integer after the point, not scaled: "12:05:30.250" gives 250 and "30.5"
// gives 5.
void ParseTime(std::string_view tok, int& hour, int& minute, int& second, std::int32_t& fraction) {
    const char* p = tok.data();
    const char* end = p + tok.size();
    hour = ReadInt(p, end);
    if (p < end && *p == ':') {
        ++p;
        minute = ReadInt(p, end);
        if (p < end && *p == ':') {
            ++p;
            second = ReadInt(p, end);
            if (p < end && *p == '.') {
                ++p;
                fraction = ReadInt(p, end);
            }
        }
    }
}

// Copies the weekday, day of year and daylight flag as well, which mktime and localtime_r fill in.
void FromTm(const std::tm& t, BrokenDownTime& b) {
    b.sec = t.tm_sec;
    b.min = t.tm_min;
    b.hour = t.tm_hour;
    b.mday = t.tm_mday;
    b.mon = t.tm_mon;
    b.year = t.tm_year;
    b.wday = t.tm_wday;
    b.yday = t.tm_yday;
    b.isdst = t.tm_isdst;
}

}  // namespace

std::int64_t LocalCalendarTime(BrokenDownTime& b) {
    std::tm t{};
    t.tm_sec = b.sec;
    t.tm_min = b.min;
    t.tm_hour = b.hour;
    t.tm_mday = b.mday;
    t.tm_mon = b.mon;
    t.tm_year = b.year;
    // -1 lets mktime decide whether daylight saving applies. The normalised fields are copied back
    // into b, so minute 75 comes back as minute 15 of the next hour.
    t.tm_isdst = -1;
    const std::time_t v = std::mktime(&t);
    FromTm(t, b);
    return static_cast<std::int64_t>(v);
}

BrokenDownTime LocalBrokenDownTime(std::int64_t time) {
    const std::time_t v = static_cast<std::time_t>(time);
    std::tm t{};
    // localtime_r writes into t rather than a shared static result.
    localtime_r(&v, &t);
    BrokenDownTime b;
    FromTm(t, b);
    return b;
}

int DataLineParser::YearsSince1900(int year) {
    // 2024 gives 124, 99 gives 99 (1999) and 24 gives 124 (2024).
    if (year > 1900) return year - 1900;
    if (year >= 70) return year;  // already years since 1900 (70..1900)
    return year + 100;
}

bool DataLineParser::Parse(std::string_view line, Data& out, const char* readable) {
    const char* p = line.data();
    const char* const end = p + line.size();
    auto nextToken = [&]() -> std::string_view {
        while (p < end && IsSeparator(*p)) ++p;
        const char* start = p;
        while (p < end && !IsSeparator(*p)) ++p;
        return std::string_view(start, static_cast<std::size_t>(p - start));
    };

    const std::string_view date = nextToken();
    // A line without a first token yields a cleared record and false.
    if (date.empty()) {
        out = Data();
        return false;
    }
    // Every field is set below (the calendar fields by ToCalendar, the values past the count
    // cleared), so the record is not cleared first: that was a tenth of a line's cost.
    out.fraction = 0;
    // Fields missing from the line stay 0.
    int month = 0, day = 0, year = 0;
    ParseDate(date, month, day, year);
    int hour = 0, minute = 0, second = 0;
    ParseTime(nextToken(), hour, minute, second, out.fraction);
    // A garbled date may carry any number; the month is counted from 0 without overflowing.
    out.tm.mon = month == std::numeric_limits<int>::min() ? month : month - 1;
    out.tm.mday = day;
    out.tm.year = YearsSince1900(year);
    out.tm.hour = hour;
    out.tm.min = minute;
    out.tm.sec = second;
    ToCalendar(out);

    // The plain decimals that fill their tokens (most values of a data file) are read in the
    // pass that finds their end; any other token as the general reader takes it.
    const char* const readableEnd = readable && readable > end ? readable : end;
    int count = 0;
    while (count < kMaxVariables) {
        // The decimal reader adds the values it stored; a token it stops at is then taken by
        // LeadingDouble below.
        count += jobdata::ReadPlainDecimals(p, end, readableEnd, &out.values[static_cast<std::size_t>(count)],
                                            kMaxVariables - count);
        if (count == kMaxVariables) break;
        const std::string_view tok = nextToken();
        if (tok.empty()) break;
        // A token that starts with CR or LF gives no value.
        if (tok.front() == '\r' || tok.front() == '\n') continue;
        out.values[static_cast<std::size_t>(count++)] = platform::LeadingDouble(tok);
    }
    // The record was not cleared, so slots from the previous line are zeroed here.
    for (int i = count; i < kMaxVariables; ++i) out.values[static_cast<std::size_t>(i)] = 0;
    out.count = count;
    return true;
}

void DataLineParser::ToCalendar(Data& out) {
    BrokenDownTime& tm = out.tm;
    // Out-of-range minutes or seconds need mktime's normalisation, which can move the hour. For
    // example, second 60 of minute 59 moves into the next hour, so such lines bypass the cache.
    const bool plain = tm.min >= 0 && tm.min <= 59 && tm.sec >= 0 && tm.sec <= 59;
    // On a hit the time is the hour's base plus min * 60 + sec: 14:25:07 gives base + 1507.
    if (plain && cache_.valid && cache_.year == tm.year && cache_.mon == tm.mon && cache_.mday == tm.mday &&
        cache_.hour == tm.hour) {
        const int min = tm.min, sec = tm.sec;
        // The cached record carries the weekday, day of year and daylight flag that mktime worked
        // out; only the minute and second are the line's.
        tm = cache_.tm;
        tm.min = min;
        tm.sec = sec;
        out.time = cache_.base + min * 60 + sec;
        return;
    }
    if (!plain) {
        out.time = LocalCalendarTime(tm);
        return;
    }
    // Cache the hour only when the clock runs evenly through it (no daylight-saving change).
    HourCache c;
    c.year = tm.year;
    c.mon = tm.mon;
    c.mday = tm.mday;
    c.hour = tm.hour;
    c.tm = tm;
    c.tm.min = 0;
    c.tm.sec = 0;
    // LocalCalendarTime normalises c.tm and last in place, which is why their hour and daylight
    // flag are compared afterwards.
    c.base = LocalCalendarTime(c.tm);
    BrokenDownTime last = tm;
    last.min = 59;
    last.sec = 59;
    const std::int64_t lastTime = LocalCalendarTime(last);
    // The hour is cached only if :00:00 and :59:59 lie exactly 3599 seconds apart, in the same
    // hour, with the same daylight flag. In an hour with a daylight-saving change, every line goes
    // through mktime.
    c.valid = lastTime - c.base == 3599 && c.tm.hour == tm.hour && c.tm.min == 0 && last.hour == c.tm.hour &&
              last.isdst == c.tm.isdst;
    out.time = LocalCalendarTime(tm);
    // A failed check leaves the earlier cache in place.
    if (c.valid) cache_ = c;
}

bool FirmwareTooOld(std::string_view version) {
    std::size_t used = 0;
    // For "2.5a", major is 2, minor is 5 and the suffix is 'a'. A version without a dot, or with
    // nothing after the minor digits, is never reported as too old.
    const int major = platform::LeadingInt(version, &used);
    const std::size_t dot = version.find('.');
    if (dot == std::string_view::npos) return false;
    std::size_t i = dot + 1;
    int minor = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
        // Past 100000 the minor stops growing, so long digit runs cannot overflow.
        if (minor < 100000) minor = minor * 10 + (version[i] - '0');
        ++i;
    }
    if (i >= version.size()) return false;
    const unsigned char suffix = static_cast<unsigned char>(version[i]);
    if (major < kMinFirmwareMajor) return true;
    if (major > kMinFirmwareMajor) return false;
    if (minor < kMinFirmwareMinor) return true;
    if (minor > kMinFirmwareMinor) return false;
    return suffix < static_cast<unsigned char>(kMinFirmwareSuffix);
}

std::string FirmwareRefusalText(std::string_view version) {
    char buf[160];
    // %.*s prints the string_view, which need not end in a NUL; the text is cut to fit 160 bytes.
    std::snprintf(buf, sizeof buf, "Firmware version should be at least %d.%d%c, currently it is %.*s",
                  kMinFirmwareMajor, kMinFirmwareMinor, kMinFirmwareSuffix, static_cast<int>(version.size()),
                  version.data());
    return buf;
}

std::string FormatRelayLogin(const TcpOptions& o) {
    // Company id 7, box "B1" and password "pw" give "box:7/B1,password:pw\n".
    return "box:" + std::to_string(o.companyId) + "/" + o.boxName + ",password:" + o.password + "\n";
}

bool InterpretRelayAnswer(std::string_view answer, std::string& error) {
    if (answer.substr(0, 2) == "ok") return true;
    // The code is read from the fourth character onward, so "err401" gives 401.
    if (answer.size() >= 2 && answer[0] == 'e') {
        const int code = answer.size() > 3 ? platform::LeadingInt(answer.substr(3)) : 0;
        switch (code) {
            case 401:
                error = "Password is incorrect";
                break;
            case 403:
                error =
                    "Stravik is not connected to the cloud. Please use Stravik Utilities to configure the "
                    "cloud IP on the Stravik";
                break;
            case 404:
                error =
                    "Stravik is not registered on the cloud. Please use Stravik Utilities to configure the "
                    "cloud IP on the Stravik";
                break;
            default:
                // For other codes, the message starts at the eighth character: "err500 message"
                // gives "message".
                error = answer.size() > 7 ? std::string(answer.substr(7)) : std::string();
                break;
        }
        return false;
    }
    // An answer that is neither "ok…" nor an 'e' reply becomes the error text whole.
    error = std::string(answer);
    return false;
}

std::string ViewerRefusalText(std::string_view answer, bool hadPassword) {
    // rfind at position 0 tests for the "err" prefix; without it, the code is 0 and the default
    // text quotes the answer.
    const int code = answer.rfind("err", 0) == 0 ? platform::LeadingInt(answer.substr(3)) : 0;
    switch (code) {
        case 401:
            // For 401 the text depends on whether a password was sent.
            return hadPassword
                       ? "The remote Helmscope refused the password: it is not the password of its data "
                         "server"
                       : "The remote Helmscope asks for the password of its data server; none was given";
        case 429:
            return "The remote Helmscope refused the login: too many wrong passwords came from this "
                   "computer. "
                   "Try again later";
        case 503:
            return "The remote Helmscope is serving as many viewers as it allows. Try again later";
        default:
            return "The remote Helmscope answered the login with: " + std::string(answer);
    }
}

std::string FormatViewerLogin(std::string_view password) {
    // PasswordOfViewerLogin reads this line back.
    return std::string(kViewerLoginPrefix) + std::string(password) + "\r\n";
}

std::optional<std::string> PasswordOfViewerLogin(std::string_view line) {
    // One trailing CR is dropped, so a line with or without it gives the same password; a line
    // without the prefix yields no value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kViewerLoginPrefix.size()) != kViewerLoginPrefix) return std::nullopt;
    return std::string(line.substr(kViewerLoginPrefix.size()));
}
