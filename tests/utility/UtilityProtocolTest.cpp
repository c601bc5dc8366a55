// The configuration protocol's bytes without a socket: commands as sent, reply checks, set-up
// record layout, file names from the logger.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "utility/StravikUtility.h"
#include "utility/UtilityProtocol.h"

using namespace utility;

namespace {

// Copies the record's raw bytes so they can be compared with a command or reply string byte for
// byte.
std::string RecordBytes(const VariableSetupRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

VariableSetupRecord Sample() {
    VariableSetupRecord r;
    // Every byte is first given a distinct value from 0x80 up, so a byte the setters do not touch
    // can be told from one they write.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(0x80 + i);
    r.SetName("Shutdown");
    r.SetTypeCode(kRelayTypeCode);
    r.SetShutdownPressure(5000.0f);
    return r;
}

TEST(UtilityCommands, BytesAsTheLoggerExpectsThem) {
    std::tm t{};
    t.tm_mday = 3;
    // tm_mon counts from zero, so 3 is April; the clock command prints a '6', then the date and
    // time as dd.mm.yyyy.hh.mm.ss.
    t.tm_mon = 3;  // April
    t.tm_year = 2026 - 1900;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    const struct {
        std::string got, want;
    } cases[] = {
        {FormatClockCommand(t), "603.04.2026.05.06.07"},
        {FormatZeroAllCommand({3, 7}), "GY 3 7 \r\n"},
        {FormatZeroAllCommand({12}), "GY 12 \r\n"},
        {FormatIndexCommand('Z', 3), "GZ 3\r\n"},
        {FormatIndexCommand('U', 31), "GU 31\r\n"},
        {FormatIndexCommand('A', -1), "GA -1\r\n"},
        {FormatSetValueCommand(4, 12.5), "GS 4 12.5000\r\n"},
        {FormatSetValueCommand(0, -0.00004), "GS 0 -0.0000\r\n"},
        {FormatSetValueCommand(2, 1234567.891239), "GS 2 1234567.8912\r\n"},
        {FormatCommentCommand("Pump on"), "GC Pump on\r\n"},
        // A line end inside a comment must not start a second command.
        {FormatCommentCommand("a\r\nGZ 1"), "GC a  GZ 1\r\n"},
        {FormatReadSetupCommand(10), std::string("8\n", 2)},
    };
    // Set-value numbers always carry four decimals, so -0.00004 keeps its sign and prints as
    // -0.0000. The read-setup command sends its index as a raw byte, so index 10 is the byte '\n'.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    // Too long a comment is cut so that the whole command, with its CRLF kept at the end, is
    // exactly kMaxCommandLength.
    const std::string longComment = FormatCommentCommand(std::string(2000, 'x'));
    EXPECT_EQ(longComment.size(), kMaxCommandLength);
    EXPECT_EQ(longComment.substr(longComment.size() - 2), "\r\n");

    const VariableSetupRecord r = Sample();
    const std::string write = FormatWriteCommand('L', 11, r);
    // A write command is 38 bytes: the letter, the index as one raw byte (11 is 0x0b), then the
    // 36-byte record unchanged.
    ASSERT_EQ(write.size(), 38u);
    EXPECT_EQ(write.substr(0, 2), std::string("L\x0b", 2));
    EXPECT_EQ(write.substr(2), RecordBytes(r));
}

TEST(UtilityCommands, SetValueKeepsADecimalPointUnderACommaLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once because the string setlocale returns may be overwritten by the next call.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string command = FormatSetValueCommand(1, 2.25);
    // The locale is put back before comparing, so later tests run under the locale they started
    // with.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(command, "GS 1 2.2500\r\n");
}

TEST(UtilityReplies, FirmwareLine) {
    const struct {
        const char* line;
        bool found;
        int major, minor;
        char letter;
    } cases[] = {
        {"Firmware Ver 9.6a", true, 9, 6, 'a'},
        {"Stravik SN-1 Firmware  Ver\t10.12 built", true, 10, 12, 0},
        {"Firmware Ver 8.5z extra", true, 8, 5, 'z'},
        {"Firmware Ver 9.6", true, 9, 6, 0},
        {"Firmware Version 9.6a", false, 0, 0, 0},
        {"firmware ver 9.6a", false, 0, 0, 0},
        {"Firmware Ver 9", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    // "Firmware" and "Ver" must match case and be separated by blanks or tabs, and other text may
    // come before them. The minor number is required, and a missing letter gives 0.
    for (const auto& c : cases) {
        FirmwareVersion v;
        EXPECT_EQ(ParseFirmwareLine(c.line, v), c.found) << c.line;
        if (!c.found) continue;
        EXPECT_EQ(v.major, c.major) << c.line;
        EXPECT_EQ(v.minor, c.minor) << c.line;
        EXPECT_EQ(v.letter, c.letter) << c.line;
    }
}

TEST(UtilityReplies, ReadSetupChecksHeaderIndexAndEnd) {
    const VariableSetupRecord r = Sample();
    // A good reply starts with the letter '8' and the index byte (10), followed by the record.
    const std::string head = std::string("8\n", 2) + RecordBytes(r);
    VariableSetupRecord out;
    EXPECT_EQ(CheckReadSetupReply(head, "Done\r\n", 10, out), "");
    // The record comes back whole, including the filler bytes set by Sample.
    EXPECT_EQ(out, r);  // every byte kept, interpreted or not

    std::string wrongIndex = head;
    // An index byte of 11 where 10 was asked is refused.
    wrongIndex[1] = 11;
    EXPECT_EQ(CheckReadSetupReply(wrongIndex, "Done\r\n", 10, out),
              "Header did not have the correct index set");
    std::string wrongLetter = head;
    // A wrong command letter gets the same message as a wrong index.
    wrongLetter[0] = '7';
    EXPECT_EQ(CheckReadSetupReply(wrongLetter, "Done\r\n", 10, out),
              "Header did not have the correct index set");
    // The end marker must be exactly "Done\r\n".
    EXPECT_EQ(CheckReadSetupReply(head, "Done\n\n", 10, out), "Protocol error! End of command was not found");
}

TEST(UtilityReplies, ReadAllGivesHundredRecordsWithZeroTails) {
    std::string reply = "O";
    reply += static_cast<char>(100);
    // Each of the 100 records carries only its first 28 bytes, so the reply is 2 + 100 × 28 bytes.
    for (int i = 0; i < 100; ++i) reply += RecordBytes(Sample()).substr(0, 28);
    ASSERT_EQ(reply.size(), kReadAllReplySize);
    std::vector<VariableSetupRecord> records;
    EXPECT_EQ(CheckReadAllReply(reply, "Done\r\n", records), "");
    ASSERT_EQ(records.size(), 100u);
    EXPECT_EQ(records[42].Name(), "Shutdown");
    EXPECT_EQ(records[42].ShutdownPressure(), 5000.0f);
    // Bytes 28 to 35, which are not sent, come back as zero, while byte 16 keeps its sent value.
    for (std::size_t k = 28; k < 36; ++k) EXPECT_EQ(records[42].bytes[k], 0);
    EXPECT_EQ(records[42].bytes[16], Sample().bytes[16]);

    // The first byte must be 'O'; the index byte that follows is not changed here.
    reply[0] = 'X';
    EXPECT_EQ(CheckReadAllReply(reply, "Done\r\n", records),
              "Protocol error! Command response 'O' not found as first character");
    reply[0] = 'O';
    EXPECT_EQ(CheckReadAllReply(reply, "Dome\r\n", records), "Protocol error! End of command was not found");
}

TEST(UtilityReplies, WriteReplyMustNameTheIndex) {
    const struct {
        const char* reply;
        int index;
        bool ok;
    } cases[] = {
        {"Variable written 10\r\nDone", 10, true},  {"Variable written 11\r\nDone\r\n", 11, true},
        {"Variable written 11\r\nDone", 10, false}, {"Variable written\r\nDone", 10, false},
        {"Variable saved 10\r\nDone", 10, false},   {"Written 10\r\nDone", 10, false},
        {"Variable written 10", 10, false},         {"Variable written 10\r\nDon", 10, false},
    };
    // The reply must read "Variable written" then the same index, then a line break and "Done"; a
    // CRLF after "Done" is optional.
    for (const auto& c : cases) EXPECT_EQ(CheckWriteReply(c.reply, c.index), c.ok) << c.reply;
}

TEST(UtilityReplies, FileSizeZeroMeansUnknown) {
    EXPECT_EQ(ParseFileSize("0"), kUnknownFileSize);
    // "0" from the logger stands for an unknown size, and the placeholder is pinned so that whole
    // kilobytes give 4882.
    EXPECT_EQ(ParseFileSize("0") / 1024, 4882);
    EXPECT_EQ(ParseFileSize(""), kUnknownFileSize);
    EXPECT_EQ(ParseFileSize("File not found"), kUnknownFileSize);
    EXPECT_EQ(ParseFileSize("12345\r\n"), 12345);
    // Leading blanks and a trailing line end around the number are accepted.
    EXPECT_EQ(ParseFileSize(" 77"), 77);
}

TEST(UtilityFiles, OnlyPlainNamesBecomeLocalFiles) {
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b", "..\\..\\x", "a\nb", "a\rb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    for (const char* good : {"JOB0001.CSV", "a..b", ".hidden", "name with blanks.tdg"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    // A folder given with a trailing slash does not give a double slash.
    EXPECT_EQ(LocalFilePath("/data", "a.csv"), "/data/a.csv");
    EXPECT_EQ(LocalFilePath("/data/", "a.csv"), "/data/a.csv");
}

TEST(UtilityRecord, LayoutIsLittleEndianAndKeepsUnknownBytes) {
    VariableSetupRecord r;
    // 0xEE marks the bytes no setter writes.
    r.bytes.fill(0xEE);
    r.SetName("Weight");
    EXPECT_EQ(r.Name(), "Weight");
    for (std::size_t k = 6; k < 16; ++k) EXPECT_EQ(r.bytes[k], 0);  // NUL-padded
    // Names longer than 16 characters are cut to 16.
    r.SetName("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(r.Name(), "ABCDEFGHIJKLMNOP");
    r.SetHighLimit(1.0f);
    // The high limit is a little-endian float at offset 20, so 1.0f (0x3f800000) puts 0x00 at 20
    // and 0x80, 0x3f at 22 and 23.
    EXPECT_EQ(r.bytes[20], 0x00);
    EXPECT_EQ(r.bytes[22], 0x80);
    EXPECT_EQ(r.bytes[23], 0x3f);
    r.SetLowLimit(-2.5f);
    EXPECT_EQ(r.LowLimit(), -2.5f);
    // Bytes outside the name and the two limits stay as they were.
    for (std::size_t k : {16u, 17u, 19u, 28u, 35u}) EXPECT_EQ(r.bytes[k], 0xEE) << k;
    r.SetName("Blank");
    // A record named "Blank" counts as blank.
    EXPECT_TRUE(r.IsBlank());

    std::string bytes;
    EXPECT_TRUE(FromHex(ToHex("\x01\xff"), bytes));
    EXPECT_EQ(bytes, "\x01\xff");
    // An odd length and non-hex digits both make FromHex fail.
    EXPECT_FALSE(FromHex("abc", bytes));
    EXPECT_FALSE(FromHex("zz", bytes));
}

TEST(UtilityClient, ConnectWithoutAnyAddressFailsAtOnce) {
    // With no host set, Connect fails without a socket, and the error callback gets the same text
    // GetError holds.
    CStravikUtility u(false);
    std::string reported;
    u.SetErrorCallback([&](const std::string& t) { reported = t; });
    EXPECT_FALSE(u.Connect());
    EXPECT_FALSE(u.IsOpen());
    EXPECT_TRUE(u.GetError().failed);
    EXPECT_EQ(reported, u.GetError().message);
    CStravikUtility a(true);
    std::vector<int> notZeroed;
    // Without a connection, every index asked to be zeroed is reported as not zeroed.
    EXPECT_FALSE(a.ZeroVariables({1, 2}, notZeroed));
    EXPECT_EQ(notZeroed, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.ProbeController(), -1);
    EXPECT_TRUE(a.SetHost("127.0.0.1"));
    EXPECT_EQ(a.Address(), "127.0.0.1");
    // Setting only the host leaves the port at 5009.
    EXPECT_EQ(a.Port(), 5009);
}

}  // namespace
