#pragma once
// The calibration dialogs' choices kept in the profile ("SensorCalib" and "PressureCalib"), the
// dead-weight pressure, and the checks shared by the dialogs and the command line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ProfileStore;
}

namespace calibration {

inline constexpr const char* kSensorSection = "SensorCalib";
inline constexpr const char* kPressureSection = "PressureCalib";

struct SensorCalibChoices {
    // Pressure, pressure output, temperature output, temperature, Modbus ("" : none).
    std::array<std::string, 5> ports;
    bool connectToLogger = true;
    bool useModbus = true;
    std::string loggerAddress = "192.168.0.5";
    int loggerPort = 5000;  // kept (entry "Port") only when it is another
    friend bool operator==(const SensorCalibChoices&, const SensorCalibChoices&) = default;
};

struct PressureCalibChoices {
    std::string pressurePort;
    std::string loggerAddress = "192.168.0.5";
    bool useLoggerPressure = true;
    int loggerPort = 5000;
    friend bool operator==(const PressureCalibChoices&, const PressureCalibChoices&) = default;
};

SensorCalibChoices ReadSensorCalibChoices(const platform::ProfileStore& profile);
bool WriteSensorCalibChoices(platform::ProfileStore& profile, const SensorCalibChoices& choices);
PressureCalibChoices ReadPressureCalibChoices(const platform::ProfileStore& profile);
bool WritePressureCalibChoices(platform::ProfileStore& profile, const PressureCalibChoices& choices);

// "SensorCalib"/"DeadPressure": the 8 bytes of a double; 0 when absent or malformed.
double ReadDeadWeightPressure(const platform::ProfileStore& profile);
bool WriteDeadWeightPressure(platform::ProfileStore& profile, double psi);

// "COM Port: %s cannot be used more than once" for the first port chosen twice (empty ones are
// "none" and never clash), or nothing.
std::optional<std::string> DuplicatePortMessage(const std::vector<std::string>& ports);

// "A.B.C.D" or "A.B.C.D:PORT" (the logger's live port, 5000 when not given); false when it is
// neither.
bool ParseLoggerAddress(const std::string& text, std::string& address, int& port);
// The text ParseLoggerAddress reads: the port only when it is not 5000.
std::string FormatLoggerAddress(const std::string& address, int port);

// A dotted IPv4 address as a number with its first byte most significant, and back.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(std::uint32_t address);

}  // namespace calibration
