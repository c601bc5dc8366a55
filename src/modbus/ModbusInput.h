#pragma once
// The document's Modbus input: the settings it holds (read from modbus/serial at each new
// document) and the step that starts an acquisition from them. Lives beside the document (the
// document's module sits below this one) and is owned by whoever owns the document.
#include <functional>
#include <memory>

#include "modbus/ModbusDevice.h"
#include "modbus/ModbusSettings.h"

class AppCore;
class CTidemarkDoc;

namespace modbus {

class ModbusInput {
public:
    // Connects a device as the source (the view's connection with its label, or the document's
    // ConnectDevice in logger-text mode); true when connected.
    using Connect = std::function<bool(std::unique_ptr<CDevice>)>;

    // Registers the reader of modbus/serial with the document; both outlive this object.
    ModbusInput(AppCore& app, CTidemarkDoc& doc);
    ~ModbusInput();

    const ModbusSettings& Settings() const { return settings_; }

    // The Modbus input dialog's OK: keeps the settings, writes them to the configuration file and,
    // when no acquisition runs, connects a Modbus device through connect (the logger's address
    // becomes the document's logger address when the logger is merged). False when the
    // connection was made and failed, or the file could not be saved (message shown).
    bool StartModbusInput(const ModbusSettings& settings, const Connect& connect);

    // A device for the current settings.
    std::unique_ptr<CModbusDevice> MakeDevice() const { return std::make_unique<CModbusDevice>(settings_); }

private:
    AppCore& app_;
    CTidemarkDoc& doc_;
    ModbusSettings settings_;
};

}  // namespace modbus
