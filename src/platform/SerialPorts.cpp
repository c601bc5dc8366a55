/*
 * The port list is built from two directory trees under sysRoot. Symlinks in dev/serial/by-id give
 * friendly names, keyed by the tty they point to, and each entry of sys/class/tty that has a
 * device entry becomes a port. Every filesystem call takes an error code, so a missing or
 * unreadable folder gives fewer ports instead of an exception.
 */
#include "platform/SerialPorts.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace platform {

namespace fs = std::filesystem;

std::vector<SerialPortInfo> EnumerateSerialPorts(const std::string& sysRoot) {
    std::error_code ec;
    // Friendly names: /dev/serial/by-id/<id> -> ../../ttyUSB0
    std::map<std::string, std::string> byId;
    const fs::path idDir = fs::path(sysRoot + "/dev/serial/by-id");
    for (fs::directory_iterator it(idDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code lec;
        const fs::path target = fs::read_symlink(it->path(), lec);
        // Only the last component of the link target is kept, so ../../ttyUSB0 is keyed as
        // ttyUSB0; when two ids point to one tty, the one read later wins.
        if (!lec) byId[target.filename().string()] = it->path().filename().string();
    }

    std::vector<SerialPortInfo> ports;
    const fs::path ttyDir = fs::path(sysRoot + "/sys/class/tty");
    for (fs::directory_iterator it(ttyDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        // Virtual terminals and pseudo-terminals have no device behind them.
        if (!fs::exists(it->path() / "device", dec)) continue;
        const std::string name = it->path().filename().string();
        SerialPortInfo info;
        info.name = "/dev/" + name;
        const auto id = byId.find(name);
        info.displayName = id != byId.end() ? id->second + " (" + name + ")" : name;
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

std::vector<SerialPortInfo> FallbackSerialPorts() {
    std::vector<SerialPortInfo> ports;
    for (int i = 0; i <= 9; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        ports.push_back({"/dev/" + name, name});
    }
    return ports;
}

std::string SerialDevicePath(const std::string& portName) {
    if (portName.find('/') != std::string::npos) return portName;
    return "/dev/" + portName;
}

}  // namespace platform
