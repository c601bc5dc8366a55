#pragma once
// WITS items presented as Modbus holding registers: an index of every WITS item by its identifier
// and a sparse register store. Nothing serves the store to Modbus clients yet; a WITS0 source owns
// one and writes the registers of the items it receives.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "wits/WitsTable.h"

namespace modbus {

// A Modbus data table: twenty operations that by default do nothing and answer 0, so a table
// overrides only what it holds.
class MbusDataTableInterface {
public:
    virtual ~MbusDataTableInterface() = default;
    virtual int ReadRegisters(int /*address*/, std::uint16_t* /*out*/, int /*count*/) { return 0; }
    virtual int WriteRegisters(int /*address*/, const std::uint16_t* /*data*/, int /*count*/) { return 0; }
    virtual int ReadInputRegisters(int, std::uint16_t*, int) { return 0; }
    virtual int WriteInputRegisters(int, const std::uint16_t*, int) { return 0; }
    virtual int ReadCoils(int, std::uint8_t*, int) { return 0; }
    virtual int WriteCoils(int, const std::uint8_t*, int) { return 0; }
    virtual int ReadDiscreteInputs(int, std::uint8_t*, int) { return 0; }
    virtual int WriteDiscreteInputs(int, const std::uint8_t*, int) { return 0; }
    virtual int WriteSingleRegister(int, std::uint16_t) { return 0; }
    virtual int WriteSingleCoil(int, bool) { return 0; }
    virtual int MaskWriteRegister(int, std::uint16_t, std::uint16_t) { return 0; }
    virtual int ReadWriteRegisters(int, std::uint16_t*, int, int, const std::uint16_t*, int) { return 0; }
    virtual int ReadFifoQueue(int, std::uint16_t*, int) { return 0; }
    virtual int ReadExceptionStatus(std::uint8_t*) { return 0; }
    virtual int Diagnostics(int, std::uint16_t*) { return 0; }
    virtual int GetCommEventCounter(std::uint16_t*, std::uint16_t*) { return 0; }
    virtual int GetCommEventLog(std::uint8_t*, int) { return 0; }
    virtual int ReportSlaveId(std::uint8_t*, int) { return 0; }
    virtual int ReadDeviceIdentification(int, std::uint8_t*, int) { return 0; }
    virtual int Reset() { return 0; }
};

class CWitsModbusMap : public MbusDataTableInterface {
public:
    static constexpr int kPageRegisters = 64;  // 128 bytes

    // Indexes every item of every record of table.
    explicit CWitsModbusMap(const wits::WitsRecordTable& table = wits::WitsRecordTable::Builtin());

    // Copies count registers into the store starting at address - 1 (addresses count from 1),
    // across page boundaries; pages are created zero-filled when first written. Returns 1.
    int WriteRegisters(int address, const std::uint16_t* data, int count) override;

    // The item with this identifier (record × 100 + item), or nullptr.
    const wits::WitsItemDef* Item(wits::WitsId id) const;
    std::size_t ItemCount() const { return index_.size(); }
    // A register of the store (0 when never written); address from 0.
    std::uint16_t Register(int address) const;
    std::size_t PageCount() const { return pages_.size(); }

private:
    using Page = std::array<std::uint16_t, kPageRegisters>;
    std::unordered_map<wits::WitsId, const wits::WitsItemDef*> index_;
    std::map<int, std::unique_ptr<Page>> pages_;
};

}  // namespace modbus
