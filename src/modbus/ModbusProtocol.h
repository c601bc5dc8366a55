#pragma once
// Modbus RTU master without any I/O: the CRC, the Read Holding Registers frame, the grouping of
// fields into requests, the check of a reply and the decoding of its registers into a data line.
// Everything here works on bytes in memory, so the exact frames and the decoder are tested (and
// fuzzed) without a serial line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modbus {

inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
// The most registers one Read Holding Registers request may ask for (the protocol's limit).
inline constexpr int kMaxRegistersPerRequest = 125;
// Registers further apart than this start a new request; the ones in a smaller gap are read and
// ignored.
inline constexpr int kMaxGap = 20;
// The first register number of the holding-register notation (40001 = address 0).
inline constexpr int kHoldingBase = 40001;

enum class FieldType : int { Float32 = 0, Int16 = 1 };

// The Modbus CRC-16 (reflected polynomial 0xA001, initial value 0xFFFF). Sent low byte first; a
// frame with its CRC appended has a CRC of 0.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

using RequestFrame = std::array<std::uint8_t, 8>;
// slave, 0x03, start (high, low), count (high, low), CRC (low, high).
RequestFrame BuildReadRequest(std::uint8_t slave, std::uint16_t start, std::uint16_t count);

// The register address of a register number: 40001 and above count from 40001, below it the
// number is the address itself. Numbers outside 0..65535 after that have no address (-1).
int RegisterAddress(int regNo);
inline int RegisterCount(FieldType type) {
    return type == FieldType::Float32 ? 2 : 1;
}

// One polled field as the request builder sees it.
struct PollField {
    int address = 0;
    FieldType type = FieldType::Float32;
    int variable = 0;  // position among the acquired fields (the column it fills)
};

struct ModbusRequest {
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    RequestFrame frame{};
    std::vector<PollField> fields;  // in register order
};

// Groups the fields (in variable order) into requests: sorted by address, one field per address
// (the first in variable order wins), gaps of up to kMaxGap registers bridged, and a request closed
// before it would pass kMaxRegistersPerRequest registers or the end of the address space.
std::vector<ModbusRequest> BuildRequests(const std::vector<PollField>& fields, std::uint8_t slave);

enum class ReplyStatus {
    Ok,
    TooShort,       // fewer bytes than a normal reply to this request
    WrongSlave,     // a different slave ID
    BadCrc,         // the CRC over the whole frame is not 0
    WrongFunction,  // not 0x03 (an exception reply has 0x83)
    WrongCount,     // byte count other than 2 x registers, or a length that does not match it
};
const char* ReplyStatusName(ReplyStatus status);

// Checks a complete reply to request (length bytes at reply).
ReplyStatus CheckReply(const ModbusRequest& request, std::uint8_t slave, const std::uint8_t* reply,
                       std::size_t length);

// A value read for one acquired field this cycle (0 when its request went unanswered).
struct FieldValue {
    FieldType type = FieldType::Float32;
    double value = 0;
};

// Decodes the registers of a checked reply into values[field.variable] for the request's fields.
// "16-Bit Integer" is a signed 16-bit number, high byte first; "32-Bit Float" is an IEEE single
// whose four bytes arrive from most to least significant (the lower register holds the high half).
void DecodeReply(const ModbusRequest& request, const std::uint8_t* reply, std::vector<FieldValue>& values);

// Checks and decodes in one step; false (and nothing written) unless the reply is Ok.
bool DecodeCheckedReply(const ModbusRequest& request, std::uint8_t slave, const std::uint8_t* reply,
                        std::size_t length, std::vector<FieldValue>& values, ReplyStatus* status = nullptr);

// Appends one value per field, each followed by one blank: integers as plain decimals, floats as
// printf's "%g" (six significant digits), with a decimal point whatever the locale.
void AppendValues(const std::vector<FieldValue>& values, std::string& line);

// The local clock as a data line begins: "MM/DD/YY HH:MM:SS" and two blanks.
std::string LineTimeStamp(std::int64_t unixSeconds);

}  // namespace modbus
