#pragma once
// The sensor-interface board's access code as a setting: element rtdBoard, attribute accessCode
// ("0x5AC3" or decimal). The code is a shared secret with the board, so it is read and written
// here and never shown or logged.
#include <cstdint>
#include <optional>
#include <string>

class Config;

namespace modbus::rtd {

// A code as the setting or a command line gives it: "0x"/"0X" hexadecimal, else decimal, the
// whole text; nothing outside 1 to 65535 (0 is the locked state of the board's lock register).
std::optional<std::uint16_t> ParseAccessCodeSetting(const std::string& text);

// The configured code; the default (kDefaultAccessCode) when the setting is missing or unusable.
std::uint16_t ReadAccessCode(const Config& config);
// Stores the code (as hexadecimal); the caller saves the file.
void WriteAccessCode(Config& config, std::uint16_t code);

}  // namespace modbus::rtd
