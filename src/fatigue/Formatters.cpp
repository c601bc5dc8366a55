/*
 * Turns typed text into numbers and numbers into fixed-decimal text, and hands out the four shared
 * unit formatters that the formatter templates build on.
 */
#include "fatigue/Formatters.h"

#include "platform/Numbers.h"

namespace fatigue {

bool ParseNumber(std::string_view text, double& value) {
    std::string t(text);
    // A decimal comma (typed under a German locale) reads as a point when the text has no point.
    if (t.find('.') == std::string::npos) {
        const auto comma = t.find(',');
        if (comma != std::string::npos) t[comma] = '.';
    }
    std::size_t used = 0;
    const double v = platform::LeadingDouble(t, &used);
    // With nothing readable, false is returned and value keeps its old content; "1,5" is rewritten
    // to "1.5" and gives 1.5.
    if (used == 0) return false;
    value = v;
    return true;
}

std::string FormatDecimals(double value, int decimals) {
    return platform::FormatFixed(value, decimals);
}

// Function-local statics, built on the first call and shared by every caller; any n other than 1,
// 2 or 3 gets inch3.
const BaseFormatter& CFormatManager::Get(int n) {
    static const UnitConvertFormatter<ConvertMetersToInch> inch3(3, "in");
    static const UnitConvertFormatter<ConvertMetersToInch> inch2(2, "in");
    static const UnitConvertFormatter<ConvertMetersToFeet> feet(2, "ft");
    static const UnitConvertFormatter<ConvertM3ToBbl> barrels(1, "bbl");
    switch (n) {
        case kInch2:
            return inch2;
        case kFeet:
            return feet;
        case kBarrels:
            return barrels;
        default:
            return inch3;
    }
}

}  // namespace fatigue
