// A Modbus reply from any bytes: the first two bytes choose the polled fields (their count and
// types), the rest is the reply. The check and decoder must never crash, never write a value from
// a refused frame, and accept only frames of the request's exact length with a good CRC.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modbus/ModbusProtocol.h"

using namespace modbus;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Up to 16 fields two registers apart from address data[0] % 8, types from the bits of data[1].
    const int count = 1 + data[1] % 16;
    std::vector<PollField> fields;
    for (int i = 0; i < count; ++i)
        fields.push_back(
            {data[0] % 8 + 2 * i, (data[1] >> (i % 8)) & 1 ? FieldType::Int16 : FieldType::Float32, i});
    const auto requests = BuildRequests(fields, 1);
    Check(requests.size() == 1);
    const ModbusRequest& r = requests.front();
    Check(r.count <= kMaxRegistersPerRequest && Crc16(r.frame.data(), r.frame.size()) == 0);

    const std::uint8_t* reply = data + 2;
    const std::size_t length = size - 2;
    std::vector<FieldValue> values(static_cast<std::size_t>(count), FieldValue{FieldType::Int16, 7});
    ReplyStatus status;
    const bool ok = DecodeCheckedReply(r, 1, reply, length, values, &status);
    Check(ok == (status == ReplyStatus::Ok));
    if (!ok) {
        for (const FieldValue& v : values) Check(v.value == 7 && v.type == FieldType::Int16);
    } else {
        Check(length == 5u + 2u * r.count && reply[0] == 1 && reply[1] == 3 && Crc16(reply, length) == 0);
    }
    std::string line;
    AppendValues(values, line);
    std::size_t blanks = 0;
    for (char c : line) blanks += c == ' ';
    Check(blanks == values.size());
    return 0;
}
