#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/FileDevice.h"
#include "link/LineReader.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/ThreadState.h"

namespace {

// A line reader over a real file holding `bytes`.
struct FileReader {
    explicit FileReader(const std::string& bytes) {
        WriteFileBytes(dir.File("in.txt"), bytes);
        platform::ErrorRecord out;
        EXPECT_TRUE(device.Open(out));
    }
    TempDir dir;
    CFileDevice device{FileOptions(dir.File("in.txt"), 60)};
    LineReader reader{&device};
};

TEST(LineReader, LinesAcrossTheRingsEnd) {
    // Lines of varying length make lines straddle the end of the ring.
    std::string input;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        line += std::to_string(i);
        lines.push_back(line);
        input += line + (i % 3 == 0 ? "\r\n" : "\n");
    }
    FileReader f(input);
    char buf[1024];
    for (const auto& expected : lines) {
        char peek[2];
        ASSERT_EQ(f.reader.Peek(1, peek), 1);
        EXPECT_EQ(peek[0], expected[0]);
        bool terminated = false;
        const int n = f.reader.ReadLine(buf, sizeof buf, &terminated);
        ASSERT_EQ(std::string(buf, static_cast<std::size_t>(n)), expected);
        EXPECT_TRUE(terminated);
    }
    EXPECT_EQ(f.reader.Consumed(), input.size());
    char c;
    EXPECT_EQ(f.reader.Peek(1, &c), -1);
    EXPECT_EQ(f.reader.ReadLine(buf, sizeof buf), 0);
    EXPECT_FALSE(f.reader.Error().failed);
}

// Every read size, from single bytes to the large blocks of an unpaced file, cuts the same lines
// out of the same bytes: line ends (LF, CR LF, a lone CR) fall across read and ring boundaries
// at every offset, and the ring wraps several times.
TEST(LineReader, EveryReadSizeGivesTheSameLines) {
    std::string input;
    std::vector<std::string> lines;
    const char* ends[] = {"\n", "\r\n", "\r"};
    bool afterCr = false;
    for (int i = 0; input.size() < 3 * static_cast<std::size_t>(LineReader::kSize); ++i) {
        // An empty line after a lone CR would make that CR half of a CR LF.
        std::string line(static_cast<std::size_t>((i * 7919) % 53), static_cast<char>('a' + i % 26));
        if (afterCr || line.empty()) line += std::to_string(i);
        const char* end = ends[(i * 31) % 3];
        afterCr = end[1] == '\0' && end[0] == '\r';
        lines.push_back(line);
        input += line + end;
    }
    for (const int size : {1, 2, 3, 61, LineReader::kChunk, 4093, LineReader::kLargeChunk}) {
        SCOPED_TRACE(size);
        FileReader f(input);
        f.reader.SetReadSize(size);
        ASSERT_EQ(f.reader.ReadSize(), size);
        char buf[128];
        for (std::size_t k = 0; k < lines.size(); ++k) {
            bool terminated = false;
            const int n = f.reader.ReadLine(buf, sizeof buf, &terminated);
            ASSERT_EQ(std::string(buf, static_cast<std::size_t>(n)), lines[k]) << "line " << k;
            ASSERT_TRUE(terminated);
        }
        EXPECT_EQ(f.reader.ReadLine(buf, sizeof buf), 0);
        EXPECT_EQ(f.reader.Consumed(), input.size());
    }
}

TEST(LineReader, CutsLongLinesAndKeepsTheRest) {
    const std::string longLine(5000, 'x');
    FileReader f(longLine + "\r\nnext\nlast");
    char buf[16];
    EXPECT_EQ(f.reader.ReadLine(buf, sizeof buf), 15);
    EXPECT_EQ(std::string(buf), std::string(15, 'x'));
    EXPECT_EQ(f.reader.SkipLine(), 5);  // "next\n"
    bool terminated = true;
    EXPECT_EQ(f.reader.ReadLine(buf, sizeof buf, &terminated), 4);
    EXPECT_EQ(std::string(buf), "last");
    EXPECT_FALSE(terminated);  // the file ended without a line feed
}

TEST(LineReader, ExactFitsAndBareLineEnds) {
    struct Case {
        std::string input;
        int size;
        std::string line;
    } cases[] = {
        {"abc\n", 4, "abc"},    // a line that fills the buffer exactly
        {"abc\r\n", 4, "abc"},  // the carriage return beyond the buffer is dropped
        {"ab\r\n", 4, "ab"},    {"\n", 4, ""},
        {"\r\n", 4, ""},        {"a\r", 8, "a"},  // a lone carriage return ends a line
        {"abcdef\n", 4, "abc"},
    };
    for (const auto& c : cases) {
        FileReader f(c.input + "z\n");
        char buf[16];
        const int n = f.reader.ReadLine(buf, c.size);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.line) << c.input;
        EXPECT_EQ(f.reader.ReadLine(buf, c.size), 1) << c.input;  // the next line starts right after
    }
}

TEST(LineReader, PausedDeviceIsWaitedForAndStopEndsTheWait) {
    FileReader f("data\n");
    f.device.Pause();
    test_support::ThreadWatch self;
    self.Mark();
    std::thread resume([&] {
        test_support::WaitUntil([&] { return self.Asleep(); });  // waiting in ReadLine
        f.device.Resume();
    });
    char buf[16];
    // A pause is not the end of the input: the line comes whole once the device resumes.
    EXPECT_EQ(f.reader.ReadLine(buf, sizeof buf), 4);
    resume.join();
    EXPECT_STREQ(buf, "data");

    FileReader g("more\n");
    g.device.Pause();
    std::thread stop([&] {
        test_support::WaitUntil([&] { return self.Asleep(); });  // waiting in Peek
        g.reader.Stop();
    });
    char c[2];
    EXPECT_EQ(g.reader.Peek(1, c), -2);
    stop.join();
}

TEST(LineReader, DeviceFailureIsCopied) {
    FileReader f("x");
    f.device.Close();
    char c;
    EXPECT_EQ(f.reader.Peek(1, &c), -1);
    EXPECT_TRUE(f.reader.Error().failed);
    EXPECT_EQ(f.reader.Error().message, "Sorry! Unable to read as handle not opened");
}

}  // namespace

// CR-only line ends (and a mix of all three kinds) give the same lines as LF ones, also when a
// CR LF is split across two device reads and across the ring's end.
TEST(LineReader, LoneCrEndsALineAndCrLfStaysOneLineEnd) {
    std::string input;
    std::vector<std::string> lines;
    const char* ends[] = {"\n", "\r\n", "\r"};
    for (int i = 0; i < 3000; ++i) {
        std::string line(static_cast<std::size_t>(i % 89), static_cast<char>('a' + i % 26));
        line += std::to_string(i);
        lines.push_back(line);
        input += line + ends[(i / 7 + i) % 3];
    }
    lines.push_back("");  // an empty line between a CR and a CR LF stays a line of its own
    input += "\r";
    lines.push_back("tail");
    input += "tail\r";
    FileReader f(input);
    char buf[1024];
    for (const auto& expected : lines) {
        bool terminated = false;
        const int n = f.reader.ReadLine(buf, sizeof buf, &terminated);
        ASSERT_EQ(std::string(buf, static_cast<std::size_t>(n)), expected);
        ASSERT_TRUE(terminated);
    }
    EXPECT_EQ(f.reader.ReadLine(buf, sizeof buf), 0);
    EXPECT_EQ(f.reader.Consumed(), input.size());
}
