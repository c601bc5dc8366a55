/*
 * Tests the custom variables that extend each job record with computed columns. Definitions are
 * set first, ApplyHeader then appends one column per definition to a received header, named with a
 * trailing asterisk, and Compute fills those columns in each record from the column positions that
 * header gave. The deviation kind keeps a ring of recent values between records. The dialog's
 * description texts, selection checks and missing-source list, and the rewrite of the
 * configuration section, are checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Config.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"
#include "view/CustomVariables.h"

using namespace view;

namespace {

// Columns are numbered from 1 in the order given; varCount is both the next free slot and the
// final count.
JobHeader Header(std::initializer_list<const char*> names) {
    JobHeader h;
    for (const char* n : names) {
        h.names[static_cast<std::size_t>(h.varCount)] = n;
        h.variableList[static_cast<std::size_t>(h.varCount)] = h.varCount + 1;
        ++h.varCount;
    }
    return h;
}

// Values fill from slot 0; count says how many the record holds, so later slots read as absent.
Data Record(std::initializer_list<double> values) {
    Data d;
    for (double v : values) d.values[static_cast<std::size_t>(d.count++)] = v;
    return d;
}

CustomVariable Def(const char* name, int type, std::vector<std::string> sources) {
    return {name, type, std::move(sources), {}};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs records through one definition list; returns the custom values of every record.
std::vector<std::vector<double>> RunRecords(const JobHeader& header, CustomVariableList defs,
                                            const std::vector<Data>& records) {
    // Follows the order the class needs, definitions, then header, then records; the one object
    // keeps its rings across all records.
    CustomVariables cv;
    cv.SetDefinitions(std::move(defs));
    const JobHeader h = cv.ApplyHeader(header);
    // Custom columns sit after the received ones, so this is the first computed slot and the slice
    // below holds one value per definition.
    const int first = h.varCount - h.customColumnCount;
    std::vector<std::vector<double>> out;
    for (Data r : records) {
        cv.Compute(r);
        out.emplace_back(r.values.begin() + first, r.values.begin() + r.count);
    }
    return out;
}

// NaN never equals NaN, so it is checked with isnan; other values may differ by 1e-9.
void ExpectSame(double want, double got, const std::string& where) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << where << ": got " << got;
    else
        EXPECT_NEAR(want, got, 1e-9) << where;
}

}  // namespace

// Sums add every found source, with differently cased names counted as absent; differential is the
// first source minus the second, from 0 when the first is missing; a deviation with no usable
// source is 0; a starred name reads an earlier custom column; slots beyond the record's count read
// 0.
TEST(CustomVariables, ComputedValuesFollowEachKindsRules) {
    const JobHeader abc = Header({"A", "B", "C"});
    std::vector<Data> step = {Record({0, 0, 0}), Record({10, 0, 0})};
    for (int i = 0; i < 19; ++i) step.push_back(Record({10, 0, 0}));
    std::vector<Data> offset = {Record({10000.0, 0, 0}), Record({10001.0, 0, 0}), Record({10002.0, 0, 0})};
    std::vector<Data> nan = {Record({1, 0, 0}), Record({kNaN, 0, 0})};
    for (int i = 0; i < 20; ++i) nan.push_back(Record({1, 0, 0}));

    std::vector<double> stepDeviation = {0, 5};  // then k tens after one zero: sqrt(k)/(k+1) * 10
    // Population deviation: with one 0 and k tens the mean is 10k/(k+1), each ten lies 10/(k+1)
    // from it, and the variance works out to 100k/(k+1)^2.
    for (int k = 2; k <= 19; ++k) stepDeviation.push_back(10.0 * std::sqrt(double(k)) / (k + 1));
    stepDeviation.push_back(0);  // the zero has left the ring: twenty tens
    std::vector<double> nanDeviation = {0};
    for (int i = 0; i < 20; ++i) nanDeviation.push_back(kNaN);  // while the NaN is held
    nanDeviation.push_back(0);                                  // it has left the ring

    struct Case {
        const char* what;
        JobHeader header;
        CustomVariableList defs;
        std::vector<Data> records;
        std::vector<std::vector<double>> want;  // per record, per definition
    };
    const std::vector<Case> cases = {
        {"sum of two columns", abc, {Def("S", kCustomSum, {"A", "B"})}, {Record({1.5, 2.25, 9})}, {{3.75}}},
        {"sum over a missing source takes the others",
         abc,
         {Def("S", kCustomSum, {"A", "Nope", "C"})},
         {Record({1, 2, 3})},
         {{4}}},
        {"names match exactly", abc, {Def("S", kCustomSum, {"a", "B"})}, {Record({1, 2, 3})}, {{2}}},
        {"differential from the first column",
         abc,
         {Def("D", kCustomDifferential, {"A", "C"})},
         {Record({7, 2, 3})},
         {{4}}},
        {"differential with a missing first operand starts at 0",
         abc,
         {Def("D", kCustomDifferential, {"X", "B"})},
         {Record({7, 2, 3})},
         {{-2}}},
        {"deviation of a constant column is 0 from the first record",
         abc,
         {Def("Z", kCustomStdDev, {"B"})},
         {Record({1, 4, 0}), Record({2, 4, 0}), Record({3, 4, 0})},
         {{0}, {0}, {0}}},
        {"deviation over a missing column stays 0",
         abc,
         {Def("Z", kCustomStdDev, {"Q"})},
         {Record({1, 2, 3}), Record({4, 5, 6})},
         {{0}, {0}}},
        {"deviation without a source is 0", abc, {Def("Z", kCustomStdDev, {})}, {Record({1, 2, 3})}, {{0}}},
        {"a later custom column reads an earlier one",
         abc,
         {Def("S", kCustomSum, {"A", "B"}), Def("T", kCustomSum, {"S*", "C"})},
         {Record({1, 2, 4})},
         {{3, 7}}},
        {"short record: absent values read 0", abc, {Def("S", kCustomSum, {"A", "C"})}, {Record({5})}, {{5}}},
    };
    for (const Case& c : cases) {
        const auto got = RunRecords(c.header, c.defs, c.records);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t r = 0; r < got.size(); ++r) {
            ASSERT_EQ(got[r].size(), c.want[r].size()) << c.what << " record " << r;
            for (std::size_t k = 0; k < got[r].size(); ++k)
                ExpectSame(c.want[r][k], got[r][k], std::string(c.what) + " record " + std::to_string(r));
        }
    }

    // The rings: a step, a large common offset, a NaN entering and leaving.
    struct RingCase {
        const char* what;
        std::vector<Data> records;
        std::vector<double> want;
    };
    // {10000, 10001} gives 0.5 and three values give sqrt(2/3), the same as for 0, 1 and 2, so the
    // offset must not leak into the result.
    const std::vector<RingCase> rings = {
        {"step from 0 to 10", step, stepDeviation},
        {"depths near 10,000 ft", offset, {0, 0.5, std::sqrt(2.0 / 3.0)}},
        {"NaN in the ring", nan, nanDeviation},
    };
    for (const RingCase& c : rings) {
        const auto got = RunRecords(abc, {Def("Z", kCustomStdDev, {"A"})}, c.records);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t r = 0; r < got.size(); ++r)
            ExpectSame(c.want[r], got[r].at(0), std::string(c.what) + " record " + std::to_string(r));
    }
}

TEST(CustomVariables, LargeOffsetLosesNoPrecision) {
    // Values 10,000.001 apart by 0.001: the one-pass sum of squares would lose these digits.
    StdDevRing ring;
    // Odd slots get 10000.001 and even ones 10000.0; with as many of each, every value is 0.0005
    // from the mean.
    for (int i = 0; i < StdDevRing::kSize; ++i) ring.Push(10000.0 + (i % 2 ? 0.001 : 0.0));
    EXPECT_NEAR(ring.Deviation(), 0.0005, 1e-9);
}

TEST(CustomVariables, TwoDeviationsOfOneColumnShareOneRingEntryPerRecord) {
    const auto got =
        RunRecords(Header({"A"}), {Def("X", kCustomStdDev, {"A"}), Def("Y", kCustomStdDev, {"A"})},
                   {Record({0}), Record({10})});
    // Both definitions see exactly 0 and 10 by the second record, so both report 5.
    EXPECT_EQ(got[1], (std::vector<double>{5, 5}));
}

TEST(CustomVariables, HeaderGainsColumnsOnceAndLosesThemWithTheDefinitions) {
    CustomVariables cv;
    cv.SetDefinitions({Def("Sum", kCustomSum, {"A", "B"}), Def("Dev", kCustomStdDev, {"B"})});
    const JobHeader received = Header({"A", "B"});
    // Two definitions add two columns after A and B, starred and given -1 in variableList where a
    // received column would have its number.
    JobHeader h = cv.ApplyHeader(received);
    EXPECT_EQ(h.varCount, 4);
    EXPECT_EQ(h.customColumnCount, 2);
    EXPECT_EQ(h.names[2].str(), "Sum*");
    EXPECT_EQ(h.names[3].str(), "Dev*");
    EXPECT_EQ(h.variableList[2], -1);
    // The starred columns already present are recognised, so the header comes back unchanged.
    EXPECT_EQ(cv.ApplyHeader(h), h) << "applying the extended header again adds nothing";

    // A later header lacking B: the sum is A alone.
    Data r = Record({3});
    // With B gone the sum sits at slot 1 and the deviation at slot 2, so the record grows to three
    // values and the sum is A alone.
    cv.ApplyHeader(Header({"A"}));
    cv.Compute(r);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.values[1], 3);

    // 33 definitions: no custom columns, not even the ones applied before; records unchanged.
    CustomVariableList many(33, Def("S", kCustomSum, {"A", "B"}));
    // Thirty-three definitions are refused as a whole: applying the earlier extended header strips
    // its two custom columns, Compute leaves records alone and the object reports itself inactive.
    cv.SetDefinitions(many);
    const JobHeader none = cv.ApplyHeader(h);
    EXPECT_EQ(none.varCount, 2);
    EXPECT_EQ(none.customColumnCount, 0);
    EXPECT_EQ(none.names[2].str(), "");
    Data kept = Record({1, 2});
    cv.Compute(kept);
    EXPECT_EQ(kept, Record({1, 2}));
    EXPECT_FALSE(cv.Active());

    // Columns stop at 32; a later removal takes only what was added.
    JobHeader wide;
    for (int i = 0; i < 30; ++i)
        wide.names[static_cast<std::size_t>(wide.varCount++)] = "V" + std::to_string(i);
    cv.SetDefinitions(CustomVariableList(5, Def("S", kCustomSum, {"V0", "V1"})));
    // Thirty received columns leave room for two of the five definitions under the 32 column
    // limit.
    const JobHeader full = cv.ApplyHeader(wide);
    EXPECT_EQ(full.varCount, 32);
    EXPECT_EQ(full.customColumnCount, 2);
    cv.SetDefinitions({});
    // Removing every definition takes away only the two added columns.
    EXPECT_EQ(cv.ApplyHeader(full).varCount, 30) << "received columns survive";
}

// Descriptions join sources with + for a sum and - for a differential and add (STD) for a
// deviation. Selection needs two or more for a sum, exactly two for a differential, at most one
// for a deviation. MissingSources matches names exactly and keeps their order.
TEST(CustomVariables, DialogTextsAndChecks) {
    EXPECT_EQ(DescribeCustomVariable(Def("T", kCustomSum, {"A", "B", "C"})), "T = A + B + C");
    EXPECT_EQ(DescribeCustomVariable(Def("D", kCustomDifferential, {"A", "B"})), "D = A - B");
    EXPECT_EQ(DescribeCustomVariable(Def("Z", kCustomStdDev, {"A"})), "Z = A(STD)");
    EXPECT_EQ(DescribeCustomVariable(Def("Z", kCustomStdDev, {})), "Z = ");

    struct Case {
        int type;
        std::size_t selected;
        const char* message;
    };
    const Case cases[] = {
        {kCustomSum, 1, "Please choose 2 or more variables, which will be summed up"},
        {kCustomSum, 2, ""},
        {kCustomSum, 5, ""},
        {kCustomDifferential, 1, "Please choose only 2 variables for differential"},
        {kCustomDifferential, 2, ""},
        {kCustomDifferential, 3, "Please choose only 2 variables for differential"},
        {kCustomStdDev, 0, ""},
        {kCustomStdDev, 1, ""},
        {kCustomStdDev, 2, "Please choose only 1 variable for standard deviation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckCustomSelection(c.type, c.selected), c.message) << c.type << "/" << c.selected;

    EXPECT_EQ(MissingSources(Def("S", kCustomSum, {"A", "b", "X"}), Header({"A", "B"})),
              (std::vector<std::string>{"b", "X"}));
}

// The file holds one old definition and an average section; writing replaces the custom section
// whole, leaving one such element and the average section in place.
TEST(CustomVariables, SectionIsRewrittenWholeAndReadBack) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    WriteFileBytes(
        path,
        "<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\"><customVariables><variable name=\"Old\" "
        "type=\"0\"><variables><variable name=\"A\"/></variables></variable></customVariables>"
        "<average enabled=\"1\"/></Helmscope>\r\n");
    platform::ScriptedUiHost ui;
    const CustomVariableList list = {Def("Total", kCustomSum, {"Rate 1", "Rate 2"}),
                                     Def("Dev", kCustomStdDev, {"Pressure"}),
                                     Def("Empty", kCustomStdDev, {})};
    {
        // The inner scope ends this config after saving, before the file is loaded again.
        Config config(ui);
        ASSERT_TRUE(config.LoadConfig(path));
        ASSERT_EQ(ReadCustomVariables(config).size(), 1u);
        WriteCustomVariables(config, list);
        ASSERT_TRUE(config.SaveConfig());
    }
    Config again(ui);
    ASSERT_TRUE(again.LoadConfig(path));
    EXPECT_TRUE(SameDefinitions(ReadCustomVariables(again), list));
    EXPECT_EQ(again.FindAll("customVariables").size(), 1u);
    EXPECT_TRUE(again.Find("average")) << "other sections stay";
}
