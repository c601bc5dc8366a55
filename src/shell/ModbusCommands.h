#pragma once
// The main view's "From Modbus Serial..." command: the "Modbus Input" dialog with a copy of the
// document's Modbus settings, then StartModbusInput with the view's connection (label "MODBUS").
#include <QObject>
#include <memory>

#include "modbus/ModbusInput.h"

class AppCore;
class CTidemarkDoc;
class CTidemarkView;
namespace platform {
class IUiHost;
}

namespace modbus {

class CModbusCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSourceLabel = "MODBUS";
    static constexpr int kSourceKind = 8;

    CModbusCommands(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui);

    void SetView(CTidemarkView* view) { view_ = view; }
    // The command: dialog, then the settings kept and saved and, when idle, the source started.
    void OnFromModbusSerial();
    // Connects the current settings' device as the view's source; true when connected.
    bool Connect(std::unique_ptr<CDevice> device);

    ModbusInput& Input() { return input_; }

private:
    platform::IUiHost& ui_;
    ModbusInput input_;
    CTidemarkView* view_ = nullptr;
};

}  // namespace modbus
