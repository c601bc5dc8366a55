// Frames out (the builder, through the output driver) and in (the splitter and the item-line
// decoder).
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include "wits/StravikToWitsDriver.h"
#include "wits/WitsFrame.h"

using namespace wits;

namespace {

// A device that keeps what is written, one entry per write.
class MemoryDevice : public CDevice {
public:
    // Open always succeeds; Write keeps each call as one string and reports every byte as written,
    // so writes.size() counts the driver's writes.
    MemoryDevice() : CDevice(DeviceOptions()) {}
    bool Open(platform::ErrorRecord&) override { return true; }
    void Close() override {}
    int Write(const void* buffer, int length) override {
        writes.emplace_back(static_cast<const char*>(buffer), static_cast<std::size_t>(length));
        return length;
    }
    std::vector<std::string> writes;
};

// tm follows the struct tm convention, years since 1900 and months from zero, so the record is
// stamped 2025-03-14 08:05:09 and the frame shows 250314 and 080509.
Data Record(std::vector<double> values) {
    Data d;
    d.tm.year = 125;
    d.tm.mon = 2;
    d.tm.mday = 14;
    d.tm.hour = 8;
    d.tm.min = 5;
    d.tm.sec = 9;
    d.count = static_cast<int>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) d.values[i] = values[i];
    return d;
}

// Only names and varCount are set; the driver matches mapped fields against these names.
JobHeader Header(std::vector<std::string> names) {
    JobHeader h;
    h.varCount = static_cast<int>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) h.names[i] = names[i];
    return h;
}

}  // namespace

TEST(WitsOutputDriver, DateTimeAndPressureMakeTheFiveLinesByteForByteInOneWrite) {
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice* out = device.get();
    WitsLinkSettings s;
    // Each item line is the two-digit record, the two-digit item, then the value: Date is 01 05,
    // Time 01 06, and Pressure 01 21 with 1234.5 printed as 1234.50.
    s.fields = {{"Date", "", 1, 5, 0, true}, {"Time", "", 1, 6, 0, true}, {"Pressure", "", 1, 21, 1, true}};
    CStravikToWitsDriver driver(std::move(device), s);
    // No frame before a header.
    driver.SendRecord(Record({1.0, 1234.5}));
    EXPECT_TRUE(out->writes.empty());
    driver.SetHeader(Header({"Rate", "Pressure"}));
    {
        // The decimal point stays a point under a comma-decimal locale.
        const std::string before = std::setlocale(LC_NUMERIC, nullptr);
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        driver.SendRecord(Record({1.0, 1234.5}));
        std::setlocale(LC_NUMERIC, before.c_str());
    }
    // The "&&" line, the items and the "!!" line go out in a single write.
    ASSERT_EQ(out->writes.size(), 1u);
    EXPECT_EQ(out->writes[0], "&&\r\n0105250314\r\n0106080509\r\n01211234.50\r\n!!\r\n");
}

TEST(WitsOutputDriver, MappingRules) {
    struct Case {
        const char* what;
        WitsFields fields;
        std::vector<std::string> header;
        std::vector<double> values;
        const char* frame;
    };
    // Values print with two decimals in every case (-2.005 as -2.00, 0.125 as 0.12, 7 as 7.00),
    // and a frame with no items is still written as "&&" and "!!".
    const Case cases[] = {
        {"only Date and Time",
         {{"Date", "", 1, 5, 0, true}, {"Time", "", 1, 6, 0, true}},
         {"A"},
         {1},
         "&&\r\n0105250314\r\n0106080509\r\n!!\r\n"},
        {"disabled and unnamed rows send nothing",
         {{"A", "", 1, 8, 1, false}, {"", "", 1, 9, 2, true}, {"B", "", 11, 10, 3, true}},
         {"A", "B"},
         {1, -2.005},
         "&&\r\n1110-2.00\r\n!!\r\n"},
        {"a later row of the same name wins",
         {{"A", "", 1, 8, 1, true}, {"A", "", 1, 9, 1, true}},
         {"A"},
         {0.125},
         "&&\r\n01090.12\r\n!!\r\n"},
        {"a record with fewer values than the header sends what it carries",
         {{"A", "", 1, 8, 1, true}, {"B", "", 1, 9, 1, true}},
         {"A", "B"},
         {7},
         "&&\r\n01087.00\r\n!!\r\n"},
        {"a mapped name in no header sends nothing", {{"Z", "", 1, 8, 1, true}}, {"A"}, {7}, "&&\r\n!!\r\n"},
    };
    for (const Case& c : cases) {
        auto device = std::make_unique<MemoryDevice>();
        MemoryDevice* out = device.get();
        WitsLinkSettings s;
        s.fields = c.fields;
        CStravikToWitsDriver driver(std::move(device), s);
        driver.SetHeader(Header(c.header));
        driver.SendRecord(Record(c.values));
        ASSERT_EQ(out->writes.size(), 1u) << c.what;
        EXPECT_EQ(out->writes[0], c.frame) << c.what;
    }
}

