// The read-out grid's layout, menu, value format and refusals.
#include <gtest/gtest.h>

#include "jobdata/JobHeaderParser.h"
#include "view/AlarmRules.h"
#include "view/DigitalDisplays.h"

using namespace view;

namespace {
DisplayLayoutInput Input(int perRow, int count) {
    DisplayLayoutInput in;
    in.totalInRow = perRow;
    in.dialBottom = 200;
    in.chartLeft = 5 + perRow * 127 + 3;  // no free width: cells keep their design size
    in.clientBottom = 10'000;
    in.titleHeight = 14;
    in.valueHeight = 26;  // cell height 1.5 * 40 = 60
    in.variableCount = count;
    in.digitalVisible.assign(static_cast<std::size_t>(count), true);
    return in;
}
}  // namespace

TEST(DisplayLayout, OneTwoAndThreePerRow) {
    for (int perRow : {1, 2, 3}) {
        SCOPED_TRACE(perRow);
        const auto cells = LayOutDisplays(Input(perRow, 7));
        ASSERT_EQ(cells.size(), 7u);
        for (int k = 0; k < 7; ++k) {
            const int x = 5 + (k % perRow) * 127;
            const int y = 230 + (k / perRow) * 60;
            EXPECT_EQ(cells[static_cast<std::size_t>(k)], (Rect{x, y, x + 127, y + 60})) << k;
        }
    }
}

TEST(DisplayLayout, HiddenDisplaysTakeNoCellAndCellsBelowTheViewAreHidden) {
    DisplayLayoutInput in = Input(2, 6);
    in.digitalVisible[1] = false;
    in.clientBottom = 230 + 2 * 60;  // room for two rows
    const auto cells = LayOutDisplays(in);
    EXPECT_FALSE(cells[1]);
    EXPECT_EQ(cells[2], (Rect{132, 230, 259, 290}));  // takes column 1's place
    EXPECT_EQ(cells[4], (Rect{132, 290, 259, 350}));
    EXPECT_FALSE(cells[5]);  // would end below the view
    in.totalInRow = 7;       // out of range reads as three per row
    EXPECT_EQ(LayOutDisplays(in)[3], (Rect{259, 230, 386, 290}));
}

TEST(DisplayLayout, FreeWidthWidensCellsAndKeepsTheirProportions) {
    DisplayLayoutInput in = Input(2, 2);
    in.chartLeft += 2 * 127;  // room for each cell to double
    const auto cells = LayOutDisplays(in);
    EXPECT_EQ(cells[0], (Rect{5, 230, 5 + 254, 230 + 120}));
    EXPECT_EQ(cells[1], (Rect{259, 230, 259 + 254, 230 + 120}));
}

TEST(DisplayMenu, EnablingFollowsSourceAndAlarmState) {
    struct Case {
        bool logger;
        int state;
        bool enabled, ack, unack;
    };
    for (const Case c :
         {Case{false, kAlarmLow, false, false, false}, Case{true, kAlarmNone, true, false, false},
          Case{true, kAlarmLow, true, true, false}, Case{true, kAlarmHigh, true, true, false},
          Case{true, kAlarmAcknowledged, true, true, true}}) {
        const DisplayMenu m = DisplayMenuFor(c.logger, c.state);
        EXPECT_EQ(m.enabled, c.enabled);
        EXPECT_EQ(m.acknowledgeEnabled, c.ack);
        EXPECT_EQ(m.unacknowledge, c.unack);
    }
}

TEST(DisplayText, ValueTitleAndRefusals) {
    EXPECT_EQ(FormatDisplayValue(1234.567, 2), "1234.57");
    EXPECT_EQ(FormatDisplayValue(-0.04, 1), "-0.0");
    EXPECT_EQ(FormatDisplayValue(7.6, 0), "8");
    EXPECT_EQ(DisplayTitle("Pressure", "psi"), "Pressure (psi)");
    EXPECT_EQ(DisplayTitle("Stage", ""), "Stage");
    EXPECT_EQ(CustomRefusal(DisplayCommand::Zero), "Custom variables cannot be zeroed");
    EXPECT_EQ(CustomRefusal(DisplayCommand::Undo), "Cannot undo a custom variable");
    EXPECT_EQ(CustomRefusal(DisplayCommand::EnterValue), "Cannot enter value for a custom variable");
}

namespace {
// A header as the driver's parser makes it from the logger's lines or a data file's (whose column
// line the driver hands on as "#,Date,Time,...").
JobHeader Parsed(bool csv, const std::vector<std::string>& lines) {
    JobHeaderParser parser;
    parser.SetCsvMode(csv);
    for (const std::string& l : lines) parser.FeedLine(l);
    JobHeader h;
    parser.Complete(h);
    return h;
}
}  // namespace

TEST(DialVariable, TheWholeNameOnTheDialLineFindsItsColumn) {
    struct Case {
        bool csv;
        std::vector<std::string> lines;
        DialVariable expected;
    };
    const std::vector<Case> cases = {
        // Longer than the nine characters the parsed dial name keeps.
        {false,
         {"# DialVariable CirPressure Min 0 Max 5000", "# Depth Speed Weight CirPressure WHP"},
         {3, "CirPressure"}},
        {true,
         {"#,DialVariable,CirPressure,0.00,5000.00", "#,Date,Time,Depth,Speed,Weight,CirPressure"},
         {3, "CirPressure"}},
        // A prefix of nine characters is a different variable.
        {false,
         {"# DialVariable CirPressure2 Min 0 Max 5000", "# CirPressu CirPressure2"},
         {1, "CirPressure2"}},
        // Short names as before.
        {false, {"# DialVariable Weight Min 0 Max 5000", "# Depth Speed Weight"}, {2, "Weight"}},
        // A name that no column has: the header's choice stays.
        {false, {"# DialVariable Torque Min 0 Max 5000", "# Depth Speed Weight"}, {2, "No Data Available"}},
    };
    for (const Case& c : cases) {
        const JobHeader h = Parsed(c.csv, c.lines);
        EXPECT_EQ(ResolveDialVariable(h), c.expected) << c.lines[0];
    }
    // A header made without text (a new document's) keeps its own dial column.
    JobHeader plain;
    plain.varCount = 4;
    plain.names[1] = "Weight";
    EXPECT_EQ(ResolveDialVariable(plain), (DialVariable{1, "Weight"}));
    plain.dialName = "Torque";
    EXPECT_EQ(ResolveDialVariable(plain), (DialVariable{2, "Torque"}));
}
