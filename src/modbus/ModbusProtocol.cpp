/*
 * Builds and checks Modbus RTU frames in memory. BuildRequests sorts the polled fields by address
 * and packs them into Read Holding Registers requests, each carrying its ready frame. A reply read
 * for a request goes through CheckReply and then DecodeReply, which writes each field's value at
 * its variable position. AppendValues and LineTimeStamp then turn those values into the text of a
 * data line. Crc16 both signs outgoing frames and validates incoming ones.
 */
#include "modbus/ModbusProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

namespace modbus {

namespace {

// Each entry is byte i run through eight shift-and-xor steps of the reflected polynomial, so Crc16
// can process a whole byte with one lookup instead of eight bit steps.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

constexpr std::size_t kReplyOverhead = 5;  // slave, function, byte count, CRC (2)

}  // namespace

// This is the byte-at-a-time form of the bitwise CRC: the low byte of the running value, xored
// with the next data byte, picks the table entry that is folded into the running value shifted
// down. Running it over a frame together with its appended CRC (low byte first) yields 0, which
// CheckReply relies on.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

RequestFrame BuildReadRequest(std::uint8_t slave, std::uint16_t start, std::uint16_t count) {
    RequestFrame f{slave,
                   kReadHoldingRegisters,
                   static_cast<std::uint8_t>(start >> 8),
                   static_cast<std::uint8_t>(start & 0xFF),
                   static_cast<std::uint8_t>(count >> 8),
                   static_cast<std::uint8_t>(count & 0xFF),
                   0,
                   0};
    // The CRC covers the six header bytes only and is stored low byte first, unlike the big-endian
    // start and count.
    const std::uint16_t crc = Crc16(f.data(), 6);
    f[6] = static_cast<std::uint8_t>(crc & 0xFF);
    f[7] = static_cast<std::uint8_t>(crc >> 8);
    return f;
}

int RegisterAddress(int regNo) {
    // Numbers from 40001 up are shifted down, so 40001 gives 0 and 40003 gives 2; smaller numbers
    // pass unchanged, so 100 stays 100. The long long keeps the subtraction from overflowing for
    // any int. 105537 maps to 65536 and gives -1, as does any negative number.
    const long long address = regNo >= kHoldingBase ? static_cast<long long>(regNo) - kHoldingBase : regNo;
    return address < 0 || address > 0xFFFF ? -1 : static_cast<int>(address);
}

std::vector<ModbusRequest> BuildRequests(const std::vector<PollField>& fields, std::uint8_t slave) {
    std::vector<PollField> sorted;
    for (const PollField& f : fields)
        // A field whose registers would run past the last address cannot be read.
        if (f.address >= 0 && f.address + RegisterCount(f.type) <= 0x10000) sorted.push_back(f);
    // The stable sort keeps fields with equal addresses in their input (variable) order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PollField& a, const PollField& b) { return a.address < b.address; });

    std::vector<ModbusRequest> out;
    ModbusRequest cur;
    int span = 0;
    bool open = false;
    // Finishes the open request: its count is the covered span, and its frame is built from that
    // count. Doing nothing when no request is open lets the final call after the loop be
    // unconditional.
    auto close = [&] {
        if (!open) return;
        cur.count = static_cast<std::uint16_t>(span);
        cur.frame = BuildReadRequest(slave, cur.start, cur.count);
        out.push_back(std::move(cur));
        cur = {};
        open = false;
    };
    for (const PollField& f : sorted) {
        const int n = RegisterCount(f.type);
        if (open) {
            // Sorting keeps offset from being negative. Example: a float at 0 opens a request with
            // span 2. A float at 10 leaves a gap of 8, so it joins and the span becomes 12. A
            // float at 40 would leave a gap of 28, over kMaxGap, and start a new request.
            const int offset = f.address - cur.start;
            // Beyond a small gap, or past what one request may carry: a new request.
            const bool farAway = offset > span && offset - span > kMaxGap;
            if (farAway || offset + n > kMaxRegistersPerRequest) close();
        }
        if (!open) {
            cur.start = static_cast<std::uint16_t>(f.address);
            span = 0;
            open = true;
        }
        // A field sharing a register with the one before it (the same address written two ways)
        // is decoded from the same registers; the span only grows to cover it.
        span = std::max(span, f.address - cur.start + n);
        cur.fields.push_back(f);
    }
    close();
    return out;
}

// Text for a status in messages; a value outside the enumerators gives an empty string.
const char* ReplyStatusName(ReplyStatus status) {
    switch (status) {
        case ReplyStatus::Ok:
            return "ok";
        case ReplyStatus::TooShort:
            return "too short";
        case ReplyStatus::WrongSlave:
            return "wrong slave";
        case ReplyStatus::BadCrc:
            return "bad CRC";
        case ReplyStatus::WrongFunction:
            return "wrong function";
        case ReplyStatus::WrongCount:
            return "wrong byte count";
    }
    return "";
}

ReplyStatus CheckReply(const ModbusRequest& request, std::uint8_t slave, const std::uint8_t* reply,
                       std::size_t length) {
    // A reply for count registers is two data bytes per register plus the five overhead bytes; for
    // two registers that is 9.
    const std::size_t expected = kReplyOverhead + 2u * request.count;
    // Order as the master sees a frame: whose it is, whether it arrived whole, then what it says.
    if (length < 2) return ReplyStatus::TooShort;
    if (reply[0] != slave) return ReplyStatus::WrongSlave;
    // A CRC failure on a frame shorter than a full reply is reported as truncation rather than
    // corruption. A five-byte exception reply with a sound CRC passes this test and is caught by
    // the function check.
    if (Crc16(reply, length) != 0) return length < expected ? ReplyStatus::TooShort : ReplyStatus::BadCrc;
    if (reply[1] != kReadHoldingRegisters) return ReplyStatus::WrongFunction;
    // The byte count must match the request, and the length must be exactly the expected one, so
    // trailing bytes are refused too.
    if (length < 3 || reply[2] != 2u * request.count || length != expected) return ReplyStatus::WrongCount;
    return ReplyStatus::Ok;
}

void DecodeReply(const ModbusRequest& request, const std::uint8_t* reply, std::vector<FieldValue>& values) {
    // Register data starts after slave, function and byte count; the reply is expected to have
    // passed CheckReply.
    const std::uint8_t* data = reply + 3;
    for (const PollField& f : request.fields) {
        // A field whose variable has no slot in values is skipped, as is one whose registers fall
        // outside the reply; in both cases its slot is left untouched.
        if (f.variable < 0 || static_cast<std::size_t>(f.variable) >= values.size()) continue;
        const std::size_t at = 2u * static_cast<std::size_t>(f.address - request.start);
        if (at + 2u * RegisterCount(f.type) > 2u * request.count) continue;
        FieldValue& v = values[static_cast<std::size_t>(f.variable)];
        v.type = f.type;
        if (f.type == FieldType::Int16) {
            // High byte first, then reinterpreted as signed: bytes FF FE give -2.
            v.value = static_cast<std::int16_t>(static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]));
        } else {
            // The lower register supplies the top 16 bits, and memcpy copies the bit pattern into
            // a float; bytes 3F 80 00 00 give 1.0.
            const std::uint32_t bits = (static_cast<std::uint32_t>(data[at]) << 24) |
                                       (static_cast<std::uint32_t>(data[at + 1]) << 16) |
                                       (static_cast<std::uint32_t>(data[at + 2]) << 8) | data[at + 3];
            float f32;
            std::memcpy(&f32, &bits, sizeof f32);
            v.value = f32;
        }
    }
}