// 32 variables mapped to record 2, items 1 to 32; the last line is 02 32 with value 31.00.
TEST(WitsOutputDriver, AllThirtyTwoVariablesCanBeMappedAndANewMappingAppliesToTheHeaderInHand) {
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice* out = device.get();
    WitsLinkSettings s;
    std::vector<std::string> names;
    std::vector<double> values;
    for (int i = 0; i < 32; ++i) {
        names.push_back("V" + std::to_string(i));
        values.push_back(i);
        s.fields.push_back({names.back(), "", 2, i + 1, static_cast<std::int16_t>(i), true});
    }
    CStravikToWitsDriver driver(std::move(device), s);
    driver.SetHeader(Header(names));
    driver.SendRecord(Record(values));
    ASSERT_EQ(out->writes.size(), 1u);
    EXPECT_NE(out->writes[0].find("\r\n023231.00\r\n!!\r\n"), std::string::npos);
    // 34 newlines: 32 item lines plus "&&" and "!!", with no Date or Time since neither is mapped.
    EXPECT_EQ(std::count(out->writes[0].begin(), out->writes[0].end(), '\n'), 34);

    WitsLinkSettings only;
    only.fields = {{"V3", "", 1, 8, 0, true}};
    // The new mapping is used with the header already in hand, without another SetHeader: V3 goes
    // out as record 01, item 08, value 3.00.
    driver.ApplySettings(only);
    driver.SendRecord(Record(values));
    EXPECT_EQ(out->writes[1], "&&\r\n01083.00\r\n!!\r\n");
}

namespace {

// Frames copied out of the views, which end with the next Feed.
using Frames = std::vector<std::vector<std::string>>;

// Each Frame's lines are views that last only until the next Feed, so they are copied into strings
// at once.
void FeedAndCopy(WitsFrameSplitter& splitter, std::string_view bytes, Frames& out) {
    std::vector<WitsFrameSplitter::Frame> frames;
    splitter.Feed(bytes, frames);
    for (const auto& f : frames) out.emplace_back(f.begin(), f.end());
}

}  // namespace

