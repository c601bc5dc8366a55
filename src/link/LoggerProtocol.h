#pragma once
// The logger's text protocol as pure functions: data lines, the firmware check and the cloud
// relay's login exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobdata/Data.h"
#include "link/DeviceOptions.h"

// Turns data lines ("M/D/Y H:M:S[.F] v1 v2 ...", separated by blanks, tabs or commas) into
// records. The calendar value is the local wall-clock time of the received fields; the
// conversion of the current hour is cached, so one parser serves one stream.
class DataLineParser {
public:
    // Parses one line without its line end into a zeroed record. False when the line holds no
    // token (out is then zeroed). A line held in a larger buffer may name the buffer's end as
    // `readable`: the bytes after the line are then read ahead (never taken as text), which lets
    // the last numbers of the line be read as fast as the others.
    bool Parse(std::string_view line, Data& out, const char* readable = nullptr);

    // The years rule of the logger: above 1900 reduced by 1900, 100..1900 and 70..99 kept,
    // below 70 plus 100 (24 is 2024).
    static int YearsSince1900(int year);

private:
    struct HourCache {
        bool valid = false;
        int year = 0, mon = 0, mday = 0, hour = 0;
        std::int64_t base = 0;  // calendar value of hour:00:00
        BrokenDownTime tm;      // normalised fields of hour:00:00
    };
    void ToCalendar(Data& out);
    HourCache cache_;
};

// The calendar value of broken-down local time (normalised in place, weekday and day of year
// filled in), as mktime does with the daylight-saving flag left to the system.
std::int64_t LocalCalendarTime(BrokenDownTime& tm);
// The local broken-down time of a calendar value.
BrokenDownTime LocalBrokenDownTime(std::int64_t time);

// The oldest firmware that may feed this program when the logger reports an FPGA version.
inline constexpr int kMinFirmwareMajor = 8;
inline constexpr int kMinFirmwareMinor = 6;
inline constexpr char kMinFirmwareSuffix = 'v';
// True when a version such as "8.5z" is below 8.6v. A version without a "." or without a
// character after the minor number passes.
bool FirmwareTooOld(std::string_view version);
// "Firmware version should be at least 8.6v, currently it is <version>".
std::string FirmwareRefusalText(std::string_view version);

// The cloud relay's login line: "box:<company id>/<box name>,password:<password>\n".
std::string FormatRelayLogin(const TcpOptions& options);
// Interprets the relay's answer line; true on "ok...", otherwise false with the refusal text.
bool InterpretRelayAnswer(std::string_view answer, std::string& error);

// A remote viewer's login to a data server: "password:TEXT" CR LF ("password:" alone from a viewer
// without one), answered by a server that asks for a password with one of the lines below (each
// CR LF); a server without a password starts its stream instead.
inline constexpr std::string_view kViewerLoginPrefix = "password:";
inline constexpr std::string_view kViewerLoginAccepted = "ok";
inline constexpr std::string_view kViewerLoginRefused = "err401 wrong password";
inline constexpr std::string_view kViewerPasswordRequired = "err401 password required";
inline constexpr std::string_view kViewerLoginThrottled = "err429 too many failed logins, try again later";
inline constexpr std::string_view kViewersFull = "err503 too many viewers";
inline constexpr std::string_view kViewerLoginsFull = "err503 too many logins waiting";
std::string FormatViewerLogin(std::string_view password);
// What the viewer tells its user about a server's answer other than "ok"; hadPassword: the
// viewer sent one.
std::string ViewerRefusalText(std::string_view answer, bool hadPassword);
// The password of a login line (a CR before its end is dropped); nothing when it is not one.
std::optional<std::string> PasswordOfViewerLogin(std::string_view line);
