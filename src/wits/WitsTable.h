#pragma once
// The WITS level 0 item table: the 25 records of the published WITS definitions with their items,
// types, lengths and the register address each item gets in the WITS-to-Modbus map. The table is
// compiled in (resources/files/wits-items.csv) and built once, on first use; it never changes, so
// every thread may read it.
//
// Register rule: inside a record the items follow one another (register = previous register +
// previous register count); each record starts at the first multiple of 100 that is not below the
// end of the previous record; record 1 starts at 0.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wits {

// record × 100 + item, written RRII ("0108" is record 1 item 8).
using WitsId = std::uint16_t;
constexpr WitsId MakeWitsId(int record, int item) {
    return static_cast<WitsId>(record * 100 + item);
}

enum class WitsItemType : std::int32_t { Int16 = 0, Float32 = 1, Int32 = 2, Ascii = 3 };
const char* WitsItemTypeName(WitsItemType type);

struct WitsItemDef {
    std::uint8_t record = 0;
    std::uint8_t item = 0;
    std::uint16_t reg = 0;  // first 16-bit register
    WitsItemType type = WitsItemType::Int16;
    std::uint8_t registers = 0;
    std::string name;
    WitsId Id() const { return MakeWitsId(record, item); }
};

inline constexpr int kWitsRecordCount = 25;
// The titles the record drop-downs show, indexed by record − 1.
extern const std::array<const char*, kWitsRecordCount> kWitsRecordTitles;

class WitsRecordTable {
public:
    using Items = std::vector<WitsItemDef>;

    // The compiled-in table.
    static const WitsRecordTable& Builtin();
    // A table from CSV text "record,item,type,bytes,name" (header line first); nothing when a row
    // is malformed, items are not numbered from 1 without gaps, or a type is unknown.
    static std::optional<WitsRecordTable> Parse(std::string_view csv, std::string* error = nullptr);

    // Records in number order.
    const std::map<int, Items>& Records() const { return records_; }
    // One record's items in item order; nullptr when there is no such record.
    const Items* Record(int record) const;
    const WitsItemDef* Find(int record, int item) const;
    std::size_t ItemCount() const;
    // The drop-down title of a record, or "" for a record beyond the published ones.
    static std::string_view Title(int record);

private:
    std::map<int, Items> records_;
};

}  // namespace wits
