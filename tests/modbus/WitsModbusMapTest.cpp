// The WITS-to-Modbus map: every item indexed by identifier with the table's register, and the
// sparse register store.
#include <gtest/gtest.h>

#include "modbus/WitsModbusMap.h"

using namespace modbus;

TEST(CWitsModbusMap, IndexesEveryItemWithItsRegister) {
    const CWitsModbusMap map;
    EXPECT_EQ(map.ItemCount(), wits::WitsRecordTable::Builtin().ItemCount());
    struct Row {
        wits::WitsId id;
        int reg;
        int registers;
    };
    const Row rows[] = {{101, 0, 8}, {102, 8, 1}, {108, 17, 2}, {120, 41, 1}, {145, 85, 2}, {1641, 2038, 64}};
    for (const Row& r : rows) {
        const wits::WitsItemDef* item = map.Item(r.id);
        ASSERT_NE(item, nullptr) << r.id;
        EXPECT_EQ(item->reg, r.reg) << r.id;
        EXPECT_EQ(item->registers, r.registers) << r.id;
    }
    EXPECT_EQ(map.Item(146), nullptr);
    EXPECT_EQ(map.Item(2601), nullptr);
}

TEST(CWitsModbusMap, WritesAcrossPagesCreatingThemZeroFilled) {
    CWitsModbusMap map;
    EXPECT_EQ(map.PageCount(), 0u);
    const std::uint16_t data[] = {11, 22, 33, 44};
    // Address 63 (from 1) is register 62: two registers in page 0, two in page 1.
    EXPECT_EQ(map.WriteRegisters(63, data, 4), 1);
    EXPECT_EQ(map.PageCount(), 2u);
    EXPECT_EQ(map.Register(62), 11);
    EXPECT_EQ(map.Register(63), 22);
    EXPECT_EQ(map.Register(64), 33);
    EXPECT_EQ(map.Register(65), 44);
    EXPECT_EQ(map.Register(61), 0);
    EXPECT_EQ(map.Register(66), 0);
    EXPECT_EQ(map.Register(5000), 0);
    // Nothing lands outside the address space.
    EXPECT_EQ(map.WriteRegisters(0, data, 1), 1);
    EXPECT_EQ(map.WriteRegisters(65536, data, 2), 1);
    EXPECT_EQ(map.Register(65535), 11);
    EXPECT_EQ(map.PageCount(), 3u);
    // The other slots do nothing and answer 0.
    MbusDataTableInterface& table = map;
    std::uint16_t out[2] = {9, 9};
    EXPECT_EQ(table.ReadRegisters(1, out, 2), 0);
    EXPECT_EQ(out[0], 9);
}
