// The board calibration's frames, reply checks and the dialog's number rules, as bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "modbus/ModbusProtocol.h"
#include "modbus/RtdBoard.h"

namespace rtd = modbus::rtd;

namespace {

// Upper-case hex bytes joined by single spaces; upTo 0 means all bytes, otherwise only the first
// upTo. The trailing space is dropped, so an empty vector gives an empty string.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t upTo = 0) {
    std::string s;
    char b[4];
    for (std::size_t k = 0; k < bytes.size() && (upTo == 0 || k < upTo); ++k) {
        std::snprintf(b, sizeof b, "%02X ", bytes[k]);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

TEST(RtdBoard, RequestFrames) {
    EXPECT_EQ(Hex(rtd::ReadRequest(rtd::kLiveStart, rtd::kLiveRegisters)), "01 03 00 73 00 0B F5 D6");
    EXPECT_EQ(Hex(rtd::ReadRequest(rtd::kPointsStart, 2 * rtd::kPointsFloats)), "01 03 01 2D 00 3E 55 EF");
    EXPECT_EQ(Hex(rtd::ReadRequest(rtd::kLockRegister, 1)), "01 03 01 2C 00 01 44 3F");
    // 22 floats are 44 registers (0x2C) and 88 data bytes (0x58), so the frame is 7 header bytes +
    // 88 + 2 CRC bytes = 97, with 1.5f sent big-endian as 3F C0 00 00.
    const auto pressure = rtd::WriteFloatsRequest(rtd::kPressureStart, std::vector<float>(22, 1.5f));
    EXPECT_EQ(pressure.size(), 97u);
    EXPECT_EQ(Hex(pressure, 11), "01 10 01 2D 00 2C 58 3F C0 00 00");
    // 6 floats make 12 registers and 24 bytes (0x18), so 7 + 24 + 2 = 33.
    const auto temperature = rtd::WriteFloatsRequest(rtd::kTemperatureStart, std::vector<float>(6, 0.0f));
    EXPECT_EQ(temperature.size(), 33u);
    EXPECT_EQ(Hex(temperature, 7), "01 10 01 5F 00 0C 18");
    // One register, sent high byte first: 7 + 2 + 2 = 11 bytes.
    const auto lock = rtd::LockWriteRequest(0x5AC3);
    EXPECT_EQ(Hex(lock, 9), "01 10 01 2C 00 01 02 5A C3");
    EXPECT_EQ(lock.size(), 11u);
    // Every frame carries its CRC: the CRC over the whole frame is zero.
    for (const auto& f : {pressure, temperature, lock}) EXPECT_EQ(rtd::CheckFrame(f.data(), f.size()), 0);
}

// Appends the CRC low byte first, which is the order the frame checks expect.
std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> f) {
    const std::uint16_t crc = modbus::Crc16(f.data(), f.size());
    f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
}

TEST(RtdBoard, ReplyChecks) {
    // frameCode is what CheckFrame returns, readCode what CheckReadReply returns when one register
    // is expected, and writeCode what CheckWriteReply returns after two were written. 0x83 and
    // 0x90 are the read and write functions with the high bit set, so each one is an exception to
    // only one of the two checks.
    struct Case {
        std::vector<std::uint8_t> frame;
        int frameCode;
        int readCode;   // reading 1 register
        int writeCode;  // after writing 2 registers
        int exception;
    } cases[] = {
        {WithCrc({1, 3, 2, 0x5A, 0xC3}), 0, 1, rtd::kFunction, 0},
        {WithCrc({1, 3, 4, 0, 0, 0, 0}), 0, rtd::kByteCount, rtd::kFunction, 0},
        {WithCrc({1, 0x83, 2}), 0, rtd::kException, rtd::kFunction, 2},
        {WithCrc({1, 0x90, 3}), 0, rtd::kFunction, rtd::kException, 3},
        {WithCrc({1, 0x10, 1, 0x2D, 0, 2}), 0, rtd::kFunction, 2, 0},
        {WithCrc({1, 0x10, 1, 0x2D, 0, 3}), 0, rtd::kFunction, rtd::kCountEcho, 0},
        {WithCrc({2, 3, 2, 0, 0}), rtd::kOtherSlave, 1, rtd::kFunction, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtd::CheckFrame(c.frame.data(), c.frame.size()), c.frameCode) << Hex(c.frame);
        std::vector<std::uint16_t> regs;
        int exception = 0;
        // The frame from slave 2 still reads as one register here; the foreign address shows up in
        // the CheckFrame result.
        EXPECT_EQ(rtd::CheckReadReply(c.frame.data(), c.frame.size(), 1, regs, &exception), c.readCode)
            << Hex(c.frame);
        int wException = 0;
        EXPECT_EQ(rtd::CheckWriteReply(c.frame.data(), c.frame.size(), 2, &wException), c.writeCode)
            << Hex(c.frame);
        // The check that does not see an exception leaves its output at 0, so the larger of the
        // two is the code that was reported.
        EXPECT_EQ(std::max(exception, wException), c.exception) << Hex(c.frame);
    }
    auto bad = WithCrc({1, 3, 2, 0, 0});
    // Flipping one CRC bit must give kCrcError.
    bad.back() ^= 1;
    EXPECT_EQ(rtd::CheckFrame(bad.data(), bad.size()), rtd::kCrcError);
}

TEST(RtdBoard, AccessCodeText) {
    // Digits are read up to the first one that does not fit, as decimal or as hex after 0x or 0X:
    // "12ab" gives 12 and "0x5AG" gives 0x5A. Text with no leading digit gives 0, and of the 19
    // digits only the first 15 are kept.
    const std::pair<std::string, long long> cases[] = {
        {"23235", 23235}, {"0x5AC3", 0x5AC3}, {"0X5ac3", 0x5AC3},
        {"12ab", 12},     {"0x5AG", 0x5A},    {"", 0},
        {"abc", 0},       {"-5", 0},          {"1234567890123456789", 123456789012345},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(rtd::ParseAccessCode(text), value) << text;
    EXPECT_EQ(rtd::WrongAccessCodeMessage(0x7B),
              "The password entered 7B is not correct. Please reenter the password");
}

TEST(RtdBoard, SetPointsMustAscend) {
    auto points = [](std::vector<float> values) {
        std::vector<rtd::Point> p;
        for (float v : values) p.push_back({0, v});
        return p;
    };
    int i = -1, j = -1;
    EXPECT_FALSE(rtd::FindDescendingPair(points({0, 1000, 1000, 3000}), i, j));
    const auto bad = points({0, 2000, 1000, 3000});
    ASSERT_TRUE(rtd::FindDescendingPair(bad, i, j));
    // Equal neighbours pass. i and j index the falling pair, 1 (2000) and 2 (1000), and the values
    // are printed with two decimals.
    EXPECT_EQ(
        rtd::DescendingMessage(bad, i, j),
        "Set points have to be in ascending order. Currently, setpoint #: 1 (2000.00) is > setpoint #: 2 "
        "(1000.00)");
}

}  // namespace
