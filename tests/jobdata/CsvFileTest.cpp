/*
 * Pins the job-data CSV text byte for byte: FormatCsvHeader writes the "#," header block and
 * column line, FormatCsvRecord writes one date, time and six-decimal values line per Data, and
 * CCSVFile writes both to disk. The header is fed back through JobHeaderParser in CSV mode to show
 * each field survives. Record numbers must equal snprintf's "%0.6f" over fixed and seeded random
 * values, and keep a period under a decimal-comma locale. CCSVFile writes one header per opened
 * file and refuses writes after Close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "jobdata/CsvFile.h"
#include "jobdata/JobHeaderParser.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Every field gets a distinct value, so one written or read in the wrong place changes the output;
// jobType keeps its default, which prints as Cementing.
JobHeader TwoColumnHeader() {
    JobHeader h;
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    h.units[0] = "psi";
    h.units[1] = "bpm";
    h.variableList[0] = 0;
    h.variableList[1] = 1;
    h.palisorData[1] = 200;
    h.dialName = "Pressure";
    h.dialMin = 0;
    h.dialMax = 15000;
    h.firmwareVersion = "8.6v";
    h.fpgaVersion = "3.1";
    h.serialNumber = "SN-1042";
    return h;
}

// Year counts from 1900 and month from zero, so Record(124, 2, 15, ...) prints as 03/15/24; the
// fraction set here appears in no expected line.
Data Record(int year, int mon, int mday, int hour, int min, int sec, std::initializer_list<double> values) {
    Data d;
    d.tm.year = year;
    d.tm.mon = mon;
    d.tm.mday = mday;
    d.tm.hour = hour;
    d.tm.min = min;
    d.tm.sec = sec;
    d.fraction = 75;
    for (double v : values) d.values[d.count++] = v;
    return d;
}

// Only the length FormatCsvRecord returns is kept, so the string holds no terminator or unused
// buffer bytes.
std::string Line(const Data& d) {
    char buf[kCsvRecordMaxLength];
    return std::string(buf, FormatCsvRecord(d, buf));
}

// Switches the numeric locale to one with a decimal comma for the test's lifetime, building it
// into a temporary folder when the system has none installed.
class DecimalCommaLocale {
public:
    // Tries the installed de_DE.UTF-8 first; only if that fails is it compiled with localedef into
    // the temporary folder and LOCPATH pointed there before a second try. If localedef cannot run,
    // Active stays false and the test skips.
    DecimalCommaLocale() {
        if (Try()) return;
        const char* const localedef = "/usr/bin/localedef";
        if (RunProgram(localedef, {"-i", "de_DE", "-f", "UTF-8", dir_.File("de_DE.UTF-8")}).status < 0)
            return;
        const char* old = std::getenv("LOCPATH");
        if (old) oldLocPath_ = old;
        hadLocPath_ = old != nullptr;
        setenv("LOCPATH", dir_.str().c_str(), 1);
        Try();
    }
    // LC_NUMERIC goes back to "C" so later tests in the same process format numbers with a period.
    ~DecimalCommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        if (hadLocPath_)
            setenv("LOCPATH", oldLocPath_.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    bool Active() const { return active_; }

private:
    // Active only if the locale loads and its decimal point really is a comma, so the test never
    // runs without the comma case in force.
    bool Try() {
        active_ =
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && *std::localeconv()->decimal_point == ',';
        return active_;
    }
    TempDir dir_;
    bool active_ = false;
    bool hadLocPath_ = false;
    std::string oldLocPath_;
};

}  // namespace

TEST(CsvFile, HeaderBlockIsByteExact) {
    EXPECT_EQ(FormatCsvHeader(TwoColumnHeader(), "1.0.0"),
              "#,Stravik Job Data\r\n"
              "#\r\n"
              "#,Helmscope version,1.0.0\r\n"
              "#,Firmware Version,8.6v\r\n"
              "#,FPGA Version,3.1\r\n"
              "#,SerialNumber,SN-1042\r\n"
              "#,JobType,Cementing\r\n"
              "#,DialVariable,Pressure,0.00,15000.00\r\n"
              "#,VariableList,0,1\r\n"
              "#,PalisorData,0,200\r\n"
              "#,UnitList,psi,bpm\r\n"
              "Date,Time,Pressure,Rate\r\n");

    JobHeader none;  // no columns, an unknown job type, the default dial
    none.jobType = 9;
    // A default header shows the fallbacks: type 9 prints as Unknown-9, the dial becomes Weight
    // from -2000 to 20000, and list lines with no columns keep only their label.
    EXPECT_EQ(
        FormatCsvHeader(none, "2.3.4"),
        "#,Stravik Job Data\r\n#\r\n#,Helmscope version,2.3.4\r\n#,Firmware Version,\r\n#,FPGA Version,\r\n"
        "#,SerialNumber,\r\n#,JobType,Unknown-9\r\n#,DialVariable,Weight,-2000.00,20000.00\r\n"
        "#,VariableList\r\n#,PalisorData\r\n#,UnitList\r\nDate,Time\r\n");

    const std::string words[] = {"Cementing", "Slickline", "Pumping", "ColiedTubing", "Acid"};
    for (int type = 0; type < 5; ++type) {
        JobHeader h;
        h.jobType = type;
        EXPECT_NE(FormatCsvHeader(h, "1").find("#,JobType," + words[type] + "\r\n"), std::string::npos);
    }
}

TEST(CsvFile, HeaderBlockReadsBackInCsvMode) {
    // As playback reads it: "#" lines fed one by one, then the column line behind "#,".
    struct Case {
        int jobType;
        int readBack;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    for (const auto& c : cases) {
        JobHeader h = TwoColumnHeader();
        h.jobType = c.jobType;
        h.dialMin = -250.5;
        const std::string text = FormatCsvHeader(h, "1.0.0");
        JobHeaderParser parser;
        parser.SetCsvMode(true);
        parser.PresetVariableList();
        std::size_t start = 0;
        // Every line, the last included, ends in CRLF, so find never returns npos here and start
        // lands exactly on the text's end.
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            const std::string line = text.substr(start, end - start);
            parser.FeedLine(line[0] == '#' ? line : "#," + line);
            start = end + 2;
        }
        JobHeader back;
        parser.Complete(back);
        SCOPED_TRACE(c.jobType);
        EXPECT_EQ(back.jobType, c.readBack);
        EXPECT_EQ(back.varCount, 2);
        EXPECT_EQ(back.names[0].str(), "Pressure");
        EXPECT_EQ(back.names[1].str(), "Rate");
        EXPECT_EQ(back.units[1].str(), "bpm");
        EXPECT_EQ(back.variableList[1], 1);
        EXPECT_EQ(back.palisorData[1], 200);
        EXPECT_EQ(back.dialName.str(), "Pressure");
        // dialIndex is not in the text; it must come out as 0, the column of Pressure.
        EXPECT_EQ(back.dialIndex, 0);
        EXPECT_EQ(back.dialMin, -250.5);
        EXPECT_EQ(back.dialMax, 15000);
        EXPECT_EQ(back.firmwareVersion.str(), "8.6v");
        EXPECT_EQ(back.fpgaVersion.str(), "3.1");
        EXPECT_EQ(back.serialNumber.str(), "SN-1042");
    }
}

TEST(CsvFile, RecordLines) {
    struct Case {
        Data record;
        std::string line;
    } cases[] = {
        {Record(124, 2, 15, 9, 5, 7, {1.5, -2, 0}), "03/15/24,09:05:07,1.500000,-2.000000,0.000000\r\n"},
        {Record(124, 11, 31, 23, 59, 59, {}), "12/31/24,23:59:59\r\n"},  // no values, no trailing comma
        {Record(2024, 0, 1, 0, 0, 0, {0.25}), "01/01/24,00:00:00,0.250000\r\n"},  // a full year slipped in
        {Record(100, 0, 1, 0, 0, 0, {1e15}), "01/01/00,00:00:00,1000000000000000.000000\r\n"},
        {Record(99, 5, 9, 1, 2, 3, {-0.0}), "06/09/99,01:02:03,-0.000000\r\n"},  // 1999 keeps its digits
        {Record(125, 6, 4, 12, 0, 0, {2.0000004999, 123456.7890125}),
         "07/04/25,12:00:00,2.000000,123456.789012\r\n"},
    };
    // Years print as their last two digits (124 and 2024 give 24, 100 gives 00), a record with no
    // values ends right after the time, and -0.0 keeps its sign.
    for (const auto& c : cases) EXPECT_EQ(Line(c.record), c.line);

    // The same digits as printf's "%0.6f" across magnitudes and signs.
    std::vector<double> values = {0.1,
                                  2.675,
                                  -1e-7,
                                  1.0 / 3,
                                  123456789.123456789,
                                  -98765.4321,
                                  5e-7,
                                  1e300,
                                  0.0078125,
                                  0.0234375,
                                  -0.0000005,
                                  9.5367431640625e-07,
                                  4.9406564584124654e-324,
                                  -1e-30,
                                  999999999999.9999,
                                  1e12,
                                  4503599627370495.5,
                                  0.0,
                                  -0.0,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {  // every magnitude, and exact halves of a millionth
        // A 53-bit integer, exact in a double, scaled by 2 to a power from -120 to 19, so values
        // run from far below a millionth up to about 4.7e21.
        values.push_back(
            std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 140) - 120));
        // A whole number over 128 has at most seven decimals, so values like 0.0078125 lie exactly
        // between two six-decimal results.
        values.push_back(-static_cast<double>(random() % 100000000) / 128.0);
    }
    for (double v : values) {
        Data d = Record(124, 0, 1, 0, 0, 0, {v});
        char expected[400];
        std::snprintf(expected, sizeof expected, "01/01/24,00:00:00,%0.6f\r\n", v);
        // ASSERT stops at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(Line(d), expected) << v;
    }

    // Thirty-two values of -max make the longest record: each prints as a sign, 309 digits, a
    // point and six decimals, and the line must still fit kCsvRecordMaxLength.
    Data full = Record(124, 0, 1, 0, 0, 0, {});
    full.count = 32;
    full.values.fill(-std::numeric_limits<double>::max());
    EXPECT_LE(Line(full).size(), kCsvRecordMaxLength);
    full.count = 40;  // never more than 32 values
    const std::string clamped = Line(full);
    // 33 commas: one between date and time and one before each of the 32 values kept.
    EXPECT_EQ(std::count(clamped.begin(), clamped.end(), ','), 33);
}

TEST(CsvFile, NumbersIgnoreTheProcessLocale) {
    DecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    JobHeader h;
    h.dialMin = -12.5;
    h.dialMax = 1234.567;
    // The dial limits keep a period despite the comma locale and round to two decimals, 1234.567
    // giving 1234.57.
    EXPECT_NE(FormatCsvHeader(h, "1.0.0").find("\r\n#,DialVariable,Weight,-12.50,1234.57\r\n"),
              std::string::npos);
    EXPECT_EQ(Line(Record(124, 0, 1, 0, 0, 0, {0.5, -1e13})),
              "01/01/24,00:00:00,0.500000,-10000000000000.000000\r\n");
}

TEST(CsvFile, WritesHeaderOnceRecordsAndComments) {
    TempDir dir;
    const std::string path = dir.File("a.csv");
    WriteFileBytes(path, std::string(5000, 'x'));  // an existing file is emptied
    CCSVFile f;
    ASSERT_TRUE(f.Open(path)) << f.ErrorText();
    EXPECT_FALSE(f.HeaderWritten());
    JobHeader h = TwoColumnHeader();
    ASSERT_TRUE(f.WriteHeader(h));
    EXPECT_TRUE(f.HeaderWritten());
    h.names[0] = "Other";
    ASSERT_TRUE(f.WriteHeader(h));  // only the first header of a file is written
    ASSERT_TRUE(f.WriteRecord(Record(124, 2, 15, 10, 0, 1, {1, 2})));
    // Written through at once: another reader sees the line before anything is closed.
    EXPECT_NE(ReadFileBytes(path).find("03/15/24,10:00:01,1.000000,2.000000\r\n"), std::string::npos);
    // Comments are written behind "##," with their bytes unchanged, and WriteString turns each
    // bare newline into CRLF.
    ASSERT_TRUE(f.WriteComment("pump \xC3\xA9tage started"));
    ASSERT_TRUE(f.WriteString("two\nlines\n"));
    f.Close();
    EXPECT_FALSE(f.HeaderWritten());
    // The whole file proves the 5000 bytes were dropped, the header names HelmscopeVersionText,
    // and the second header with "Other" never reached the file.
    EXPECT_EQ(ReadFileBytes(path), FormatCsvHeader(TwoColumnHeader(), HelmscopeVersionText()) +
                                       "03/15/24,10:00:01,1.000000,2.000000\r\n"
                                       "##,pump \xC3\xA9tage started\r\n"
                                       "two\r\nlines\r\n");
    EXPECT_FALSE(f.WriteRecord(Record(124, 2, 15, 10, 0, 1, {})));

    // A new file gets its own header.
    ASSERT_TRUE(f.Open(dir.File("b.csv")));
    ASSERT_TRUE(f.WriteHeader(h));
    f.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("b.csv")).substr(0, 18), "#,Stravik Job Data");
}

TEST(CsvFile, SecondWriterIsRefusedAndErrorsAreReported) {
    TempDir dir;
    CCSVFile first;
    ASSERT_TRUE(first.Open(dir.File("a.csv")));
    ASSERT_TRUE(first.WriteRecord(Record(124, 0, 1, 0, 0, 0, {1})));
    CCSVFile second;
    // While the first writer holds a.csv, a second Open of the same path must fail.
    EXPECT_FALSE(second.Open(dir.File("a.csv")));
    EXPECT_NE(second.ErrorText().find("in use by another program"), std::string::npos) << second.ErrorText();
    EXPECT_EQ(ReadFileBytes(dir.File("a.csv")), "01/01/24,00:00:00,1.000000\r\n")
        << "the holder's data survives";

    // A missing folder fails with the system's error text, read from the same object after its
    // earlier failure.
    EXPECT_FALSE(second.Open(dir.File("missing/a.csv")));
    EXPECT_NE(second.ErrorText().find("No such file or directory"), std::string::npos) << second.ErrorText();
    EXPECT_EQ(HelmscopeVersionText().find_first_not_of("0123456789."), std::string::npos);
}
