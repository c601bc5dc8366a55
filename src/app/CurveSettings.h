#pragma once
// Per-variable curve and read-out settings, kept by variable name. Filled from the configuration's
// plot variables at each new document, used by the chart and the view, and written back.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/UiHost.h"

class Config;

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

struct CurveSettings {
    std::string name = "Default";
    Rgb color = 0x00FF00;
    Rgb overlayColor = 0x007D00;
    int marker = -1;  // -1: none
    int track = 3;    // 0-based
    int thickness = 1;
    int overlayThickness = 1;
    double offset = 0;
    bool visible = true;
    bool digitalVisible = true;
    bool canBeZeroed = false;
    bool canBeZeroedWithPressure = false;
    int precision = 1;
    friend bool operator==(const CurveSettings&, const CurveSettings&) = default;
};

using CurveSettingsMap = std::map<std::string, CurveSettings>;

// The sixteen default pen colours of the chart, and their darker companions (each channel × 0.9).
inline constexpr std::array<Rgb, 16> kDefaultPenColors = {
    0x0000FF, 0x006464, 0xFF0000, 0x808040, 0xCA9ECA, 0x800080, 0xFF9600, 0x9B96BE,
    0x64BEF0, 0x3C4580, 0x8080FF, 0x804040, 0xFF80FF, 0xFF0080, 0xFF8000, 0xC7C6A9};
// Pen colour for a variable position; positions from 16 on repeat the table.
Rgb DefaultPenColor(std::size_t position);
Rgb DefaultOverlayColor(std::size_t position);
// The default column name of a position, "Var 1" for 0.
std::string DefaultColumnName(std::size_t position);

// "#RRGGBB" (upper-case hexadecimal).
std::string FormatColor(Rgb color);
// "#rrggbb" in either case; pairs that are missing or not hexadecimal read as 0, "" is black.
Rgb ParseColor(std::string_view text);

// The map from the configuration's plot variables (empty map refilled with the sixteen defaults
// when the configuration is disabled or lists none).
CurveSettingsMap ReadCurveSettings(const Config& config);
// The sixteen "Var n" records used without configured plot variables.
CurveSettingsMap DefaultCurveSettings();
// The user renamed a variable: its record in the map and its plotVariables entry take the new
// name, and a record or entry that already carried the new name gives way to it. Nothing happens
// for an empty new name. The caller saves the configuration (WriteCurveSettings does).
void RenameCurveVariable(Config& config, CurveSettingsMap& map, const std::string& from,
                         const std::string& to);
// Writes every record into plotVariables and saves. Without a plotVariables element the user is
// told and nothing is written (false).
bool WriteCurveSettings(Config& config, const CurveSettingsMap& map, platform::IUiHost& ui);
