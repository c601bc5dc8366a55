#pragma once
// Serial-port enumeration: the tty devices that have a hardware device behind them.
#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string name;         // device path, e.g. /dev/ttyUSB0
    std::string displayName;  // e.g. "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (ttyUSB0)"
    friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

// Ports listed under <sysRoot>/sys/class/tty with a "device" link, sorted by name, named after
// their links in <sysRoot>/dev/serial/by-id where one exists. sysRoot is "" on a real system.
std::vector<SerialPortInfo> EnumerateSerialPorts(const std::string& sysRoot = "");

// The list offered when enumeration finds nothing: /dev/ttyS0 ... /dev/ttyS9.
std::vector<SerialPortInfo> FallbackSerialPorts();

// "/dev/NAME" for a bare name such as ttyUSB0; a path is returned unchanged.
std::string SerialDevicePath(const std::string& portName);

}  // namespace platform
