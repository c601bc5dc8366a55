// The compiled-in WITS item table: its shape, the register packing rule and the telling rows.
#include <gtest/gtest.h>

#include "wits/WitsTable.h"

using namespace wits;

// The table is walked in record order, and each record's item count and first register are checked
// against the two arrays, indexed by record number minus one.
TEST(WitsRecordTable, HoldsTheTwentyFiveRecordsWithTheirItemCountsAndFirstRegisters) {
    const WitsRecordTable& t = WitsRecordTable::Builtin();
    const int counts[] = {45, 36, 26, 39, 23, 34, 26, 55, 29, 33, 35, 28, 48,
                          29, 59, 46, 38, 31, 94, 65, 49, 10, 37, 64, 52};
    // A record's items can run past its hundred: record 8 starts at 700 with 55 items, and record
    // 9 starts at 900, not 800, because the next record begins at the next hundred after the last
    // register used.
    const int first[] = {0,    100,  200,  300,  400,  500,  600,  700,  900,  1000, 1100, 1200, 1300,
                         1400, 1500, 1800, 2200, 2300, 2400, 2700, 2900, 3200, 3400, 3800, 4000};
    ASSERT_EQ(t.Records().size(), 25u);
    // 1031 is the sum of the 25 counts above, so no item sits outside a listed record.
    EXPECT_EQ(t.ItemCount(), 1031u);
    int r = 1;
    // Records() must yield the records in ascending order from 1 with no gap, because r starts at
    // 1 and only ever steps by one.
    for (const auto& [record, items] : t.Records()) {
        EXPECT_EQ(record, r);
        EXPECT_EQ(static_cast<int>(items.size()), counts[r - 1]) << "record " << r;
        EXPECT_EQ(items.front().reg, first[r - 1]) << "record " << r;
        // Every record begins with the same seven items; item 5 is the date, 6 the time.
        EXPECT_EQ(items[4].name, "Date");
        EXPECT_EQ(items[5].name, "Time");
        ++r;
    }
    // kWitsRecordTitles is indexed from zero, so index 5 is record 6, while Title() takes the
    // record number itself and gives an empty string past the last record.
    EXPECT_STREQ(kWitsRecordTitles[5], "6 - TRIPPING/CASING  CONNECTION-BASED");
    EXPECT_EQ(WitsRecordTable::Title(25), "25 - WEATHER / SEA STATE");
    EXPECT_EQ(WitsRecordTable::Title(26), "");
}

// Registers follow from the types: Ascii takes 8, Int16 1, Int32 and Float32 2. Traced: item 1 at
// 0 takes 8, so item 2 is at 8; it takes 1, and item 4 is at 10, so item 3 took 1; items 4, 5 and
// 6 take 2 each, giving 12, 14 and then 16 for item 7, which takes 1, leaving item 8 at 17.
TEST(WitsRecordTable, TellingRows) {
    struct Row {
        int record, item, reg;
        WitsItemType type;
        int registers;
        const char* name;
    };
    const Row rows[] = {
        {1, 1, 0, WitsItemType::Ascii, 8, "Well Identifier"},
        {1, 2, 8, WitsItemType::Int16, 1, "Sidetrack/Hole Sect No."},
        {1, 4, 10, WitsItemType::Int32, 2, "Sequence Identifier"},
        {1, 5, 12, WitsItemType::Int32, 2, "Date"},
        {1, 6, 14, WitsItemType::Int32, 2, "Time"},
        {1, 8, 17, WitsItemType::Float32, 2, "Depth Bit (meas)"},
        {1, 20, 41, WitsItemType::Int16, 1, "Rotary Speed (surf,avg)"},
        {1, 23, 46, WitsItemType::Int16, 1, "Pump Stroke Rate #1"},
        {1, 45, 85, WitsItemType::Float32, 2, "< SPARE 5 >"},
        {16, 41, 2038, WitsItemType::Ascii, 64, "Show Comments"},
    };
    for (const Row& row : rows) {
        const WitsItemDef* d = WitsRecordTable::Builtin().Find(row.record, row.item);
        ASSERT_NE(d, nullptr) << row.record << "/" << row.item;
        EXPECT_EQ(d->reg, row.reg) << row.name;
        EXPECT_EQ(d->type, row.type) << row.name;
        EXPECT_EQ(d->registers, row.registers) << row.name;
        EXPECT_EQ(d->name, row.name);
        // Id() is record times 100 plus item, so the last row gives 16 * 100 + 41 = 1641.
        EXPECT_EQ(d->Id(), row.record * 100 + row.item);
    }
    // Record 1 has 45 items, so item 46 is past its end, and record 26 does not exist; both give a
    // null pointer rather than a row.
    EXPECT_EQ(WitsRecordTable::Builtin().Find(1, 46), nullptr);
    EXPECT_EQ(WitsRecordTable::Builtin().Find(26, 1), nullptr);
}

TEST(WitsRecordTable, ParseRefusesGapsAndUnknownTypes) {
    std::string error;
    // Item 2 with no item 1 before it leaves a gap, which Parse refuses with a message naming the
    // rule.
    EXPECT_FALSE(WitsRecordTable::Parse("record,item,type,bytes,name\n1,2,Int16,2,X\n", &error));
    EXPECT_NE(error.find("without gaps"), std::string::npos) << error;
    // An unknown type name is refused as well; only the error's presence is checked, not its text.
    EXPECT_FALSE(WitsRecordTable::Parse("record,item,type,bytes,name\n1,1,Double,8,X\n", &error));
    // A short Ascii item still takes one register, and the next record starts at the next hundred.
    const auto t = WitsRecordTable::Parse(
        "record,item,type,bytes,name\n1,1,Ascii,1,A\n1,2,Int16,2,B\n"
        "2,1,Float32,4,C\r\n");
    ASSERT_TRUE(t);
    // A one-byte Ascii item still takes a whole register, so B lands at register 1.
    EXPECT_EQ(t->Find(1, 2)->reg, 1);
    // C is the first item of record 2, so it starts at 100; the CR of the Windows line end is
    // accepted on that last line.
    EXPECT_EQ(t->Find(2, 1)->reg, 100);
}
