#pragma once
// The report options of the configuration (element reportOptions): job type, pages of the vertical
// graph, which graphs to print, and the variable names of the four field-mapping choices
// (attributes var1 to var4).
#include <array>
#include <string>

#include "reports/ReportTypes.h"

class Config;

namespace reports {

struct ReportSettings {
    int jobType = 0;
    int verticalPages = 1;
    bool printHorizontal = true;
    bool printVertical = true;
    std::array<std::string, kChoices> variables;
};

ReportSettings ReadReportSettings(const Config& config);
// Writes the element (created when missing) and saves the configuration; false when not saved.
bool WriteReportSettings(Config& config, const ReportSettings& settings);

}  // namespace reports
