/*
 * Builds the WITS item index once from the record table. Written registers are kept in 64-register
 * pages created on demand, so only the touched ranges take memory.
 */
#include "modbus/WitsModbusMap.h"

namespace modbus {

CWitsModbusMap::CWitsModbusMap(const wits::WitsRecordTable& table) {
    for (const auto& [record, items] : table.Records())
        for (const wits::WitsItemDef& item : items) index_.emplace(item.Id(), &item);
}

int CWitsModbusMap::WriteRegisters(int address, const std::uint16_t* data, int count) {
    // Registers below address 1 or beyond the 16-bit address space have no place in the store.
    for (int i = 0; i < count; ++i) {
        // Address 1 lands at store index 0; e.g. address 60 with count 6 fills indices 59 to 64,
        // the last at offset 0 of page 1.
        const long long at = static_cast<long long>(address) - 1 + i;
        if (at < 0 || at > 0xFFFF) continue;
        auto& page = pages_[static_cast<int>(at / kPageRegisters)];
        if (!page) page = std::make_unique<Page>(Page{});
        (*page)[static_cast<std::size_t>(at % kPageRegisters)] = data[i];
    }
    return 1;
}

const wits::WitsItemDef* CWitsModbusMap::Item(wits::WitsId id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
}

std::uint16_t CWitsModbusMap::Register(int address) const {
    if (address < 0) return 0;
    const auto it = pages_.find(address / kPageRegisters);
    return it == pages_.end() ? 0 : (*it->second)[static_cast<std::size_t>(address % kPageRegisters)];
}

}  // namespace modbus
