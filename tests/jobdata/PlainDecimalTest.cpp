#include "jobdata/PlainDecimal.h"
#include "jobdata/PlainDecimalReader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool Separator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// One number through the reader of separated numbers: whether it was taken, its end and value.
// (That reader skips separators before a number; here the number must start at `first`.) The
// portable path, which processors without the one-step path take, must give the same.
bool ReadOne(const char* first, const char* end, const char* readable, const char*& stop, double& out) {
    if (first != end && Separator(*first)) return false;
    const char* p = first;
    const char* q = first;
    double portable = -1;
    const bool taken = jobdata::ReadPlainDecimals(p, end, readable, &out, 1) == 1;
    const bool portableTaken = jobdata::ReadPlainDecimalsPortable(q, end, &portable, 1) == 1;
    EXPECT_EQ(portableTaken, taken) << std::string(first, end);
    if (!taken) return false;
    EXPECT_EQ(q, p) << std::string(first, end);
    EXPECT_EQ(std::memcmp(&portable, &out, sizeof out), 0) << std::string(first, end);
    stop = p;
    return true;
}

// Every run of whole and fraction digits up to 17 each, at every offset within an eight-byte
// word, followed by each kind of byte that may end or spoil a number: a plain decimal must give
// from_chars' bits and end where it does; anything else must be refused so that the general
// reader takes it. The same holds for the reader of separated numbers.
TEST(PlainDecimal, AgreesWithFromCharsAtEveryLengthOffsetAndFollower) {
    const std::string followers[] = {"", " 7", ",7", "\t7", "e3", ".", "x", "/", ":", "\xC3\xA9", "\r"};
    const char digitCycle[] = "9071836254";
    for (int whole = 0; whole <= 17; ++whole)
        for (int fraction = -1; fraction <= 17; ++fraction)  // -1: no point at all
            for (int offset = 0; offset < 8; ++offset)
                for (const std::string& follower : followers)
                    for (const bool negative : {false, true}) {
                        std::string number = negative ? "-" : "";
                        for (int k = 0; k < whole; ++k) number += digitCycle[(k + offset) % 10];
                        if (fraction >= 0) number += '.';
                        for (int k = 0; k < fraction; ++k) number += digitCycle[(k * 3 + whole) % 10];
                        // The number sits at `offset` in a buffer with text before it, so that its
                        // eight-byte words fall differently; the buffer ends where the text does.
                        const std::string text =
                            std::string(static_cast<std::size_t>(offset), ',') + number + follower;
                        const char* first = text.data() + offset;
                        const char* end = text.data() + text.size();
                        const char* stop = nullptr;
                        double got = -1;
                        const bool taken = jobdata::PlainDecimal(first, end, Separator, stop, got);

                        const int digits = whole + (fraction > 0 ? fraction : 0);
                        const char after = follower.empty() ? '\0' : follower.front();
                        const bool plain = whole > 0 && fraction != 0 && digits <= 15 &&
                                           (follower.empty() || Separator(after));
                        ASSERT_EQ(taken, plain) << '"' << text << "\" from " << offset;
                        // The reader of blank-, tab- and comma-separated numbers: at a line's end,
                        // with more of the line after the number (its one-step path, where the
                        // processor has it, needs 17 readable bytes), and with the number at the end
                        // of a line that sits in a larger buffer (digits after the end are never
                        // part of it).
                        const std::string padded = text + ",,,,,,,,,,,,,,,,,,,,";
                        const char* paddedFirst = padded.data() + offset;
                        const std::string buffered =
                            text.substr(0, offset + number.size()) + "98765432109876543210";
                        const char* bufferedFirst = buffered.data() + offset;
                        const char* bufferedEnd = bufferedFirst + number.size();
                        const char* readerStop[3] = {nullptr, nullptr, nullptr};
                        double readerGot[3] = {-1, -1, -1};
                        ASSERT_EQ(ReadOne(first, end, end, readerStop[0], readerGot[0]), plain)
                            << '"' << text << "\" from " << offset;
                        ASSERT_EQ(ReadOne(paddedFirst, padded.data() + padded.size(),
                                          padded.data() + padded.size(), readerStop[1], readerGot[1]),
                                  plain)
                            << '"' << padded << "\" from " << offset;
                        const bool plainAtEnd = whole > 0 && fraction != 0 && digits <= 15;
                        ASSERT_EQ(ReadOne(bufferedFirst, bufferedEnd, buffered.data() + buffered.size(),
                                          readerStop[2], readerGot[2]),
                                  plainAtEnd)
                            << '"' << number << "\" read ahead from " << offset;
                        if (plainAtEnd) {
                            EXPECT_EQ(readerStop[2], bufferedEnd) << number;
                            double expected = 0;
                            std::from_chars(bufferedFirst, bufferedEnd, expected);
                            ASSERT_EQ(std::memcmp(&readerGot[2], &expected, sizeof expected), 0) << number;
                        }
                        if (!plain) continue;
                        double expected = 0;
                        const auto r = std::from_chars(first, end, expected);
                        ASSERT_EQ(r.ptr, stop) << text;
                        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
                        ASSERT_EQ(readerStop[0], stop) << text;
                        ASSERT_EQ(readerStop[1] - paddedFirst, stop - first) << text;
                        ASSERT_EQ(std::memcmp(&readerGot[0], &expected, sizeof got), 0) << text;
                        ASSERT_EQ(std::memcmp(&readerGot[1], &expected, sizeof got), 0) << text;
                    }
}

}  // namespace