TEST(WitsFrameSplitter, CutsFrames) {
    struct Case {
        const char* what;
        std::string stream;
        Frames frames;
    };
    // Each case lists the frames expected from the stream; an unfinished frame or a line other
    // than an exact "&&" gives none.
    const Case cases[] = {
        {"CR LF", "&&\r\n0108123.4\r\n!!\r\n", {{"0108123.4"}}},
        {"LF only", "&&\n0108123.4\n!!\n", {{"0108123.4"}}},
        {"lines before && and between frames have no effect",
         "junk\n0108999\n&&\n0108\n!!\n0109888\n&&\n0110 5\n!!\n",
         {{"0108"}, {"0110 5"}}},
        {"a second && inside a frame is an item line",
         "&&\n0108 1\n&&\n0109 2\n!!\n",
         {{"0108 1", "&&", "0109 2"}}},
        {"empty lines are skipped", "\n&&\n\r\n0108 1\n\n!!\n", {{"0108 1"}}},
        {"an unfinished frame is not delivered", "&&\n0108 1\n", {}},
        {"&& with blanks does not start a frame", " &&\n0108 1\n!!\n", {}},
        {"frames back to back, the second and third split across reads",
         "&&\n0108 1\n0109 2\n!!\n&&\n0110 3\n0111 4\n!!\n&&\n0112 5\n!!\n",
         {{"0108 1", "0109 2"}, {"0110 3", "0111 4"}, {"0112 5"}}},
        {"a long line is cut, a CR past the cut stays dropped",
         "&&\n0108" + std::string(1100, '7') + "\r\n!!\n",
         {{"0108" + std::string(WitsFrameSplitter::kMaxLineBytes - 4, '7')}}},
    };
    for (const Case& c : cases) {
        // Whole, one byte at a time, and in pieces of 3 and 7 bytes: the same frames, whatever
        // each read left behind in the splitter.
        for (const std::size_t piece : {c.stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
            WitsFrameSplitter splitter;
            Frames frames;
            for (std::size_t at = 0; at < c.stream.size(); at += piece)
                FeedAndCopy(splitter, std::string_view(c.stream).substr(at, piece), frames);
            EXPECT_EQ(frames, c.frames) << c.what << " (pieces of " << piece << ")";
        }
    }
}

TEST(WitsFrameSplitter, SerialRuleTrimsTrailingWhiteSpace) {
    struct Case {
        const char* what;
        std::string stream;
        Frames frames;
    };
    // In kTrimWhiteSpace mode trailing blanks and tabs are removed before a line is matched, so
    // "&& \t" opens a frame; leading blanks are kept, so " &&" opens none.
    const Case cases[] = {
        {"blanks after && and !! still open and close", "&& \t\r\n0108 1  \r\n!!\t\n", {{"0108 1"}}},
        {"a line of blanks is empty", "&&\n   \n0108 1\n!!\n", {{"0108 1"}}},
        {"leading blanks stay", " &&\n&&\n 0108 1\n!!\n", {{" 0108 1"}}},
    };
    for (const Case& c : cases)
        for (const std::size_t piece : {c.stream.size(), std::size_t{1}}) {
            WitsFrameSplitter splitter(WitsFrameSplitter::LineEnd::kTrimWhiteSpace);
            Frames frames;
            for (std::size_t at = 0; at < c.stream.size(); at += piece)
                FeedAndCopy(splitter, std::string_view(c.stream).substr(at, piece), frames);
            EXPECT_EQ(frames, c.frames) << c.what << " (pieces of " << piece << ")";
        }
}

// Every line's view must lie within the bytes passed to Feed.
TEST(WitsFrameSplitter, FrameOfOneReadIsViewedInPlace) {
    // A frame that came whole in one read is read where it lies: nothing copied.
    const std::string stream = "junk\n&&\n0108 1\n0109 2\n!!\n";
    WitsFrameSplitter splitter;
    std::vector<WitsFrameSplitter::Frame> frames;
    splitter.Feed(stream, frames);
    ASSERT_EQ(frames.size(), 1u);
    for (const std::string_view line : frames[0]) {
        EXPECT_GE(line.data(), stream.data());
        EXPECT_LE(line.data() + line.size(), stream.data() + stream.size());
    }
}

TEST(WitsFrameSplitter, KeepsLinesAndFramesBounded) {
    // One 100004-byte line, then kMaxFrameLines + 10 more lines in a single frame.
    std::string stream = "&&\n0108" + std::string(100000, '9') + "\n";
    for (std::size_t i = 0; i < WitsFrameSplitter::kMaxFrameLines + 10; ++i) stream += "0109 1\n";
    stream += "!!\n";
    // Whole, and in reads of 1,000 bytes (the kept part of the frame then lives in the splitter).
    for (const std::size_t piece : {stream.size(), std::size_t{1000}}) {
        WitsFrameSplitter splitter;
        Frames frames;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            FeedAndCopy(splitter, std::string_view(stream).substr(at, piece), frames);
        ASSERT_EQ(frames.size(), 1u);
        // The frame keeps kMaxFrameLines lines: the first, cut to kMaxLineBytes, stays at the
        // front.
        EXPECT_EQ(frames[0].size(), WitsFrameSplitter::kMaxFrameLines);
        EXPECT_EQ(frames[0][0].size(), WitsFrameSplitter::kMaxLineBytes);
        EXPECT_EQ(frames[0].back(), "0109 1");
    }
}

TEST(WitsItemLine, Decodes) {
    using K = WitsItemLine::Kind;
    struct Case {
        const char* line;
        K kind;
        int id;
        int a, b, c;  // date: year, month, day; time: hour, minute, second
        double value;
    };
    // The first four digits are the id (0108 gives 108); a value is read from the leading number,
    // so "-7.25xyz" gives -7.25 and "abc" gives 0, and a line with nothing after the id is
    // Ignored.
    const Case cases[] = {
        {"0108", K::Ignored, 0, 0, 0, 0, 0},
        {"01081234.5", K::Value, 108, 0, 0, 0, 1234.5},
        {"0108  -7.25xyz", K::Value, 108, 0, 0, 0, -7.25},
        {"0108abc", K::Value, 108, 0, 0, 0, 0},
        {"0105250314", K::Date, 105, 125, 2, 14, 0},
        // Record 2's item 05 is a date too; every two-digit year is 20YY.
        {"0205990101", K::Date, 205, 199, 0, 1, 0},
        {"0106080509", K::Time, 106, 8, 5, 9, 0},
        {"010508031", K::Ignored, 105, 0, 0, 0, 0},
        {"0105x50314", K::Date, 105, 100, 2, 14, 0},
    };
    for (const Case& c : cases) {
        const WitsItemLine d = DecodeWitsItemLine(c.line);
        EXPECT_EQ(d.kind, c.kind) << c.line;
        // An Ignored line leaves its other fields unchecked.
        if (d.kind == K::Ignored) continue;
        EXPECT_EQ(d.id, c.id) << c.line;
        if (d.kind == K::Date) {
            EXPECT_EQ(d.year, c.a) << c.line;
            EXPECT_EQ(d.month, c.b) << c.line;
            EXPECT_EQ(d.day, c.c) << c.line;
        } else if (d.kind == K::Time) {
            EXPECT_EQ(d.hour, c.a) << c.line;
            EXPECT_EQ(d.minute, c.b) << c.line;
            EXPECT_EQ(d.second, c.c) << c.line;
        } else {
            EXPECT_DOUBLE_EQ(d.Value(), c.value) << c.line;
        }
    }
}
