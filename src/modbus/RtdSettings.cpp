/*
 * Parses, reads and stores the board's access code as the accessCode attribute of the rtdBoard
 * element. ReadAccessCode falls back to kDefaultAccessCode when the attribute is missing or fails
 * ParseAccessCodeSetting.
 */
#include "modbus/RtdSettings.h"

#include <cstdio>

#include "app/Config.h"
#include "modbus/RtdBoard.h"

namespace modbus::rtd {

namespace {

constexpr const char* kElement = "rtdBoard";
constexpr const char* kAttribute = "accessCode";

}  // namespace

std::optional<std::uint16_t> ParseAccessCodeSetting(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t first = hex ? 2 : 0;
    // An empty text fails here; at most five digits remain, so v stays far from overflow, e.g.
    // "0x12345" passes this line and is refused by the range check.
    if (text.size() <= first || text.size() - first > 5) return std::nullopt;
    unsigned long v = 0;
    for (std::size_t k = first; k < text.size(); ++k) {
        const char c = text[k];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    // 0 is refused because it is the lock register's locked value; decimal "70000" fits five
    // digits but exceeds 0xFFFF.
    if (v == 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

std::uint16_t ReadAccessCode(const Config& config) {
    const pugi::xml_attribute a = config.FindAttribute(kElement, kAttribute);
    if (!a) return kDefaultAccessCode;
    return ParseAccessCodeSetting(a.value()).value_or(kDefaultAccessCode);
}

void WriteAccessCode(Config& config, std::uint16_t code) {
    pugi::xml_node n = config.FindOrCreate(kElement);
    if (!n) return;
    char text[8];
    // Written as 0x and four upper-case hex digits, e.g. 0x5AC3, which the parser reads back; the
    // 8 bytes hold the six characters and the terminator.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    pugi::xml_attribute a = n.attribute(kAttribute);
    if (!a) a = n.append_attribute(kAttribute);
    a.set_value(text);
}

}  // namespace modbus::rtd
