/*
 * Tests JobHeaderParser, which takes header lines one at a time through FeedLine and fills a
 * JobHeader, and FormatHeaderText, which writes a header back out as text. Lines are split on
 * blanks in logger mode and on commas in CSV mode, and FeedLine returns whether it understood the
 * line. The helper shows the call order a full parse uses: Reset, SetCsvMode, PresetVariableList,
 * the lines, then Complete, which settles fields such as the dial's column. The tests check the
 * parsed fields, the raw header text and each line's offset, including the caps on lengths and
 * counts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "jobdata/HeaderText.h"
#include "jobdata/JobHeaderParser.h"

namespace {

// Passing in a parser lets the test read state such as SourceSeen after the parse; otherwise a
// local parser is used.
JobHeader Parse(const std::vector<std::string>& lines, bool csv = false, JobHeaderParser* keep = nullptr) {
    JobHeaderParser local;
    JobHeaderParser& p = keep ? *keep : local;
    p.Reset();
    p.SetCsvMode(csv);
    p.PresetVariableList();
    for (const auto& l : lines) p.FeedLine(l);
    JobHeader h;
    p.Complete(h);
    return h;
}

const std::vector<std::string> kLoggerHeader = {
    "#  Stravik Job Data",    "# SerialNumber SN-1042", "# Firmware Version: 8.6v",
    "# FPGA Version: 3.1",    "# JobType Cementing",    "# DialVariable Pressure Min 0.00 Max 15000.00",
    "# PalisorData 0 3 250",  "# VariableList 4 7 9",   "# UnitList psi bpm bbl",
    "# Pressure Rate Volume",
};

}  // namespace

TEST(JobHeaderParser, LoggerHeaderFillsEveryField) {
    JobHeaderParser p;
    const JobHeader h = Parse(kLoggerHeader, false, &p);
    // The leading tag line marks the source as seen, and because it has no Secondary word,
    // secondary stays false.
    EXPECT_TRUE(p.SourceSeen());
    EXPECT_FALSE(h.secondary);
    EXPECT_EQ(h.serialNumber, "SN-1042");
    EXPECT_EQ(h.firmwareVersion, "8.6v");
    EXPECT_EQ(h.fpgaVersion, "3.1");
    EXPECT_EQ(h.jobType, kJobCementing);
    EXPECT_EQ(h.dialName, "Pressure");
    EXPECT_EQ(h.dialMin, 0.0);
    EXPECT_EQ(h.dialMax, 15000.0);
    // The dial names Pressure, the first column, so its index is 0.
    EXPECT_EQ(h.dialIndex, 0);
    ASSERT_EQ(h.varCount, 3);
    EXPECT_EQ(h.names[0], "Pressure");
    EXPECT_EQ(h.names[2], "Volume");
    EXPECT_EQ(h.units[1], "bpm");
    EXPECT_EQ(h.variableList[0], 4);
    EXPECT_EQ(h.variableList[3], 3) << "entries past the list keep the preset 0,1,2,...";
    EXPECT_EQ(h.palisorData[2], 250);
    // Known variables that are absent from the columns keep -1.
    EXPECT_EQ(h.knownIndex[kKnownPressure], 0);
    EXPECT_EQ(h.knownIndex[kKnownDepth], -1);
    EXPECT_FALSE(h.diagInfo);
    // headerText keeps every line, trimmed, each ended by a line feed alone.
    std::string expected;
    for (const auto& l : kLoggerHeader) expected += l + "\n";
    EXPECT_EQ(h.headerText, expected);
    // linePos holds each kind of line's offset into headerText; the column names line is filed as
    // kLineOther.
    EXPECT_EQ(h.headerText.substr(h.linePos[kLineUnitList], 10), "# UnitList");
    EXPECT_EQ(h.headerText.substr(h.linePos[kLineOther], 10), "# Pressure");
}

TEST(JobHeaderParser, JobTypeWords) {
    struct Case {
        const char* line;
        int jobType;
        bool understood;
    } cases[] = {
        {"# JobType Cementing", 0, true},
        {"# JobType Slickline", 1, true},
        {"# JobType Pumping", 2, true},
        {"# JobType CoiledTubing", 3, true},
        {"# JobType Coiled", 3, true},
        {"# JobType Generic", 2, true},
        {"# JobType Fracturing", 2, true},
        {"# JobType Acid", 4, true},
        // The words the logger sends and the data file keeps for coiled tubing and acid read back
        // as those jobs.
        {"# JobType ColiedTubing", 3, true},
        {"# JobType ACID", 4, true},
        {"# JobType", 0, false},
    };
    for (const auto& c : cases) {
        JobHeaderParser p;
        EXPECT_EQ(p.FeedLine(c.line), c.understood) << c.line;
        EXPECT_EQ(p.Header().jobType, c.jobType) << c.line;
    }
}

TEST(JobHeaderParser, DialVariableForms) {
    struct Case {
        const char* line;
        bool csv;
        bool understood;
        const char* name;
        double min, max;
    } cases[] = {
        {"# DialVariable Weight Min 10 Max", false, true, "Weight", 10, 5000},
        {"# DialVariable Weight Min 10", false, true, "Weight", 10, 10},
        {"# DialVariable Weight Min", false, true, "Weight", 0, 0},
        {"# DialVariable Weight Low 1 Max 2", false, false, "Weight", -2000, 20000},
        {"# DialVariable", false, false, "Weight", -2000, 20000},
        {"# DialVariable VeryLongDialName Min 1 Max 2", false, true, "VeryLongDialName", 1, 2},
        {"#,DialVariable,Pressure,0.00,15000.00", true, true, "Pressure", 0, 15000},
        {"#,DialVariable,Pressure,12.5", true, true, "Pressure", 12.5, 12.5},
        {"#,DialVariable,Pressure", true, false, "Weight", -2000, 20000},
    };
    for (const auto& c : cases) {
        JobHeaderParser p;
        p.SetCsvMode(c.csv);
        EXPECT_EQ(p.FeedLine(c.line), c.understood) << c.line;
        EXPECT_EQ(p.Header().dialName, c.name) << c.line;
        EXPECT_EQ(p.Header().dialMin, c.min) << c.line;
        EXPECT_EQ(p.Header().dialMax, c.max) << c.line;
    }
}

TEST(JobHeaderParser, SourceTagsAndSecondary) {
    struct Case {
        const char* line;
        bool secondary;
    } cases[] = {
        {"# Tidemark Secondary", true},
        {"# Stravik SecondaryChannel", true},
        {"# Ondrel Primary", false},
        {"# Tidemark", false},
    };
    // Each case follows a Secondary line, so the false rows show that a later tag without
    // Secondary clears the flag.
    for (const auto& c : cases) {
        JobHeaderParser p;
        p.FeedLine("# Tidemark Secondary");
        EXPECT_TRUE(p.FeedLine(c.line));
        EXPECT_EQ(p.Header().secondary, c.secondary) << c.line;
        EXPECT_TRUE(p.SourceSeen());
    }
    JobHeaderParser none;
    none.FeedLine("# JobType Pumping");
    // A line with no source tag leaves SourceSeen false.
    EXPECT_FALSE(none.SourceSeen());
}

TEST(JobHeaderParser, ListsStopAt32AndFieldsAtTheirCapacity) {
    std::string names = "#", units = "# UnitList", vars = "# VariableList";
    // Each list is fed 33 entries, one past the 32-entry cap.
    for (int i = 0; i < 33; ++i) {
        names += " V" + std::to_string(i);
        units += " u" + std::to_string(i);
        vars += " " + std::to_string(100 + i);
    }
    const JobHeader h = Parse({"# SerialNumber 0123456789012345678901234567890123456789",
                               "# UnitList longerthanninechars", units, vars, names});
    EXPECT_EQ(h.varCount, 32);
    EXPECT_EQ(h.names[31], "V31");
    EXPECT_EQ(h.units[31], "u31");
    EXPECT_EQ(h.variableList[31], 131);
    EXPECT_EQ(h.serialNumber.str().size(), 31u);

    // On its own, a unit keeps 9 characters and a name keeps 49: longerthanninechars becomes
    // longertha.
    const JobHeader cut = Parse({"# UnitList longerthanninechars", "# " + std::string(60, 'N')});
    EXPECT_EQ(cut.units[0], "longertha");
    EXPECT_EQ(cut.names[0].str(), std::string(49, 'N'));
}

TEST(JobHeaderParser, KnownVariablesIgnoreCaseAndTheLastColumnWins) {
    // Matching ignores case and the last match wins: pressure at column 0 and PRESSURE at column 2
    // give 2.
    const JobHeader h = Parse({"# pressure Depth PRESSURE whp totalrate"});
    EXPECT_EQ(h.knownIndex[kKnownPressure], 2);
    EXPECT_EQ(h.knownIndex[kKnownDepth], 1);
    EXPECT_EQ(h.knownIndex[kKnownWHP], 3);
    EXPECT_EQ(h.knownIndex[kKnownTotalRate], 4);
    EXPECT_EQ(h.knownIndex[kKnownTension], -1);
}

TEST(JobHeaderParser, DialThatNamesNoColumnIsReplaced) {
    // Torque names no column, so the dial becomes No Data Available on index 2, the last of the
    // three columns.
    const JobHeader h = Parse({"# DialVariable Torque Min 0 Max 10", "# Pressure Rate Volume"});
    EXPECT_EQ(h.dialName, "No Data Available");
    EXPECT_EQ(h.dialIndex, 2);
    // A names line with nothing after # gives zero columns.
    const JobHeader empty = Parse({"#"});
    EXPECT_EQ(empty.varCount, 0);
    // A name longer than nine characters still finds its column.
    const JobHeader longName =
        Parse({"# DialVariable CirPressure Min 0 Max 10", "# Pressure CirPressure Rate"});
    EXPECT_EQ(longName.dialName, "CirPressure");
    EXPECT_EQ(longName.dialIndex, 1);
}

TEST(JobHeaderParser, DiagInfoBlock) {
    JobHeader h =
        Parse({"# DiagInfo 3V 3.30 5V 5.01 OverV 0 Accl 0.98 ADSVcc 4.99 ADSRef 2.5 ADSTemp 31.5 "
               "boot ok, sd ok",
               "# P"});
    ASSERT_TRUE(h.diagInfo);
    EXPECT_DOUBLE_EQ(h.diagInfo->v3, 3.30);
    EXPECT_DOUBLE_EQ(h.diagInfo->accl, 0.98);
    EXPECT_DOUBLE_EQ(h.diagInfo->adsTemp, 31.5);
    EXPECT_EQ(h.diagInfo->text, "boot ok, sd ok");

    // A missing name leaves its value 0; the token in its place is tried as the next name.
    h = Parse({"# DiagInfo 3V 3.3 OverV 1.5 Accl 0.9 ADSVcc 5 ADSRef 2.5 ADSTemp 30", "# P"});
    ASSERT_TRUE(h.diagInfo);
    EXPECT_DOUBLE_EQ(h.diagInfo->v3, 3.3);
    EXPECT_EQ(h.diagInfo->v5, 0.0);
    EXPECT_DOUBLE_EQ(h.diagInfo->overV, 1.5);
    EXPECT_DOUBLE_EQ(h.diagInfo->adsTemp, 30);

    // A SerialNumber line discards the block; a copy of the header carries its own block.
    JobHeaderParser p;
    p.FeedLine("# DiagInfo 3V 1 5V 2");
    // The header is copied here so the test can check the copy's block after the parser drops its
    // own.
    JobHeader copy = p.Header();
    p.FeedLine("# SerialNumber X1");
    EXPECT_FALSE(p.Header().diagInfo);
    ASSERT_TRUE(copy.diagInfo);
    EXPECT_EQ(copy.diagInfo->v5, 2.0);
}

TEST(JobHeaderParser, CsvModeReadsTheDataFileHeader) {
    JobHeaderParser p;
    const JobHeader h = Parse(
        {"#,Stravik Job Data", "#", "#,Helmscope version,1.0.0", "#,Firmware Version,8.6v",
         "#,FPGA Version,2.0", "#,SerialNumber,SN7", "#,JobType,Pumping", "#,DialVariable,Rate,0.00,20.00",
         "#,VariableList,0,1", "#,PalisorData,0,0", "#,UnitList,psi,bpm", "#,Date,Time,Pressure,Rate"},
        true, &p);
    EXPECT_TRUE(p.SourceSeen());
    EXPECT_EQ(h.firmwareVersion, "8.6v");
    EXPECT_EQ(h.fpgaVersion, "2.0");
    EXPECT_EQ(h.serialNumber, "SN7");
    EXPECT_EQ(h.jobType, kJobPumping);
    ASSERT_EQ(h.varCount, 2);
    EXPECT_EQ(h.names[0], "Pressure");
    // In CSV mode Date and Time are not counted as columns, so Pressure is column 0 and the dial's
    // Rate is column 1.
    EXPECT_EQ(h.dialIndex, 1);

    const JobHeader logger = Parse({"# Date Time Pressure"});
    EXPECT_EQ(logger.varCount, 3) << "Date and Time are columns in logger mode";
}

TEST(JobHeaderParser, HeaderTextStopsBelow8192BytesAndShortLinesAreKept) {
    JobHeaderParser p;
    EXPECT_TRUE(p.FeedLine("#"));
    EXPECT_TRUE(p.FeedLine("#\r"));
    EXPECT_EQ(p.Header().headerText, "#\n#\r\n") << "lines shorter than 3 are kept as they are";
    const std::string filler = "# " + std::string(1000, 'x');
    // Each filler line adds 1003 bytes. After the first two lines' 5 bytes, eight of them fit for
    // 8029 bytes in all; a ninth would bring the text to 9032, so the text stops there.
    for (int i = 0; i < 20; ++i) p.FeedLine(filler);
    EXPECT_LT(p.Header().headerText.size(), 8192u);
    EXPECT_GT(p.Header().headerText.size(), 8192u - 1010);
    // A line that no longer fits is still parsed.
    EXPECT_TRUE(p.FeedLine("# SerialNumber LATE"));
    EXPECT_EQ(p.Header().serialNumber, "LATE");
    // Trailing blanks and carriage returns are not kept.
    JobHeaderParser q;
    q.FeedLine("# UnitList psi  \t\r");
    EXPECT_EQ(q.Header().headerText, "# UnitList psi\n");
}

TEST(JobHeaderParser, FirmwareLineWithoutVersionIsRefused) {
    JobHeaderParser p;
    // Firmware needs the word Version after it, so this line is refused and the field stays empty.
    // The FPGA line shows that a comma after Version is accepted in logger mode.
    EXPECT_FALSE(p.FeedLine("# Firmware 8.6v"));
    EXPECT_TRUE(p.Header().firmwareVersion.empty());
    EXPECT_TRUE(p.FeedLine("# FPGA Version,7"));
    EXPECT_EQ(p.Header().fpgaVersion, "7");
}

TEST(FormatHeaderText, WritesTheLoggerLayoutAndParsesBack) {
    const JobHeader h = Parse(kLoggerHeader);
    const std::string text = FormatHeaderText(h);
    // The written layout ends the list lines with a blank and starts the names line with # and no
    // blank, yet parsing it back gives the same fields.
    EXPECT_EQ(text,
              "#  Stravik Job Data\n# SerialNumber SN-1042\n# Firmware Version: 8.6v\n# FPGA Version: 3.1\n"
              "# JobType Cementing\n# DialVariable Pressure Min 0.00 Max 15000.00\n# PalisorData 0 3 250 \n"
              "# VariableList 4 7 9 \n# UnitList psi bpm bbl \n#Pressure Rate Volume \n");

    std::vector<std::string> lines;
    for (std::size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
        lines.push_back(text.substr(a, b - a));
    const JobHeader back = Parse(lines);
    EXPECT_EQ(back.names, h.names);
    EXPECT_EQ(back.units, h.units);
    EXPECT_EQ(back.variableList, h.variableList);
    EXPECT_EQ(back.palisorData, h.palisorData);
    EXPECT_EQ(back.firmwareVersion, h.firmwareVersion);
    EXPECT_EQ(back.dialIndex, h.dialIndex);

    JobHeader unknown = h;
    // A job type with no known word is written with an empty JobType value.
    unknown.jobType = 9;
    EXPECT_NE(FormatHeaderText(unknown).find("# JobType \n"), std::string::npos);
}

TEST(FormatHeaderText, DialRangeUsesADecimalPointInAnyLocale) {
    // The desktop program runs under the user's locale; a decimal comma would split the field.
    JobHeader h;
    h.dialMin = -1.5;
    h.dialMax = 15000.25;
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // setlocale returns null when the locale is not installed, and the check then runs under
    // whatever locale was current.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string text = FormatHeaderText(h);
    // The locale is restored before asserting, so a failure cannot leave it changed for later
    // tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("# DialVariable Weight Min -1.50 Max 15000.25\n"), std::string::npos);
    if (!german) GTEST_LOG_(INFO) << "no German locale here; checked under the C locale only";
}
