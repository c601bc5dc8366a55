/*
 * Tests that CSimpleLogFile writes a log file named by date and time under <base>/Helmscope/Logs,
 * holding a banner, plain lines, hex dumps, prefixed lines and formatted lines. It also checks
 * that when the folder cannot be made, logging is skipped and an open error is recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "link/SimpleLogFile.h"
#include "support/TempDir.h"

namespace {

TEST(SimpleLogFile, WritesEachKindOfLine) {
    TempDir dir;
    std::string path;
    {
        // The log lives in an inner scope, so the file is read back only after the object is
        // destroyed.
        CSimpleLogFile log(dir.str());
        log.Banner("1.0.0", 7);
        log.Line("Connecting to Stravik at 127.0.0.1");
        const unsigned char bytes[] = {0x00, 0x1f, 0xab};
        log.HexDump(bytes, sizeof bytes);
        log.PrefixLine("[TX] ", "8");
        log.Printf("value %d of %s", 3, "five");
        path = log.Path();
        EXPECT_FALSE(log.OpenError().failed);
    }
    EXPECT_TRUE(
        std::regex_match(std::filesystem::path(path).filename().string(), std::regex(R"(\d{8}-\d{6}\.txt)")))
        << path;
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path() / "Helmscope" / "Logs");
    const std::string text = ReadFileBytes(path);
    // The banner must sit at offset 0, before any logged line.
    EXPECT_EQ(text.find("******************************************************\nversion: 1.0.0\n"
                        "******************************************************\n"),
              0u);
    EXPECT_NE(text.find("|7\n"), std::string::npos);
    EXPECT_NE(text.find(",Connecting to Stravik at 127.0.0.1\n"), std::string::npos);
    // Hex dumps are uppercase, with every byte followed by a space.
    EXPECT_NE(text.find("00 1F AB \n"), std::string::npos);
    EXPECT_NE(text.find("[TX] 8\n"), std::string::npos);
    EXPECT_NE(text.find("value 3 of five\n"), std::string::npos);
}

TEST(SimpleLogFile, UnwritableFolderSkipsLogging) {
    TempDir dir;
    // A plain file named Helmscope blocks creation of the folder, and the Line call before Open
    // must not throw.
    WriteFileBytes(dir.File("Helmscope"), "a file where the folder should be");
    CSimpleLogFile log(dir.str());
    log.Line("lost");
    EXPECT_FALSE(log.Open());
    EXPECT_TRUE(log.OpenError().failed);
    EXPECT_NE(log.OpenError().message.find("Error occurred while opening the log file"), std::string::npos);
}

}  // namespace
