// The data server's texts: what a viewer reads must parse as the logger's own stream.
#include "network/ServerTexts.h"

#include "link/LoggerProtocol.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace network;

namespace {

JobHeader TwoColumns() {
    JobHeader h;
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    h.units[0] = "psi";
    h.units[1] = "bpm";
    h.variableList = {0, 4};
    h.palisorData = {1, 0};
    h.serialNumber = "SN-77";
    h.dialName = "Pressure";
    h.dialMin = 0;
    h.dialMax = 15000;
    return h;
}

}  // namespace

TEST(ServerTexts, HeaderLinesAsALoggerWritesThem) {
    const std::string text = FormatServerHeader(TwoColumns(), false, "1.0.0");
    EXPECT_EQ(text,
              "#  Tidemark Job Data\r\n# SerialNumber SN-77\r\n# Helmscope version: 1.0.0\r\n# JobType "
              "Cementing\r\n"
              "# DialVariable Pressure Min 0.00 Max 15000.00\r\n# PalisorData 1 0 \r\n# VariableList 0 4 \r\n"
              "# UnitList psi bpm \r\n#Pressure Rate \r\n");
    EXPECT_EQ(FormatServerHeader(TwoColumns(), true, "1.0.0").rfind("#  Tidemark Secondary Job Data\r\n", 0),
              0u);
}

TEST(ServerTexts, RecordLineIsLocaleFree) {
    Data d;
    d.tm.year = 125;
    d.tm.mon = 2;
    d.tm.mday = 14;
    d.tm.hour = 8;
    d.tm.min = 5;
    d.tm.sec = 9;
    d.count = 2;
    d.values[0] = 1234.5;
    d.values[1] = 0;
    EXPECT_EQ(FormatServerRecord(d), "03/14/25 08:05:09 1234.5000 0.0000 \r\n");
    // The desktop program runs under the user's locale, where printf may write a decimal comma.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(FormatServerRecord(d), "03/14/25 08:05:09 1234.5000 0.0000 \r\n");
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(ServerTexts, CommentsRepliesAndLogin) {
    EXPECT_EQ(FormatServerComment("Pump on"), "##Pump on\r\n");
    EXPECT_EQ(FormatCommentReply(true, "GC x\r\nDone\r\n"), "## DCC OK_QK GC x.Done.\r\n");
    EXPECT_EQ(FormatCommentReply(false, "Connection refused"), "## DCC ERROR Connection refused\r\n");
    EXPECT_EQ(CommentOfViewerLine("## Plug bumped\r"), "Plug bumped");
    EXPECT_EQ(CommentOfViewerLine("## " + std::string(600, 'x'))->size(), 511u);
    EXPECT_FALSE(CommentOfViewerLine("# header"));
    EXPECT_FALSE(CommentOfViewerLine("##"));
    EXPECT_EQ(PasswordOfViewerLogin("password:secret\r"), "secret");
    EXPECT_EQ(PasswordOfViewerLogin("password:"), "");
    EXPECT_FALSE(PasswordOfViewerLogin("pass:secret"));
}