bool DecodeCheckedReply(const ModbusRequest& request, std::uint8_t slave, const std::uint8_t* reply,
                        std::size_t length, std::vector<FieldValue>& values, ReplyStatus* status) {
    const ReplyStatus s = CheckReply(request, slave, reply, length);
    // status is optional; when it is given, it receives the check result even on failure.
    if (status) *status = s;
    if (s != ReplyStatus::Ok) return false;
    DecodeReply(request, reply, values);
    return true;
}

void AppendValues(const std::vector<FieldValue>& values, std::string& line) {
    char buf[64];
    for (const FieldValue& v : values) {
        std::to_chars_result r;
        // Int16 values are whole numbers held in a double, so converting them to long long prints
        // them without a fraction. Floats use the general form with six significant digits.
        // to_chars ignores the locale, so the decimal separator is a point.
        if (v.type == FieldType::Int16)
            r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v.value));
        else
            r = std::to_chars(buf, buf + sizeof buf, v.value, std::chars_format::general, 6);
        line.append(buf, r.ptr);
        line += ' ';
    }
}

std::string LineTimeStamp(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // localtime_r is the thread-safe POSIX form, filling tm instead of a shared static.
    localtime_r(&t, &tm);
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S ", &tm);
    // The strftime format already ends with one blank; the appended one makes the two blanks that
    // begin a data line.
    return std::string(buf, n) + " ";
}

}  // namespace modbus
