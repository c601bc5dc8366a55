#pragma once
// The logger's configuration service as pure functions over bytes: the set-up record, the commands
// the client sends and the checks of the logger's replies. No socket here, so every byte can be
// tested (and fuzzed) directly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace utility {

inline constexpr int kUtilityPort = 5009;
inline constexpr int kFtpPort = 21;
// The greeting of a newer logger holds this prompt.
inline constexpr std::string_view kControllerPrompt = "Stravik-QZC:";
// Most replies end with CR LF "Done".
inline constexpr std::string_view kDoneMarker = "\r\nDone";
inline constexpr std::string_view kDoneLine = "Done\r\n";
// The set-up slot that carries the shutdown pressure (a relay output).
inline constexpr int kShutdownVariableIndex = 10;
inline constexpr int kRelayTypeCode = 14;
inline constexpr int kLimitRangeTypeCode = 23;
inline constexpr int kSetupCount = 100;
inline constexpr std::size_t kSetupSize = 36;
inline constexpr std::size_t kShortSetupSize = 28;  // the form the read-all command sends
inline constexpr std::size_t kReadAllReplySize = 2 + kSetupCount * kShortSetupSize;  // 2,802
// A size of 0 from the logger means "unknown": the transfer then runs until it stops.
inline constexpr long long kUnknownFileSize = 5000000;
// Longest formatted G command.
inline constexpr std::size_t kMaxCommandLength = 511;

// Result codes of the operations that return an int.
enum Result : int {
    kOk = 1,
    kSendFailed = -1,
    kConnectFailed = -2,
    kSocketError = -3,
    kReceiveFailed = -4,
    kFileError = -5,
};

// The logger's set-up of one variable, 36 bytes as transmitted (little-endian). Bytes this program
// does not interpret are kept exactly as read.
struct VariableSetupRecord {
    std::array<std::uint8_t, kSetupSize> bytes{};

    // The name up to its first NUL (at most 16 characters).
    std::string Name() const;
    // Stores up to 16 bytes of the name, NUL-padded.
    void SetName(std::string_view name);
    int TypeCode() const { return bytes[18]; }
    void SetTypeCode(int code) { bytes[18] = static_cast<std::uint8_t>(code); }
    // The higher limit of a limit-range variable.
    float HighLimit() const { return FloatAt(20); }
    void SetHighLimit(float v) { SetFloatAt(20, v); }
    // The lower limit of a limit-range variable; the shutdown pressure of the relay variable.
    float LowLimit() const { return FloatAt(24); }
    void SetLowLimit(float v) { SetFloatAt(24, v); }
    float ShutdownPressure() const { return LowLimit(); }
    void SetShutdownPressure(float v) { SetLowLimit(v); }
    bool IsBlank() const { return Name() == "Blank"; }

    float FloatAt(std::size_t offset) const;
    void SetFloatAt(std::size_t offset, float v);
    bool operator==(const VariableSetupRecord&) const = default;
};

struct FirmwareVersion {
    bool newerController = false;
    int major = 0;
    int minor = 0;
    char letter = 0;  // 0 when the version has none
};

// True when the greeting line marks a newer logger.
bool GreetingHasPrompt(std::string_view line);

// "6DD.MM.YYYY.HH.MM.SS" from local broken-down time; no line end.
std::string FormatClockCommand(const std::tm& local);
// "GY 3 7 \r\n": every index followed by one blank, the last one too.
std::string FormatZeroAllCommand(const std::vector<int>& indices);
// "G<letter> <index>\r\n" (zero, undo, alarm states).
std::string FormatIndexCommand(char letter, int index);
// "GS <index> <value with 4 decimals>\r\n", a decimal point whatever the locale.
std::string FormatSetValueCommand(int index, double value);
// "GC <text>\r\n". Line ends inside the text become blanks, so a comment can never carry a
// second command; the whole command is cut to kMaxCommandLength bytes.
std::string FormatCommentCommand(std::string_view text);
// "8" and the index byte.
std::string FormatReadSetupCommand(int index);
// command letter ("7" or "L"), the index byte and the 36-byte record.
std::string FormatWriteCommand(char command, int index, const VariableSetupRecord& record);

// Whether a reply holds CR LF "Done".
bool HasDone(std::string_view reply);

// The "help" line with "Firmware Ver X.Y[z]"; false when it holds no version.
bool ParseFirmwareLine(std::string_view line, FirmwareVersion& out);

// Checks the 38-byte reply head ("8", index byte, record) and the 6-byte tail of a read of one
// set-up. Returns "" and fills out, or the protocol error text.
std::string CheckReadSetupReply(std::string_view head, std::string_view tail, int index,
                                VariableSetupRecord& out);
// Checks the 2,802-byte reply of the read-all command and its 6-byte tail; fills 100 records whose
// bytes 28 to 35 are zero. Returns "" or the protocol error text.
std::string CheckReadAllReply(std::string_view reply, std::string_view tail,
                              std::vector<VariableSetupRecord>& out);
// A write reply: the part before CR LF "Done" begins with "Variable written" followed by the
// decimal index.
bool CheckWriteReply(std::string_view reply, int index);

// The file size the logger announces (decimal text); 0 or nothing readable means unknown.
long long ParseFileSize(std::string_view text);
// Whether a name from the logger can be used as a local file name: not empty, no path separator,
// not "." or "..", no control character.
bool IsPlainFileName(std::string_view name);
// folder + "/" + name (no second separator when the folder already ends with one).
std::string LocalFilePath(const std::string& folder, const std::string& name);

// Hexadecimal text of bytes (lower case) and back; false on odd length or a non-hex digit.
std::string ToHex(std::string_view bytes);
bool FromHex(std::string_view hex, std::string& out);

}  // namespace utility
