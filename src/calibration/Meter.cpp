/*
 * Carries out the serial exchanges of three bench meters and turns their replies into numbers.
 * Open builds a CSerialDevice from the stored options, and Initialize identifies the instrument.
 * For the gauge and the multimeter, ReadData takes the command from GetReadCommand and passes it
 * to SendCommand, which writes it and gathers the reply until the delimiter or echo rule is met or
 * the time runs out; a parse function then converts the text. The temperature meter writes and
 * reads its fixed-size binary frames itself. Failures land in error_ for GetError, and the
 * cancelled_ flag set by Cancel makes later exchanges fail.
 */
#include "calibration/Meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "link/SerialDevice.h"
#include "link/SimpleLogFile.h"
#include "platform/Numbers.h"
#include "platform/Tick.h"

namespace calibration {

namespace {

// GetReadCommand copies sizeof this array, so the 11 characters go out with their NUL: 12 bytes.
constexpr char kPressureCommand[] = "255:R:MRMD:";  // sent with its terminating NUL
// Eight raw bytes written by CTempMeter::ReadData directly rather than through SendCommand, so no
// echo or delimiter rule applies to them.
constexpr unsigned char kTempCommand[8] = {0x02, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

// The command as text: up to a NUL, without the line end (for logs and messages).
std::string CommandText(const void* command, int count) {
    // strnlen stops at count, so a command with no NUL within its count is never read past its
    // end; for "*IDN?\n" (count 6) the result is "*IDN?" once the newline is stripped.
    const char* p = static_cast<const char*>(command);
    std::string text(p, strnlen(p, static_cast<std::size_t>(count)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A reply as text: up to its first NUL.
std::string ReplyText(const unsigned char* reply, int length) {
    const char* p = reinterpret_cast<const char*>(reply);
    // A negative length is clamped to 0 so it cannot become a huge size_t bound; the result is
    // then empty.
    return std::string(p, strnlen(p, static_cast<std::size_t>(std::max(length, 0))));
}

// Fills a single %s: the buffer is the format's length plus the argument's plus one, which leaves
// room for the output and its NUL. resize drops the spare bytes, or everything when snprintf
// fails.
std::string Format(const char* format, const std::string& a) {
    std::string out(std::strlen(format) + a.size() + 1, '\0');
    const int n = std::snprintf(out.data(), out.size(), format, a.c_str());
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

}  // namespace

std::string OpenPortMessage(const std::string& port, const std::string& details) {
    return "Could not open port: " + port + ". (" + details + ")";
}

// The log is borrowed, not owned; the port and baud rate set here are reused by each later Open.
CMeter::CMeter(std::string port, CSimpleLogFile* log) : options_(std::move(port), kBaudRate), log_(log) {}

CMeter::~CMeter() {
    Close();
}

// Closes any earlier device first, so a second Open replaces it. The read time-out is set before
// opening. On failure the error goes into error_ as well as out, and device_ is dropped so later
// reads and writes return -1.
bool CMeter::Open(platform::ErrorRecord& out) {
    Close();
    device_ = std::make_unique<CSerialDevice>(options_);
    device_->SetReadTimeout(kReadTimeoutMs);
    if (device_->Open(out)) return true;
    error_.Set(out.code, out.message);
    device_.reset();
    return false;
}

void CMeter::Close() {
    if (device_) {
        device_->Close();
        device_.reset();
    }
}

// The flag is set before the device is told, so an exchange waking from the cancelled read finds
// it. Open does not clear it, so the meter stays cancelled for every later SendCommand.
void CMeter::Cancel() {
    cancelled_ = true;
    if (device_) device_->Cancel(1);
}

bool CMeter::Fail(std::int32_t code, std::string text) {
    error_.Set(code, std::move(text));
    return false;
}

void CMeter::Log(const std::string& text) {
    if (log_) log_->Line(text);
}

void CMeter::LogBytes(const void* data, std::size_t length) {
    if (log_) log_->HexDump(data, length);
}

// Discards input waiting on the port so stale bytes from an earlier exchange are not taken as the
// new reply; false when no device is open.
bool CMeter::Purge() {
    return device_ && device_->Purge();
}

// Without a device, or when the device gives no message, a "not open" text naming the port is
// stored instead of an empty one.
void CMeter::CopyDeviceError() {
    const platform::ErrorRecord e = device_ ? device_->GetError() : platform::ErrorRecord{};
    error_.Set(e.code, e.message.empty() ? "The serial port " + Port() + " is not open." : e.message);
}

// The device's -2 (read cancelled) becomes -3 with a cancel message already set, so callers can
// return at once without CopyDeviceError overwriting it; other negative values pass through.
int CMeter::DeviceRead(void* buffer, int length) {
    if (!device_) return -1;
    const int n = device_->Read(buffer, length);
    // A cancelled read (the source is closing) counts as a failed one.
    if (n == -2) {
        error_.Set(0, "The reading from " + Port() + " was cancelled.");
        return -3;
    }
    return n;
}

int CMeter::DeviceWrite(const void* buffer, int length) {
    return device_ ? device_->Write(buffer, length) : -1;
}

int CMeter::SendCommand(const void* command, int count, unsigned char delimiter, unsigned char* response,
                        bool echo) {
    const std::string text = CommandText(command, count);
    Log("[TX] " + text);
    LogBytes(command, static_cast<std::size_t>(count));
    // The comma operator records the error and yields -1; nothing is written once the meter is
    // cancelled.
    if (cancelled_) return Fail(0, "The reading from " + Port() + " was cancelled."), -1;
    // Zero bytes written counts as a failure, the same as an error.
    if (DeviceWrite(command, count) <= 0) {
        Fail(0,
             Format("An unknown error occurred while writing to the serial port %s. If this is a detachable "
                    "serial port, please detach and then reattach the serial port.",
                    Port()));
        return -1;
    }

    // One budget for the whole reply, checked only after each read. A read that starts just before
    // 1000 ms can still block 700 ms, so an exchange may take about 1.7 s.
    const std::uint64_t start = platform::TickCount64();
    // The echo is the command as sent, line end included (up to a NUL, which is no text).
    const char* bytes = static_cast<const char*>(command);
    // For "*IDN?\n" the needle is all six bytes; a command sent with its NUL, like the gauge's,
    // gives a needle without it.
    const std::string_view needle(bytes, strnlen(bytes, static_cast<std::size_t>(count)));
    int received = 0;
    for (;;) {
        // At most 127 of the 128 buffer bytes are used, keeping the last one for the terminating
        // zero written after each read.
        if (received >= kMaxResponseBytes) {
            // An instrument that keeps talking without the delimiter: drop what is left of it.
            Purge();
            Log("No more space in buffer");
            break;
        }
        const int n = DeviceRead(response + received, kMaxResponseBytes - received);
        if (n == -3) return -1;
        if (n < 0) {
            CopyDeviceError();
            Log("Going out since device->ReadData returned -1");
            return -1;
        }
        received += n;
        // Keeps the buffer a C string after each read. received is at most 127, so the index stays
        // inside the 128 bytes.
        response[received] = 0;
        const std::string_view got(reinterpret_cast<const char*>(response),
                                   static_cast<std::size_t>(received));

        bool ready = true;
        std::size_t begin = 0;
        // With echo on, nothing counts until the command itself appears. With a delimiter as well,
        // the result starts just after the echo; with kNoDelimiter, begin stays 0 and the echo is
        // part of what is returned.
        if (echo) {
            const std::size_t at = needle.empty() ? 0 : got.find(needle);
            ready = at != std::string_view::npos;
            if (ready && delimiter != kNoDelimiter) begin = at + needle.size();
        }
        bool complete = false;
        if (ready) {
            if (delimiter == kNoDelimiter) {
                complete = true;
            } else if (got.find(static_cast<char>(delimiter)) != std::string_view::npos) {
                char line[48];
                std::snprintf(line, sizeof line, "Found response char: %02X", delimiter);
                Log(line);
                complete = true;
            }
        }
        if (complete) {
            Log("[RX]" + std::string(got));
            // Example: 20 bytes received with an 8-byte echo at the front give begin 8, and a
            // 12-byte result is moved to offset 0 and terminated again.
            const int length = received - static_cast<int>(begin);
            std::memmove(response, response + begin, static_cast<std::size_t>(length));
            response[length] = 0;
            LogBytes(response, static_cast<std::size_t>(length));
            return length;
        }
        // More than 999 ms elapsed means the full 1000 ms response budget is spent.
        if (platform::TickCount64() - start > static_cast<std::uint64_t>(kResponseTimeoutMs - 1)) break;
    }
    // Reached both after a time-out and after the full-buffer break, and each reports a missing
    // delimiter.
    Fail(0, "Could not find response delimiter for command: " + text);
    char line[96];
    std::snprintf(line, sizeof line, "~~~~TIMEOUT~~~~ (ReadResponse). Total bytes received till now: %d",
                  received);
    Log(line);
    LogBytes(response, static_cast<std::size_t>(received));
    return -1;
}

// The gauge answers "255:A:MRMD:<value>:<unit>" ended by a NUL byte.
bool CPressureMeter::Initialize() {
    unsigned char command[32];
    const int count = GetReadCommand(command, sizeof command);
    unsigned char reply[kResponseBufferSize];
    // Delimiter 0 without echo: the reply is complete at its terminating NUL.
    const int n = SendCommand(command, count, 0, reply, false);
    if (n < 0) return false;
    const std::string text = ReplyText(reply, n);
    // The reply passes if it carries ":F:" or either unit name; only ReadData insists on psi.
    if (text.find(":F:") != std::string::npos || text.find("BAR") != std::string::npos ||
        text.find("PSI") != std::string::npos)
        return true;
    return Fail(0, "Invalid response received from pressure meter: " + text);
}

int CPressureMeter::GetReadCommand(unsigned char* buffer, int size) {
    // Counts the NUL, which is sent after the command; returns 0 when the buffer cannot hold all
    // 12 bytes.
    const int length = static_cast<int>(sizeof kPressureCommand);  // with the NUL
    if (size < length) return 0;
    std::memcpy(buffer, kPressureCommand, sizeof kPressureCommand);
    return length;
}

bool CPressureMeter::ReadData(double& out) {
    unsigned char command[32];
    const int count = GetReadCommand(command, sizeof command);
    unsigned char reply[kResponseBufferSize];
    const int n = SendCommand(command, count, 0, reply, false);
    if (n < 0) return false;
    std::string error;
    if (!ParsePressureReply(ReplyText(reply, n), out, error)) return Fail(0, error);
    return true;
}

// Example: in "255:A:MRMD:123.45:PSI" the tag is at 5, so the number runs from 11 up to the colon
// at 17. "123.45" parses whole and PSI follows, giving 123.45.
bool ParsePressureReply(const std::string& text, double& psi, std::string& error) {
    const std::size_t tag = text.find(":MRMD:");
    const std::size_t from = tag == std::string::npos ? 0 : tag + 6;
    // Without the unit the value cannot be trusted either.
    const std::size_t colon = tag == std::string::npos ? std::string::npos : text.find(':', from);
    std::size_t used = 0, end = 0;
    double value = 0;
    if (colon != std::string::npos) {
        const std::string_view number = std::string_view(text).substr(from, colon - from);
        value = platform::LeadingDouble(number, &used);
        end = used;
        while (end < number.size() && number[end] == ' ') ++end;
        if (end != number.size()) used = 0;
    }
    // Rejects a missing tag or unit colon, an empty or partial number, and NaN or infinity.
    if (colon == std::string::npos || used == 0 || !std::isfinite(value)) {
        error = "Invalid response received for ReadData: " + text;
        return false;
    }
    // The unit is looked for only after the value's colon and is case-sensitive, so a reply in BAR
    // fails with the unit message.
    if (text.find("PSI", colon + 1) == std::string::npos) {
        error =
            "Please make sure pressure unit has been correctly set to PSI. Incorrect response received: " +
            text;
        return false;
    }
    psi = value;
    return true;
}

bool ParseCurrentReply(const std::string& text, double& milliamperes, std::string& error) {
    std::size_t used = 0;
    // Only the leading number is read; unlike the pressure reply, text after it is not checked.
    // Example: "0.0123" gives 12.3 mA.
    const double amperes = platform::LeadingDouble(text, &used);
    if (used == 0 || !std::isfinite(amperes)) {
        error = "Invalid response received from voltage meter: " + text;
        return false;
    }
    milliamperes = amperes * 1000.0;
    // A reply near the largest double would read as infinite milliamperes.
    if (!std::isfinite(milliamperes)) {
        error = "Invalid response received from voltage meter: " + text;
        return false;
    }
    return true;
}

bool CVoltageMeter::Initialize() {
    static constexpr char kIdentify[] = "*IDN?\n";
    unsigned char reply[kResponseBufferSize];
    // With echo and no delimiter, the exchange is complete as soon as the echo appears, with the
    // echo kept at the front. The identification must therefore arrive in the same reads for the
    // check below to find it.
    int n = SendCommand(kIdentify, sizeof kIdentify - 1, kNoDelimiter, reply, true);
    if (n < 0) return false;
    const std::string text = ReplyText(reply, n);
    if (text.find("Multimeter") == std::string::npos)
        return Fail(0, "Invalid response received from voltage meter: " + text);
    // The range depends on a model tag in the identification text: 0.05 A when the tag is present,
    // 0.1 A otherwise.
    range_ = text.find("5491B") != std::string::npos ? ":current:dc:range 0.05\n" : ":current:dc:range 0.1\n";
    // Each set-up command waits only for its own echo; the first one that fails ends Initialize.
    for (const std::string& setup :
         {range_, std::string(":FUNC CURR:DC\n"), std::string(":DISPlay:ENABle ON\n")}) {
        n = SendCommand(setup.data(), static_cast<int>(setup.size()), kNoDelimiter, reply, true);
        if (n < 0) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    return true;
}

int CVoltageMeter::GetReadCommand(unsigned char* buffer, int size) {
    static constexpr char kFetch[] = ":FETCh?\n";
    // The NUL is left out here, unlike in the gauge's command: 8 bytes.
    const int length = static_cast<int>(sizeof kFetch - 1);
    if (size < length) return 0;
    std::memcpy(buffer, kFetch, static_cast<std::size_t>(length));
    return length;
}

bool CVoltageMeter::ReadData(double& out) {
    unsigned char command[32];
    const int count = GetReadCommand(command, sizeof command);
    // Drops leftovers, such as bytes that followed an earlier echo, so they are not parsed as this
    // reading.
    Purge();
    unsigned char reply[kResponseBufferSize];
    // With echo and '\n', the returned bytes are what follows the echo of ":FETCh?\n".
    const int n = SendCommand(command, count, '\n', reply, true);
    if (n < 0) return false;
    // 0 bytes means the echo arrived with nothing after it.
    if (n == 0) {
        char line[96];
        std::snprintf(line, sizeof line, "CVoltageMeter::ReadData says bytes_read is %d, which is <= 0", n);
        Log(line);
        return Fail(0, "Invalid response received from voltage meter: (nothing after the command)");
    }
    // The instrument answers in amperes.
    std::string error;
    if (!ParseCurrentReply(ReplyText(reply, n), out, error)) return Fail(0, error);
    return true;
}

bool CTempMeter::Initialize() {
    Log("Setting up CTemperature Meter");
    return true;
}

int CTempMeter::GetReadCommand(unsigned char* buffer, int size) {
    if (size < static_cast<int>(sizeof kTempCommand)) return 0;
    std::memcpy(buffer, kTempCommand, sizeof kTempCommand);
    return static_cast<int>(sizeof kTempCommand);
}

// Byte 3 carries flags: 0x01 adds 65536 before scaling, and 0x80 makes the value negative.
// Example: bytes 3 to 5 = 0x00, 0x09, 0xC4 give 9 × 256 + 196 = 2500, so 25.00.
double DecodeTemperature(const unsigned char* reply) {
    const unsigned flags = reply[3];
    double value = reply[4] * 256.0 + reply[5];
    if (flags & 0x01) value += 65536.0;
    value /= 100.0;
    if (flags & 0x80) value = -value;
    return value;
}

// Uses its own exchange instead of SendCommand, because the reply is a fixed 16 binary bytes with
// no delimiter and may hold zeros.
bool CTempMeter::ReadData(double& out) {
    Log("Reading temperature");
    unsigned char command[8];
    const int count = GetReadCommand(command, sizeof command);
    Purge();
    Log("[TX]");
    LogBytes(command, static_cast<std::size_t>(count));
    if (DeviceWrite(command, count) <= 0)
        return Fail(0, Format("An unknown error occurred while writing to the serial port %s. If this is a "
                              "detachable serial port, please detach and then reattach the serial port.",
                              Port()));
    unsigned char reply[kReplyBytes];
    int received = 0;
    const std::uint64_t start = platform::TickCount64();
    // Gathers bytes until all 16 are in or 1000 ms have passed. The check runs before each read,
    // so one 700 ms read can go past the limit.
    while (received < kReplyBytes &&
           platform::TickCount64() - start < static_cast<std::uint64_t>(kResponseTimeoutMs)) {
        const int n = DeviceRead(reply + received, kReplyBytes - received);
        if (n == -3) return false;
        if (n < 0) {
            CopyDeviceError();
            Log("Going out since CTempMemter->ReadData returned -1");
            return false;
        }
        received += n;
    }
    // A short reply fails with its byte count, and no partial frame is decoded.
    if (received < kReplyBytes)
        return Fail(0, "Temperature Meter: Did not receive response for command. Total bytes received: " +
                           std::to_string(received));
    Log("Response from Temperature Meter");
    LogBytes(reply, sizeof reply);
    out = DecodeTemperature(reply);
    Log("Converted value: " + platform::FormatFixed(out, 6));
    return true;
}

std::unique_ptr<CMeter> MakeMeter(const std::string& kind, const std::string& port, CSimpleLogFile* log) {
    if (kind == "pressure") return std::make_unique<CPressureMeter>(port, log);
    if (kind == "voltage") return std::make_unique<CVoltageMeter>(port, log);
    if (kind == "temp") return std::make_unique<CTempMeter>(port, log);
    return nullptr;
}

}  // namespace calibration
