#pragma once
// The Modbus master's settings: the serial line, the slave, the optional logger merged in, and the
// register fields (configuration element modbus/serial with its field children).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceOptions.h"
#include "modbus/ModbusProtocol.h"

class Config;

namespace modbus {

inline constexpr int kDefaultBaudRate = 9600;
inline constexpr int kDefaultSlaveId = 1;
inline constexpr int kMaxSlaveId = 247;
inline constexpr int kDefaultLoggerPort = 5000;
inline constexpr int kDefaultFieldCount = 16;
inline constexpr const char* kTypeNames[] = {"32-Bit Float", "16-Bit Integer"};

struct ModbusField {
    std::string name;
    std::string unit;
    int regNo = kHoldingBase;
    int type = 0;  // 0 "32-Bit Float", 1 "16-Bit Integer"
    bool acquire = false;

    FieldType Type() const { return type == 1 ? FieldType::Int16 : FieldType::Float32; }
    friend bool operator==(const ModbusField&, const ModbusField&) = default;
};

struct ModbusSettings {
    std::string comport;
    int baudRate = kDefaultBaudRate;
    bool stravik = false;           // also connect to a logger over TCP
    std::string ip;                 // the logger's IPv4 address, dotted
    int port = kDefaultLoggerPort;  // the logger's live port
    int slaveId = kDefaultSlaveId;  // not stored in the configuration
    std::vector<ModbusField> fields;

    ModbusSettings();
    SerialOptions Serial() const { return SerialOptions(comport, baudRate); }
    // The acquired fields in configuration order.
    std::vector<ModbusField> Acquired() const;
    friend bool operator==(const ModbusSettings&, const ModbusSettings&) = default;
};

// "Var0".."Var15", unit "n/a", 40001, 40003, ..., 40031, "32-Bit Float", not acquired.
std::vector<ModbusField> DefaultFields();

// Reads modbus/serial (absent: the defaults; a type above 1 reads as 0).
ModbusSettings ReadModbusSettings(const Config& config);
// Writes modbus/serial with its fields (replacing the old ones); the caller saves the file.
void WriteModbusSettings(Config& config, const ModbusSettings& settings);

// The refusal of two rows with the same register number (acquired or not), or nothing.
std::optional<std::string> DuplicateRegisterMessage(const std::vector<ModbusField>& fields);

// The acquired fields as the request builder takes them (variable = position among them).
std::vector<PollField> PollFields(const std::vector<ModbusField>& acquired);

}  // namespace modbus
