/*
 * Reads and writes the sensor and pressure calibration choices in the profile. Logger addresses
 * are stored as an IPv4 integer plus a Port entry that exists only when the port differs from the
 * live port 5000. The text form "a.b.c.d[:port]" is parsed and formatted by the same rule. The
 * dead-weight pressure is stored as the raw bytes of a double, and DuplicatePortMessage rejects a
 * serial port chosen twice.
 */
#include "calibration/CalibrationSettings.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/ProfileStore.h"
#include "platform/SerialPorts.h"

namespace calibration {

namespace {

constexpr const char* kDefaultAddress = "192.168.0.5";
constexpr int kLoggerLivePort = 5000;

std::string ReadAddress(const platform::ProfileStore& profile, const char* section) {
    // The default is a valid dotted quad, so the optional always holds a value.
    const std::uint32_t fallback = *ParseIpv4(kDefaultAddress);
    const int stored = profile.GetInt(section, "IP", static_cast<int>(fallback));
    return FormatIpv4(static_cast<std::uint32_t>(stored));
}

bool WriteAddress(platform::ProfileStore& profile, const char* section, const std::string& address,
                  int port) {
    const std::optional<std::uint32_t> ip = ParseIpv4(address);
    // An address that does not parse writes nothing.
    if (!ip) return false;
    bool ok = profile.WriteInt(section, "IP", static_cast<int>(*ip));
    // The live port is the logger's fixed one; another is kept only for a logger elsewhere.
    if (port == kLoggerLivePort)
        profile.Remove(section, "Port");
    else
        ok = profile.WriteInt(section, "Port", port) && ok;
    return ok;
}

int ReadPort(const platform::ProfileStore& profile, const char* section) {
    const int port = profile.GetInt(section, "Port", kLoggerLivePort);
    // A stored port outside 1..65535 reads as 5000.
    return port > 0 && port <= 65535 ? port : kLoggerLivePort;
}

}  // namespace

bool ParseLoggerAddress(const std::string& text, std::string& address, int& port) {
    std::string host = text;
    int p = kLoggerLivePort;
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        p = std::stoi(digits);
        if (p <= 0 || p > 65535) return false;
        host = text.substr(0, colon);
    }
    if (!ParseIpv4(host)) return false;
    address = host;
    port = p;
    return true;
}

std::string FormatLoggerAddress(const std::string& address, int port) {
    return port == kLoggerLivePort ? address : address + ":" + std::to_string(port);
}

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    // inet_pton gives network byte order; ntohl puts the first octet in the top byte, as
    // FormatIpv4 expects.
    return ntohl(a.s_addr);
}

std::string FormatIpv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

SensorCalibChoices ReadSensorCalibChoices(const platform::ProfileStore& profile) {
    SensorCalibChoices c;
    // Port i is stored under the key "i", e.g. "0", "1", and so on.
    for (std::size_t i = 0; i < c.ports.size(); ++i)
        c.ports[i] = profile.GetString(kSensorSection, std::to_string(i));
    // Absent flags default to on.
    c.connectToLogger = profile.GetInt(kSensorSection, "ConnectToStravik", 1) != 0;
    c.useModbus = profile.GetInt(kSensorSection, "UseModbus", 1) != 0;
    c.loggerAddress = ReadAddress(profile, kSensorSection);
    c.loggerPort = ReadPort(profile, kSensorSection);
    return c;
}

bool WriteSensorCalibChoices(platform::ProfileStore& profile, const SensorCalibChoices& c) {
    bool ok = true;
    // Every write is attempted; ok comes last, so one failure does not skip the rest.
    for (std::size_t i = 0; i < c.ports.size(); ++i)
        ok = profile.WriteString(kSensorSection, std::to_string(i), c.ports[i]) && ok;
    ok = profile.WriteInt(kSensorSection, "ConnectToStravik", c.connectToLogger ? 1 : 0) && ok;
    ok = profile.WriteInt(kSensorSection, "UseModbus", c.useModbus ? 1 : 0) && ok;
    ok = WriteAddress(profile, kSensorSection, c.loggerAddress, c.loggerPort) && ok;
    return ok;
}

PressureCalibChoices ReadPressureCalibChoices(const platform::ProfileStore& profile) {
    PressureCalibChoices c;
    c.pressurePort = profile.GetString(kPressureSection, "0");
    c.loggerAddress = ReadAddress(profile, kPressureSection);
    c.loggerPort = ReadPort(profile, kPressureSection);
    c.useLoggerPressure = profile.GetInt(kPressureSection, "ReadPressureFromStravik", 1) != 0;
    return c;
}

bool WritePressureCalibChoices(platform::ProfileStore& profile, const PressureCalibChoices& c) {
    bool ok = profile.WriteString(kPressureSection, "0", c.pressurePort);
    ok = WriteAddress(profile, kPressureSection, c.loggerAddress, c.loggerPort) && ok;
    ok = profile.WriteInt(kPressureSection, "ReadPressureFromStravik", c.useLoggerPressure ? 1 : 0) && ok;
    return ok;
}

double ReadDeadWeightPressure(const platform::ProfileStore& profile) {
    const auto bytes = profile.GetBinary(kSensorSection, "DeadPressure");
    double value = 0;
    // An absent value, or one of the wrong size, reads as 0.
    if (!bytes || bytes->size() != sizeof value) return 0;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value == value ? value : 0;  // a stored NaN reads as 0
}

bool WriteDeadWeightPressure(platform::ProfileStore& profile, double psi) {
    std::vector<std::uint8_t> bytes(sizeof psi);
    // The bytes are in the machine's native layout.
    std::memcpy(bytes.data(), &psi, sizeof psi);
    return profile.WriteBinary(kSensorSection, "DeadPressure", bytes);
}

std::optional<std::string> DuplicatePortMessage(const std::vector<std::string>& ports) {
    // Each non-empty port is checked against the earlier ones, and the later of a pair is named,
    // e.g. {"ttyUSB0", "", "/dev/ttyUSB0"} reports "/dev/ttyUSB0"; blank ports may repeat.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].empty()) continue;
        for (std::size_t j = 0; j < i; ++j)
            // ttyUSB0 and /dev/ttyUSB0 are the same port.
            if (!ports[j].empty() &&
                platform::SerialDevicePath(ports[j]) == platform::SerialDevicePath(ports[i]))
                return "COM Port: " + ports[i] + " cannot be used more than once";
    }
    return std::nullopt;
}

}  // namespace calibration