namespace {

// A line's values read in one call stop at the first token that is no plain decimal (left for
// the general reader, its separators skipped), at the room given, or at the end.
TEST(PlainDecimal, ValuesOfALineStopAtTheFirstOtherToken) {
    struct Case {
        std::string line;
        int room;
        std::vector<double> values;
        std::size_t rest;  // where the reading stopped
    } cases[] = {
        {"1.5,2.25 -3", 8, {1.5, 2.25, -3}, 11},
        {"1000.370000,2000.370000,3000.370000,4000.370000", 8, {1000.37, 2000.37, 3000.37, 4000.37}, 47},
        {"1000.370000,2000.370000,3000.370000,4000.370000", 2, {1000.37, 2000.37}, 23},
        {"1000.370000,  1e3,2000.370000,3000.370000", 8, {1000.37}, 14},
        {"1000.370000,2000.370000\r", 8, {1000.37}, 12},  // a CR ends no number: the general reader's
        {"  ,\t", 8, {}, 4},
        {"", 8, {}, 0},
    };
    for (const Case& c : cases) {
        // Alone, and in a larger buffer that may be read ahead.
        for (const std::string& buffer : {c.line, c.line + std::string(32, '7')}) {
            const char* p = buffer.data();
            const char* end = buffer.data() + c.line.size();
            double values[32];
            const int n = jobdata::ReadPlainDecimals(p, end, buffer.data() + buffer.size(), values, c.room);
            EXPECT_EQ(std::vector<double>(values, values + n), c.values) << c.line;
            EXPECT_EQ(static_cast<std::size_t>(p - buffer.data()), c.rest) << c.line;
            const char* q = buffer.data();
            const int portable = jobdata::ReadPlainDecimalsPortable(q, end, values, c.room);
            EXPECT_EQ(std::vector<double>(values, values + portable), c.values) << c.line;
            EXPECT_EQ(q, p) << c.line;
        }
    }
}

}  // namespace

namespace {

// Long lines of mixed tokens and separator runs, whose tokens straddle the reader's 64-byte steps
// and the end of what may be read: the one-step reader must take the same values and stop at the
// same byte as the number-at-a-time reader, for every room.
TEST(PlainDecimal, LongMixedLinesReadAsNumberAtATime) {
    std::mt19937 random(12345);
    const std::string tokens[] = {
        "1000.37", "-2.5", "7",  "0.000001", "123456789012345", "1234567890123456", "1e3",
        "-",       ".5",   "5.", "12x",      "99.99",           "3.14159265358979", "-0"};
    const std::string separators[] = {" ", ",", "\t", "  ", ", ", "\r"};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const int count = static_cast<int>(random() % 60);
        if (random() % 3 == 0) line += separators[random() % 5];
        for (int i = 0; i < count; ++i) {
            // Mostly plain numbers, so that the reading goes far into the line.
            line += tokens[random() % 8 ? random() % 2 : random() % 14];
            line += separators[random() % (random() % 50 ? 5 : 6)];
        }
        const std::size_t padding = random() % 3 == 0 ? 0 : random() % 40;
        const std::string buffer = line + std::string(padding, '7');
        for (int room : {1, 5, 32, 64, 100}) {
            std::vector<double> fast(static_cast<std::size_t>(room)),
                portable(static_cast<std::size_t>(room));
            const char* p = buffer.data();
            const char* q = buffer.data();
            const char* end = buffer.data() + line.size();
            const int n =
                jobdata::ReadPlainDecimals(p, end, buffer.data() + buffer.size(), fast.data(), room);
            const int m = jobdata::ReadPlainDecimalsPortable(q, end, portable.data(), room);
            ASSERT_EQ(n, m) << line;
            ASSERT_EQ(p - buffer.data(), q - buffer.data()) << line;
            ASSERT_EQ(std::memcmp(fast.data(), portable.data(), sizeof(double) * static_cast<std::size_t>(n)),
                      0)
                << line;
        }
    }
}

}  // namespace
