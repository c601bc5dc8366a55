#include "jobdata/PlainDecimal.h"
#include "jobdata/PlainDecimalReader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>

namespace {

bool Separator(char c) {
    return c == ' ' || c == '\t' || c == ',';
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
                        // The reader of blank-, tab- and comma-separated numbers, at a line's end and
                        // with more of the line after the number (its one-step path, where the
                        // processor has it, needs 17 bytes from the start).
                        const std::string padded = text + ",,,,,,,,,,,,,,,,,,,,";
                        const char* paddedFirst = padded.data() + offset;
                        const char* readerStop[2] = {nullptr, nullptr};
                        double readerGot[2] = {-1, -1};
                        ASSERT_EQ(jobdata::ReadPlainDecimal(first, end, readerStop[0], readerGot[0]), plain)
                            << '"' << text << "\" from " << offset;
                        ASSERT_EQ(jobdata::ReadPlainDecimal(paddedFirst, padded.data() + padded.size(),
                                                            readerStop[1], readerGot[1]),
                                  plain)
                            << '"' << padded << "\" from " << offset;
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
