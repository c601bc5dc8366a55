#pragma once
// The read-out grid's decisions that need no window: where each display goes, what its menu
// offers, how its value is written, and what a custom variable refuses.
#include <optional>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"

class Config;

namespace view {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct DisplayLayoutInput {
    int totalInRow = 3;                // as configured; anything but 1..3 reads as 3
    double scale = 1.0;                // screen scaling of the design sizes
    int dialBottom = 0;                // the grid starts 30 (scaled) below it
    int chartLeft = 0;                 // the grid may widen up to the chart
    int clientBottom = 0;              // cells ending below it are hidden
    int titleHeight = 0;               // of "Var1" in the title font
    int valueHeight = 0;               // of a value in the value font
    int variableCount = 0;             // columns of the header
    std::vector<bool> digitalVisible;  // per column
};

// One entry per column: the cell, or nothing when the display is hidden.
std::vector<std::optional<Rect>> LayOutDisplays(const DisplayLayoutInput& in);
int NormalizeTotalInRow(int configured);
// "totalInRow" of "digitalDisplays" (3 when absent or out of range), and storing it.
int ReadTotalInRow(const Config& config);
void WriteTotalInRow(Config& config, int totalInRow);
// "showDial" of "dialType"; the caller saves.
void WriteShowDial(Config& config, bool on);

// The dial's variable: its column and the name shown.
struct DialVariable {
    int column = -1;  // -1: no column of the header
    std::string name;
    friend bool operator==(const DialVariable&, const DialVariable&) = default;
};
// The column named like the header's dial variable (the parser keeps the whole name, so
// "CirPressure" finds its column), else the header's own choice (column 2 when it named none).
DialVariable ResolveDialVariable(const JobHeader& header);

// The left-click menu.
struct DisplayMenu {
    bool enabled = false;  // every item: only against the logger hardware
    bool acknowledgeEnabled = false;
    bool unacknowledge = false;  // the fourth item reads "Un-acknowledge Alarm"
};
DisplayMenu DisplayMenuFor(bool loggerSource, int alarmState);

enum class DisplayCommand { Zero, Undo, EnterValue };
// The refusal text of a command for a custom variable.
std::string CustomRefusal(DisplayCommand command);

// The value as shown: "%0.<precision>f".
std::string FormatDisplayValue(double value, int precision);
// The title: name, then " (unit)" when a unit is set.
std::string DisplayTitle(const std::string& name, const std::string& unit);

// "Enter Value" accepts a float between these.
inline constexpr double kEnterValueMin = -2147483648.0;
inline constexpr double kEnterValueMax = 2147483648.0;

}  // namespace view
