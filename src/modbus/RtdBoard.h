#pragma once
// The sensor-interface board's calibration over Modbus RTU (slave 1): its register map, the
// request frames and reply checks as pure functions over bytes, the request routines over an open
// serial line, and the write of one calibration table behind the board's lock with its
// verification. The dialog's worker and the command line share all of it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDevice;

namespace modbus::rtd {

inline constexpr std::uint8_t kSlave = 1;
// The access code: written to the lock register to open (and again to close) the calibration
// block, and typed by the user before a write. It is a setting agreed with the board (see
// RtdSettings.h); this is its default, which the board simulator also starts with.
inline constexpr std::uint16_t kDefaultAccessCode = 0x5AC3;
inline constexpr int kBaudRate = 9600;
inline constexpr int kReadTimeoutMs = 1000;

inline constexpr int kLiveStart = 115;
inline constexpr int kLiveRegisters = 11;
inline constexpr int kLivePressureAdc = 115;
inline constexpr int kLivePsi = 119;
inline constexpr int kLiveTemperatureAdc = 122;
inline constexpr int kLiveFahrenheit = 124;
inline constexpr int kLockRegister = 300;
inline constexpr int kPointsStart = 301;
inline constexpr int kPointsFloats = 31;
inline constexpr int kPressurePoints = 11;
inline constexpr int kTemperaturePoints = 3;
inline constexpr int kPressureStart = 301;
inline constexpr int kTemperatureStart = 351;
inline constexpr int kTemperatureFirstFloat = 25;  // of the 31 floats read from 301

// Result codes of the routines and of a table write.
enum Code : int {
    kNoReply = -1,
    kCrcError = -2,
    kOtherSlave = -3,
    kCountEcho = -5,
    kNotUnlocked = -8,
    kNotLocked = -9,
    kByteCount = -10,  // also: the read-back differs from what was written
    kFunction = -11,   // also: the read-back failed
    kException = -83,
};

enum class TableKind { Pressure, Temperature };

// One calibration point: the raw ADC value and the engineering value (psi or °F).
struct Point {
    float adc = 0;
    float value = 0;
    bool operator==(const Point&) const = default;
};

// ---- frames ----
std::vector<std::uint8_t> ReadRequest(std::uint16_t start, std::uint16_t count);
// Function 16 with the floats most significant byte first.
std::vector<std::uint8_t> WriteFloatsRequest(std::uint16_t start, const std::vector<float>& values);
// Register 300 written with code.
std::vector<std::uint8_t> LockWriteRequest(std::uint16_t code);
// An IEEE single from two registers (the lower address carries the high half) and back.
float FloatFromRegisters(std::uint16_t high, std::uint16_t low);
void FloatToRegisters(float v, std::uint16_t& high, std::uint16_t& low);
// Checks a whole reply frame (slave, CRC): 0, kOtherSlave or kCrcError.
int CheckFrame(const std::uint8_t* frame, std::size_t length);
// A read reply (frame checked): count registers into out; kByteCount, kException (*exception set)
// or kFunction.
int CheckReadReply(const std::uint8_t* frame, std::size_t length, int count, std::vector<std::uint16_t>& out,
                   int* exception);
// An 8-byte write reply (frame checked): the registers written, kCountEcho, kException or kFunction.
int CheckWriteReply(const std::uint8_t* frame, std::size_t length, int written, int* exception);

// The message of a failed read (kind 1) or write (kind 2) of the tables.
std::string FailureMessage(int kind, int code);
// The access-code refusal and the ascending-order refusal (points counted from 0).
std::string WrongAccessCodeMessage(long long entered);
std::string DescendingMessage(const std::vector<Point>& points, int i, int j);
// The text of a Modbus exception code.
std::string ExceptionText(int code);
// The access-code dialog's text as a number: "0x"/"0X" hexadecimal, else decimal, the first 15
// characters, stopping at the first character that does not belong; nothing usable gives 0.
long long ParseAccessCode(const std::string& text);
// The first pair i < j with set point i greater than set point j: false when they ascend (equal
// set points pass).
bool FindDescendingPair(const std::vector<Point>& points, int& i, int& j);

// ---- requests over an open line ----
// Waits: the half-second pauses between requests; returning false stops the exchange (a stop was
// asked for). The default sleeps.
using PauseFn = std::function<bool(int ms)>;

class BoardClient {
public:
    explicit BoardClient(CDevice& line, PauseFn pause = {});

    // Each returns its count on success or a negative code; exception receives the exception
    // code of an exception reply.
    int ReadRegisters16(int start, int count, std::vector<std::uint16_t>& out, int* exception = nullptr);
    int ReadRegisterFloats(int start, int n, std::vector<float>& out, int* exception = nullptr);
    int WriteRegisterFloats(int start, const std::vector<float>& values, int* exception = nullptr);
    // The lock register's value after the call, or a negative code. accessCode is what the board
    // toggles its lock on, whichever state is wanted.
    int SetCalibrationLock(std::uint16_t wanted, std::uint16_t accessCode);
    bool Pause(int ms) { return pause_(ms); }

    // The live block: pressure ADC, psi, temperature ADC, °F.
    struct Live {
        float pressureAdc = 0, psi = 0, temperatureAdc = 0, fahrenheit = 0;
    };
    int ReadLive(Live& out, int* exception = nullptr);
    // Both tables from the 31 floats at 301.
    int ReadTables(std::vector<Point>& pressure, std::vector<Point>& temperature, int* exception = nullptr);

private:
    int Exchange(const std::vector<std::uint8_t>& request, std::size_t awaited,
                 std::vector<std::uint8_t>& reply);

    CDevice& line_;
    PauseFn pause_;
};

// What a table write did. code 0: written and verified, the block locked again. On a failed
// verification, differing lists the points (from 0) whose read-back differs; locked tells whether
// the lock register read 0 at the end (after a refused unlock too), and is empty when the board's
// last answer about it could not be had.
struct WriteOutcome {
    int code = 0;
    std::vector<int> differing;
    std::optional<bool> locked;
};

// Unlocks with accessCode, writes the table, reads it back, compares exactly and locks again,
// whatever happened in between. A stop during the pauses ends with kNoReply after the lock was
// tried.
WriteOutcome WriteTable(BoardClient& board, TableKind kind, const std::vector<Point>& points,
                        std::uint16_t accessCode);

}  // namespace modbus::rtd
