// Frames, CRC, request grouping, reply checks and value decoding of the Modbus master, on bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "modbus/ModbusProtocol.h"

using namespace modbus;

namespace {

// A normal reply to request carrying regs, with its CRC.
std::vector<std::uint8_t> Reply(std::uint8_t slave, const std::vector<std::uint16_t>& regs) {
    // Builds a function 0x03 reply: slave, function, byte count 2 × n, each register high byte
    // first, then the CRC low byte first. For example, Reply(1, {7, 8}) is 01 03 04 00 07 00 08
    // followed by two CRC bytes.
    std::vector<std::uint8_t> r{slave, 0x03, static_cast<std::uint8_t>(2 * regs.size())};
    for (std::uint16_t v : regs) {
        r.push_back(static_cast<std::uint8_t>(v >> 8));
        r.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    // The CRC covers every byte before it.
    const std::uint16_t crc = Crc16(r.data(), r.size());
    r.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    return r;
}

// Splits the float's IEEE bits into high and low 16-bit halves; memcpy reads the bits without type
// punning. For example, 1.5f gives 0x3FC0 and 0x0000.
std::pair<std::uint16_t, std::uint16_t> FloatRegs(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits & 0xFFFF)};
}

PollField F(int regNo, FieldType type, int variable) {
    // The register number goes through RegisterAddress, so both 40001-style numbers and plain
    // addresses are accepted.
    return {RegisterAddress(regNo), type, variable};
}

}  // namespace

TEST(ModbusCrc, KnownAnswersAndTheZeroCheckOfAWholeFrame) {
    const RequestFrame f = BuildReadRequest(1, 0, 10);
    EXPECT_EQ(f, (RequestFrame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    // The CRC of the first six bytes is 0xCDC5 and goes into the frame low byte first (C5 CD);
    // running the CRC over the whole frame, CRC included, gives 0.
    EXPECT_EQ(Crc16(f.data(), 6), 0xCDC5);
    EXPECT_EQ(Crc16(f.data(), 8), 0);
    // Slave 17, start 0x006B, 3 registers: the published example (CRC 76 87).
    EXPECT_EQ(BuildReadRequest(17, 0x6B, 3), (RequestFrame{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}));
    // Empty input leaves the initial value.
    EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
}

TEST(ModbusRequests, RegisterNumbersToAddresses) {
    // Numbers from 40001 to 40001 + 65535 lose the 40001 offset; numbers from 0 to 40000 are used
    // as addresses unchanged; anything else gives -1.
    EXPECT_EQ(RegisterAddress(40001), 0);
    EXPECT_EQ(RegisterAddress(40006), 5);
    EXPECT_EQ(RegisterAddress(5), 5);
    EXPECT_EQ(RegisterAddress(0), 0);
    EXPECT_EQ(RegisterAddress(40000), 40000);
    EXPECT_EQ(RegisterAddress(40001 + 65535), 65535);
    EXPECT_EQ(RegisterAddress(40001 + 65536), -1);
    EXPECT_EQ(RegisterAddress(-3), -1);
}

TEST(ModbusRequests, GroupingTable) {
    using T = FieldType;
    struct Case {
        const char* what;
        std::vector<PollField> fields;
        std::vector<std::pair<int, int>> requests;  // start, count
    };
    std::vector<PollField> many;
    // 70 floats occupy 140 registers at even addresses 0 to 138.
    for (int i = 0; i < 70; ++i) many.push_back(F(40001 + 2 * i, T::Float32, i));
    const Case cases[] = {
        {"float, float, int in one request",
         {F(40001, T::Float32, 0), F(40003, T::Float32, 1), F(40010, T::Int16, 2)},
         {{0, 10}}},
        {"a gap of 27 registers splits",
         {F(40001, T::Float32, 0), F(40030, T::Float32, 1)},
         {{0, 2}, {29, 2}}},
        {"a gap of exactly 20 is bridged", {F(40001, T::Int16, 0), F(40022, T::Int16, 1)}, {{0, 22}}},
        {"a gap of 21 splits", {F(40001, T::Int16, 0), F(40023, T::Int16, 1)}, {{0, 1}, {22, 1}}},
        {"configuration order does not matter", {F(40010, T::Int16, 0), F(40001, T::Float32, 1)}, {{0, 10}}},
        {"5 and 40006 are one address", {F(5, T::Int16, 0), F(40006, T::Int16, 1)}, {{5, 1}}},
        {"a float over an integer at the same address widens the span",
         {F(5, T::Int16, 0), F(40006, T::Float32, 1)},
         {{5, 2}}},
        {"140 registers are split at 125", many, {{0, 124}, {124, 16}}},
        {"a float in the last register cannot be read", {F(40001 + 65535, T::Float32, 0)}, {}},
        {"nothing acquired, no request", {}, {}},
    };
    for (const Case& c : cases) {
        const auto requests = BuildRequests(c.fields, 1);
        ASSERT_EQ(requests.size(), c.requests.size()) << c.what;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].start, c.requests[i].first) << c.what;
            EXPECT_EQ(requests[i].count, c.requests[i].second) << c.what;
            // Each request carries the frame for its own start and count for slave 1.
            EXPECT_EQ(requests[i].frame, BuildReadRequest(1, requests[i].start, requests[i].count)) << c.what;
            EXPECT_LE(requests[i].count, kMaxRegistersPerRequest) << c.what;
        }
    }
}

