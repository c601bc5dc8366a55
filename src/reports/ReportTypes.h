#pragma once
// The five kinds of customer report: titles, template files, the captions of the four field
// mapping choices, and which choice is the main (pressure) value of each kind.
#include <array>
#include <string>
#include <string_view>

#include "jobdata/JobHeader.h"

namespace reports {

inline constexpr int kJobTypeCount = 5;
inline constexpr int kChoices = 4;

// "Cementing", "Slickline", "Pumping", "Coiled Tubing", "Acid"; any other type is pumping.
std::string_view ReportTitle(int jobType);
// "CementingCustomerReportTemplate.docx" and so on; any type other than 1, 3 and 4 uses pumping's.
std::string_view TemplateFileName(int jobType);
// The captions of the four field-mapping choices ("Treating Pressure:", "Rate:", ...).
std::array<std::string_view, kChoices> ChoiceCaptions(int jobType);
// The choice (0-based) whose column is the main value: "Total:" for cementing and pumping,
// "Depth:" for slickline and coiled tubing, "Treating Pressure:" for acid.
int PressureChoice(int jobType);
// The command-line names: cementing, slickline, pumping, coiled-tubing, acid (-1 when unknown).
int JobTypeFromName(std::string_view name);
std::string_view JobTypeName(int jobType);

// The 1-based column of a variable name in the header (exact comparison), 0 when absent.
int ColumnOf(const JobHeader& header, std::string_view name);

}  // namespace reports
