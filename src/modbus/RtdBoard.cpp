/*
 * Talks Modbus RTU to one fixed slave board over a CDevice line, reading its live values and
 * calibration tables and writing the tables back under a lock. The free functions build request
 * frames and check replies in memory. BoardClient::Exchange sends a frame and reads a fixed-length
 * reply, and the read, write and lock methods build on it; callers stop on a negative result.
 * WriteTable drives the whole sequence: unlock, write, read back and compare, then lock again. It
 * pauses between steps through the client's pause function, so a caller can stop it.
 */
#include "modbus/RtdBoard.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/Device.h"
#include "modbus/ModbusProtocol.h"

namespace modbus::rtd {

namespace {

// The CRC covers everything appended so far and goes low byte first, so it must be the last thing
// added.
void AppendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// Addresses, counts and register values go high byte first.
void Append16(std::vector<std::uint8_t>& frame, std::uint16_t v) {
    frame.push_back(static_cast<std::uint8_t>(v >> 8));
    frame.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The default pause always reports true, so only a caller-supplied pause can stop a sequence.
bool Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

}  // namespace

std::vector<std::uint8_t> ReadRequest(std::uint16_t start, std::uint16_t count) {
    std::vector<std::uint8_t> f{kSlave, 0x03};
    Append16(f, start);
    Append16(f, count);
    AppendCrc(f);
    return f;
}

// In this function 0x10 frame each float takes two registers and four data bytes; three floats
// give a register count of 6 and a byte count of 12.
std::vector<std::uint8_t> WriteFloatsRequest(std::uint16_t start, const std::vector<float>& values) {
    std::vector<std::uint8_t> f{kSlave, 0x10};
    Append16(f, start);
    Append16(f, static_cast<std::uint16_t>(values.size() * 2));
    f.push_back(static_cast<std::uint8_t>(values.size() * 4));
    for (float v : values) {
        std::uint16_t high, low;
        FloatToRegisters(v, high, low);
        Append16(f, high);
        Append16(f, low);
    }
    AppendCrc(f);
    return f;
}

// Writes the single lock register: start address, count 1, two data bytes, then the code.
std::vector<std::uint8_t> LockWriteRequest(std::uint16_t code) {
    std::vector<std::uint8_t> f{kSlave, 0x10};
    Append16(f, kLockRegister);
    Append16(f, 1);
    f.push_back(2);
    Append16(f, code);
    AppendCrc(f);
    return f;
}

// The high register holds the top 16 bits of the float's bit pattern, the same word order
// FloatToRegisters produces.
float FloatFromRegisters(std::uint16_t high, std::uint16_t low) {
    const std::uint32_t bits = (static_cast<std::uint32_t>(high) << 16) | low;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void FloatToRegisters(float v, std::uint16_t& high, std::uint16_t& low) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    high = static_cast<std::uint16_t>(bits >> 16);
    low = static_cast<std::uint16_t>(bits & 0xFFFF);
}

// Validates only the address and the CRC. A frame under four bytes cannot hold slave, function and
// CRC, so it counts as a checksum error.
int CheckFrame(const std::uint8_t* frame, std::size_t length) {
    if (length < 1 || frame[0] != kSlave) return kOtherSlave;
    // The CRC over the whole frame, its own two bytes included, is zero for a sound frame.
    if (length < 4 || Crc16(frame, length) != 0) return kCrcError;
    return 0;
}

int CheckReadReply(const std::uint8_t* frame, std::size_t length, int count, std::vector<std::uint16_t>& out,
                   int* exception) {
    out.clear();
    // The exception form of function 0x03 carries its exception code in the third byte.
    if (length >= 3 && frame[1] == 0x83) {
        if (exception) *exception = frame[2];
        return kException;
    }
    if (length < 3 || frame[1] != 0x03) return kFunction;
    // The byte count must be two per register, and the frame must be long enough for the data plus
    // five overhead bytes. On success the registers are decoded high byte first and the register
    // count is returned; on failure out stays empty.
    if (frame[2] != 2 * count || length < static_cast<std::size_t>(5 + 2 * count)) return kByteCount;
    for (int k = 0; k < count; ++k)
        out.push_back(static_cast<std::uint16_t>((frame[3 + 2 * k] << 8) | frame[4 + 2 * k]));
    return count;
}

int CheckWriteReply(const std::uint8_t* frame, std::size_t length, int written, int* exception) {
    // Exception replies to function 0x10 or 0x06 pass their code back through exception.
    if (length >= 3 && (frame[1] == 0x90 || frame[1] == 0x86)) {
        if (exception) *exception = frame[2];
        return kException;
    }
    if (length < 8 || (frame[1] != 0x10 && frame[1] != 0x06)) return kFunction;
    // Bytes 4 and 5 echo the register count for function 0x10 (the value for 0x06).
    const int echoed = (frame[4] << 8) | frame[5];
    // For a single-register write the echo itself is returned, so the caller sees what the board
    // answered. For more registers the echo must equal the count written.
    if (written < 2) return echoed;
    return echoed == written ? written : kCountEcho;
}

std::string ExceptionText(int code) {
    switch (code) {
        case 1:
            return "An illegal function has been called on the modbus slave device";
        case 2:
            return "The given address is illegal for the modbus slave device";
        case 3:
            return "The given value is not allowed by the modbus slave device";
        case 4:
            return "A failure has occurred in the modbus slave device, please power cycle the device.";
        case 5:
            return "The slave device will take some time to process the command. Please retry after a short "
                   "while.";
        case 6:
            return "The slave device is busy at the moment and cannot process the request.";
        default:
            return "An unexpected error occurred on the slave device. Exception code: " +
                   std::to_string(code);
    }
}

std::string FailureMessage(int kind, int code) {
    // A failed unlock or relock overrides kind.
    if (code == kNotUnlocked) return "Modbus calibration block could not be unlocked for writing.";
    if (code == kNotLocked) return "Modbus calibration block could not be locked after writing.";
    // kind 1 selects the messages for a failed read; any other kind gets the table-write messages,
    // chosen by code.
    if (kind == 1) {
        if (code == kCrcError) return "A checksum error occurred while getting data from Modbus";
        return "An error occurred while getting data from Modbus. Error code: " + std::to_string(code);
    }
    if (code == kByteCount)
        return "Calibration points re-read for verification do not match the ones that were saved. Please "
               "click "
               "on 'Read from Device' to read points that have been saved";
    if (code == kFunction)
        return "Calibration points could not be read. Please re-read points from device to confirm they have "
               "been "
               "saved successfully.";
    return "Pressure points could not be saved to the device. Please try again.";
}

std::string WrongAccessCodeMessage(long long entered) {
    char text[128];
    // The code is printed in hexadecimal; a negative value appears as its unsigned bit pattern.
    std::snprintf(text, sizeof text, "The password entered %llX is not correct. Please reenter the password",
                  static_cast<unsigned long long>(entered));
    return text;
}

std::string DescendingMessage(const std::vector<Point>& points, int i, int j) {
    char text[256];
    // i and j must be valid positions in points, as FindDescendingPair reports them.
    std::snprintf(
        text, sizeof text,
        "Set points have to be in ascending order. Currently, setpoint #: %d (%.2f) is > setpoint #: %d "
        "(%.2f)",
        i, static_cast<double>(points[static_cast<std::size_t>(i)].value), j,
        static_cast<double>(points[static_cast<std::size_t>(j)].value));
    return text;
}

long long ParseAccessCode(const std::string& text) {
    // At most 15 characters are read. With a 0x prefix that leaves 13 hex digits (52 bits), and 15
    // decimal digits stay below 10^15, so v cannot overflow a long long.
    const std::string t = text.substr(0, 15);
    const bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    long long v = 0;
    // Parsing stops at the first character that is not a digit of the chosen base, so "0x1Fz"
    // gives 31, "12ab" gives 12, and an empty or non-numeric text gives 0.
    for (std::size_t k = hex ? 2 : 0; k < t.size(); ++k) {
        const char c = t[k];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        v = v * (hex ? 16 : 10) + digit;
    }
    return v;
}

// Checks every pair, not just neighbours, and reports the first pair found scanning a and then b;
// equal values pass. For the values 1, 5, 3 it gives i 1 and j 2.
bool FindDescendingPair(const std::vector<Point>& points, int& i, int& j) {
    for (std::size_t a = 0; a < points.size(); ++a)
        for (std::size_t b = a + 1; b < points.size(); ++b)
            if (points[a].value > points[b].value) {
                i = static_cast<int>(a);
                j = static_cast<int>(b);
                return true;
            }
    return false;
}

BoardClient::BoardClient(CDevice& line, PauseFn pause)
    : line_(line), pause_(pause ? std::move(pause) : PauseFn(&Sleep)) {}

int BoardClient::Exchange(const std::vector<std::uint8_t>& request, std::size_t awaited,
                          std::vector<std::uint8_t>& reply) {
    // The buffer is sized for the normal reply and shrinks if an exception reply is recognised.
    reply.assign(awaited, 0);
    // A partial write counts as no reply.
    if (line_.Write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
        return kNoReply;
    std::size_t got = 0;
    while (got < awaited) {
        const int n = line_.Read(reply.data() + got, static_cast<int>(awaited - got));
        // A read that returns nothing or an error ends the exchange as no reply, without a retry.
        if (n < 1) return kNoReply;
        got += static_cast<std::size_t>(n);
        // An exception reply is five bytes long.
        if (got > 2 && (reply[1] & 0x80) && awaited != 5) {
            // Example: while awaiting 9 bytes for two registers, a reply whose function has the
            // high bit set is cut to its five bytes, and any bytes read beyond those are dropped.
            awaited = 5;
            if (got > awaited) got = awaited;
        }
    }
    reply.resize(awaited);
    // Only the slave and the CRC are checked here; the caller checks the function and the content.
    return CheckFrame(reply.data(), reply.size());
}

int BoardClient::ReadRegisters16(int start, int count, std::vector<std::uint16_t>& out, int* exception) {
    std::vector<std::uint8_t> reply;
    const int r = Exchange(ReadRequest(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count)),
                           5 + 2 * static_cast<std::size_t>(count), reply);
    if (r < 0) return r;
    return CheckReadReply(reply.data(), reply.size(), count, out, exception);
}

int BoardClient::ReadRegisterFloats(int start, int n, std::vector<float>& out, int* exception) {
    out.clear();
    std::vector<std::uint16_t> regs;
    // Each float spans two registers, so a success returns 2n, the register count.
    const int r = ReadRegisters16(start, 2 * n, regs, exception);
    if (r < 0) return r;
    for (int k = 0; k < n; ++k) out.push_back(FloatFromRegisters(regs[2 * k], regs[2 * k + 1]));
    return r;
}

int BoardClient::WriteRegisterFloats(int start, const std::vector<float>& values, int* exception) {
    std::vector<std::uint8_t> reply;
    // The normal reply to a 0x10 write is eight bytes: slave, function, start, count and CRC.
    const int r = Exchange(WriteFloatsRequest(static_cast<std::uint16_t>(start), values), 8, reply);
    if (r < 0) return r;
    return CheckWriteReply(reply.data(), reply.size(), static_cast<int>(values.size() * 2), exception);
}

int BoardClient::SetCalibrationLock(std::uint16_t wanted, std::uint16_t accessCode) {
    std::vector<std::uint16_t> regs;
    int r = ReadRegisters16(kLockRegister, 1, regs);
    if (r < 0) return r;
    // When the lock is already in the wanted state, nothing is written and the value read is
    // returned.
    if (regs[0] == wanted) return regs[0];
    if (!pause_(500)) return kNoReply;
    // The board toggles its lock on the unlock code, whichever state is wanted.
    std::vector<std::uint8_t> reply;
    r = Exchange(LockWriteRequest(accessCode), 8, reply);
    if (r < 0) return r;
    r = CheckWriteReply(reply.data(), reply.size(), 1, nullptr);
    if (r < 0) return r;
    if (!pause_(500)) return kNoReply;
    r = ReadRegisters16(kLockRegister, 1, regs);
    // The result is the register's value after the toggle, which the caller compares with what it
    // wanted.
    return r < 0 ? r : regs[0];
}

int BoardClient::ReadLive(Live& out, int* exception) {
    std::vector<std::uint16_t> regs;
    const int r = ReadRegisters16(kLiveStart, kLiveRegisters, regs, exception);
    if (r < 0) return r;
    auto at = [&](int address) {
        // Maps a register address in the live block to its index in regs; each value is a float
        // spread over two registers.
        const int k = address - kLiveStart;
        return FloatFromRegisters(regs[k], regs[k + 1]);
    };
    out = {at(kLivePressureAdc), at(kLivePsi), at(kLiveTemperatureAdc), at(kLiveFahrenheit)};
    return r;
}

int BoardClient::ReadTables(std::vector<Point>& pressure, std::vector<Point>& temperature, int* exception) {
    std::vector<float> f;
    const int r = ReadRegisterFloats(kPointsStart, kPointsFloats, f, exception);
    if (r < 0) return r;
    pressure.clear();
    temperature.clear();
    // Pressure points start at float 0 and temperature points at kTemperatureFirstFloat, each
    // point an adc and value pair.
    for (int i = 0; i < kPressurePoints; ++i) pressure.push_back({f[2 * i], f[2 * i + 1]});
    for (int k = 0; k < kTemperaturePoints; ++k)
        temperature.push_back({f[kTemperatureFirstFloat + 2 * k], f[kTemperatureFirstFloat + 2 * k + 1]});
    return r;
}

WriteOutcome WriteTable(BoardClient& board, TableKind kind, const std::vector<Point>& points,
                        std::uint16_t accessCode) {
    WriteOutcome out;
    const int start = kind == TableKind::Pressure ? kPressureStart : kTemperatureStart;
    std::vector<float> values;
    // Each point becomes two floats, adc and then value, the order ReadTables reads them back in.
    for (const Point& p : points) {
        values.push_back(p.adc);
        values.push_back(p.value);
    }
    // The unlock succeeds only when the lock register ends up holding the access code.
    const int unlocked = board.SetCalibrationLock(accessCode, accessCode);
    if (unlocked != accessCode) {
        out.code = kNotUnlocked;
        // What the lock register reads says whether the block stayed locked; when the unlock
        // failed without a value (an exception reply, say) it is read once more. A block found
        // open after all is locked again.
        int state = unlocked;
        std::vector<std::uint16_t> reg;
        if (state < 0 && board.ReadRegisters16(kLockRegister, 1, reg) == 1) state = reg[0];
        if (state == accessCode && board.Pause(500)) state = board.SetCalibrationLock(0, accessCode);
        // locked is set only when the lock state is known, so it keeps its initial value when
        // every read failed.
        if (state >= 0) out.locked = state == 0;
        return out;
    }
    int failure = 0;
    // Any pause may stop the sequence; once it is stopped, no further write or read-back is made,
    // but the relock call below still runs.
    bool stopped = !board.Pause(500);
    if (!stopped) {
        const int w = board.WriteRegisterFloats(start, values);
        if (w < 0) failure = w;
    }
    if (!stopped && failure == 0) {
        stopped = !board.Pause(500);
        std::vector<float> back;
        // A failed read-back is reported as kFunction, and a mismatching one as kByteCount along
        // with the indices of the differing points.
        if (!stopped && board.ReadRegisterFloats(start, static_cast<int>(values.size()), back) < 0) {
            failure = kFunction;
        } else if (!stopped) {
            // Set points first, then ADC values, exactly as written.
            for (std::size_t k = 0; k < points.size(); ++k)
                if (back[2 * k + 1] != values[2 * k + 1] || back[2 * k] != values[2 * k])
                    out.differing.push_back(static_cast<int>(k));
            if (!out.differing.empty()) failure = kByteCount;
        }
    }
    // The block is locked again whatever happened above.
    if (!stopped) stopped = !board.Pause(500);
    // Runs after a failure or a stop too; 0 in the lock register means locked.
    const int lock = board.SetCalibrationLock(0, accessCode);
    if (lock >= 0) out.locked = lock == 0;
    // The code reports one problem in this order of precedence: a stop, then a write or
    // verification failure, then a block left unlocked.
    if (stopped)
        out.code = kNoReply;
    else if (failure != 0)
        out.code = failure;
    else if (lock != 0)
        out.code = kNotLocked;
    return out;
}

}  // namespace modbus::rtd