TEST(ModbusReply, DecodesFloatsAcrossTwoRegistersAndSignedIntegers) {
    // Variable indices 1, 0, 2 are not in field order: decoded values land at their variable
    // index. The request spans 10 registers, addresses 0 to 9.
    const auto requests = BuildRequests(
        {F(40001, FieldType::Float32, 1), F(40003, FieldType::Float32, 0), F(40010, FieldType::Int16, 2)}, 1);
    ASSERT_EQ(requests.size(), 1u);
    // 0xEEEE fills registers 4 to 8, which belong to no field.
    std::vector<std::uint16_t> regs(10, 0xEEEE);
    const auto [h0, l0] = FloatRegs(1.5f);
    const auto [h1, l1] = FloatRegs(-1234.5f);
    regs[0] = h0, regs[1] = l0, regs[2] = h1, regs[3] = l1;
    // 0xFF85 read as a signed 16-bit value is -123.
    regs[9] = 0xFF85;  // -123
    const auto reply = Reply(1, regs);
    // 0x3FC00000 arrives as 3F C0 00 00: the lower register carries the high half.
    EXPECT_EQ(reply[3], 0x3F);
    EXPECT_EQ(reply[4], 0xC0);
    std::vector<FieldValue> values(3);
    ASSERT_TRUE(DecodeCheckedReply(requests[0], 1, reply.data(), reply.size(), values));
    EXPECT_EQ(values[1].value, 1.5);
    EXPECT_EQ(values[0].value, -1234.5);
    EXPECT_EQ(values[2].value, -123);
    EXPECT_EQ(values[2].type, FieldType::Int16);
    std::string line;
    AppendValues(values, line);
    // AppendValues writes in variable order, each value followed by one blank.
    EXPECT_EQ(line, "-1234.5 1.5 -123 ");
}

TEST(ModbusReply, EveryMalformedReplyIsRefusedAndWritesNothing) {
    const auto requests = BuildRequests({F(40001, FieldType::Int16, 0), F(40002, FieldType::Int16, 1)}, 1);
    const auto good = Reply(1, {7, 8});
    auto withCrc = [](std::vector<std::uint8_t> r) {
        const std::uint16_t crc = Crc16(r.data(), r.size());
        r.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        r.push_back(static_cast<std::uint8_t>(crc >> 8));
        return r;
    };
    auto badCrc = good;
    // Flipping one bit of the last byte, the CRC's high byte, spoils the CRC.
    badCrc.back() ^= 1;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        ReplyStatus status;
    };
    const Case cases[] = {
        {"good", good, ReplyStatus::Ok},
        {"another slave", Reply(2, {7, 8}), ReplyStatus::WrongSlave},
        {"bad CRC", badCrc, ReplyStatus::BadCrc},
        {"exception reply", withCrc({1, 0x83, 0x02}), ReplyStatus::WrongFunction},
        {"another function", withCrc({1, 0x04, 4, 0, 7, 0, 8}), ReplyStatus::WrongFunction},
        {"byte count of one register", Reply(1, {7}), ReplyStatus::WrongCount},
        {"three registers for two", Reply(1, {7, 8, 9}), ReplyStatus::WrongCount},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 3), ReplyStatus::TooShort},
        {"one byte", {1}, ReplyStatus::TooShort},
        {"nothing", {}, ReplyStatus::TooShort},
    };
    for (const Case& c : cases) {
        // Every slot is preset to 42 so that a refused reply can be shown to have left the values
        // untouched.
        std::vector<FieldValue> values(2, FieldValue{FieldType::Int16, 42});
        ReplyStatus status;
        const bool ok = DecodeCheckedReply(requests[0], 1, c.reply.data(), c.reply.size(), values, &status);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(ok, c.status == ReplyStatus::Ok) << c.what;
        if (!ok) {
            EXPECT_EQ(values[0].value, 42) << c.what;
            EXPECT_EQ(values[1].value, 42) << c.what;
        }
    }
}

TEST(ModbusReply, ValuesAreWrittenAsIntegersOrSixSignificantDigitsWithADecimalPoint) {
    std::vector<FieldValue> values = {{FieldType::Float32, 3.14159265},
                                      {FieldType::Float32, 1e7},
                                      {FieldType::Float32, 0.0001},
                                      {FieldType::Int16, -32768},
                                      {FieldType::Float32, 0}};
    std::string line = "x ";
    // Values are appended to the existing text. Floats keep six significant digits (3.14159265
    // gives 3.14159 and 1e7 gives 1e+07), and Int16 values are written as plain integers.
    AppendValues(values, line);
    EXPECT_EQ(line, "x 3.14159 1e+07 0.0001 -32768 0 ");
}

TEST(ModbusReply, TimeStampHasTwoBlanksBeforeTheFirstValue) {
    // 17 characters of date and time, with '/' at index 2 and ':' at index 11, followed by two
    // blanks.
    const std::string s = LineTimeStamp(0);
    ASSERT_EQ(s.size(), 19u);
    EXPECT_EQ(s.substr(17), "  ");
    EXPECT_EQ(s[2], '/');
    EXPECT_EQ(s[11], ':');
}
