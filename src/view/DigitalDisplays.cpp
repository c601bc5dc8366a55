/*
 * Lays out the digital read-out cells and answers the small questions around them. These cover the
 * row width stored under "digitalDisplays", the dial flag under "dialType", which column the dial
 * shows, the click menu's state, refusals for custom variables, and the value and title text.
 * LayOutDisplays does the only real arithmetic; every other function maps its inputs directly.
 */
#include "view/DigitalDisplays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "app/Config.h"
#include "view/AlarmRules.h"

namespace view {

int NormalizeTotalInRow(int configured) {
    return configured >= 1 && configured <= 3 ? configured : 3;
}

int ReadTotalInRow(const Config& config) {
    const pugi::xml_attribute a = config.FindAttribute("digitalDisplays", "totalInRow");
    return NormalizeTotalInRow(a ? a.as_int(3) : 3);
}

void WriteTotalInRow(Config& config, int totalInRow) {
    pugi::xml_node n = config.FindOrCreate("digitalDisplays");
    pugi::xml_attribute a = n.attribute("totalInRow");
    if (!a) a = n.append_attribute("totalInRow");
    // The value is normalized before storing, so the attribute always holds 1, 2 or 3.
    a = std::to_string(NormalizeTotalInRow(totalInRow)).c_str();
}

void WriteShowDial(Config& config, bool on) {
    pugi::xml_node n = config.FindOrCreate("dialType");
    pugi::xml_attribute a = n.attribute("showDial");
    if (!a) a = n.append_attribute("showDial");
    a = on ? "1" : "0";
}

std::vector<std::optional<Rect>> LayOutDisplays(const DisplayLayoutInput& in) {
    const int perRow = NormalizeTotalInRow(in.totalInRow);
    const auto scaled = [&](double v) { return static_cast<int>(std::lround(v * in.scale)); };
    const int margin = scaled(5);
    const int top = in.dialBottom + scaled(30);
    double width = scaled(127);
    double height = 1.5 * (in.titleHeight + in.valueHeight);
    // This is the room left between a row of design-width cells and the chart. At scale 1 with
    // chartLeft 500 and 3 per row, free = 500 - 5 - 381 - 3 = 111, giving a width of 127 + 37 =
    // 164 and a height scaled by 164/127.
    const double free = in.chartLeft - margin - perRow * width - scaled(3);
    if (free > 0) {
        const double wider = width + free / perRow;
        // The cell keeps its proportions when that makes it taller.
        height = std::max(height, height * wider / width);
        width = wider;
    }
    // Both sizes are truncated toward zero, not rounded.
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    std::vector<std::optional<Rect>> out(static_cast<std::size_t>(std::max(in.variableCount, 0)));
    int k = 0;
    for (std::size_t c = 0; c < out.size(); ++c) {
        // Columns beyond the visibility list count as visible.
        const bool visible = c < in.digitalVisible.size() ? in.digitalVisible[c] : true;
        if (!visible) continue;
        // k counts only the cells placed, so hidden displays leave no gap in the grid.
        const int x = margin + (k % perRow) * w;
        const int y = top + (k / perRow) * h;
        // A rejected cell does not advance k, so every later visible display gets the same y and
        // is hidden too.
        if (y + h > in.clientBottom) continue;
        out[c] = Rect{x, y, x + w, y + h};
        ++k;
    }
    return out;
}

namespace {

int ColumnNamed(const JobHeader& header, std::string_view name) {
    // An empty name never matches a column.
    if (name.empty()) return -1;
    const int n = std::clamp(header.varCount, 0, kMaxVariables);
    for (int c = 0; c < n; ++c)
        if (header.names[static_cast<std::size_t>(c)].str() == name) return c;
    return -1;
}

}  // namespace

DialVariable ResolveDialVariable(const JobHeader& header) {
    // A name match wins; otherwise the header's dialIndex is used when it lies within the columns,
    // and the header's dial name is kept even when it names no column.
    if (const int c = ColumnNamed(header, header.dialName.str()); c >= 0)
        return {c, header.names[static_cast<std::size_t>(c)].str()};
    const int n = std::clamp(header.varCount, 0, kMaxVariables);
    return {header.dialIndex >= 0 && header.dialIndex < n ? header.dialIndex : -1, header.dialName.str()};
}

DisplayMenu DisplayMenuFor(bool loggerSource, int alarmState) {
    DisplayMenu m;
    m.enabled = loggerSource;
    // Any alarm state other than none enables acknowledging.
    m.acknowledgeEnabled = loggerSource && alarmState != kAlarmNone;
    m.unacknowledge = alarmState == kAlarmAcknowledged;
    return m;
}

std::string CustomRefusal(DisplayCommand command) {
    switch (command) {
        case DisplayCommand::Zero:
            return "Custom variables cannot be zeroed";
        case DisplayCommand::Undo:
            return "Cannot undo a custom variable";
        case DisplayCommand::EnterValue:
            return "Cannot enter value for a custom variable";
    }
    // Reached only for a value outside the three enumerators; it yields an empty text.
    return {};
}

std::string FormatDisplayValue(double value, int precision) {
    char format[16];
    // This builds a format such as "%0.2f" from the clamped precision; a precision of 2 turns
    // 3.14159 into "3.14".
    std::snprintf(format, sizeof format, "%%0.%df", std::clamp(precision, 0, 9));
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string DisplayTitle(const std::string& name, const std::string& unit) {
    return unit.empty() ? name : name + " (" + unit + ")";
}

}  // namespace view
