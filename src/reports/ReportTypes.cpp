/*
 * Maps job types to their report title, template file, command-line name and field-mapping
 * captions, and finds a variable's column in a job header. Title, template and name come from
 * three parallel tables indexed through Known. The captions and the pressure choice switch on the
 * raw type instead.
 */
#include "reports/ReportTypes.h"

namespace reports {

namespace {
constexpr std::array<std::string_view, kJobTypeCount> kTitles = {"Cementing", "Slickline", "Pumping",
                                                                 "Coiled Tubing", "Acid"};
constexpr std::array<std::string_view, kJobTypeCount> kTemplates = {
    "CementingCustomerReportTemplate.docx", "SlicklineCustomerReportTemplate.docx",
    "PumpingCustomerReportTemplate.docx", "CoiledTubingCustomerReportTemplate.docx",
    "AcidizingCustomerReportTemplate.docx"};
constexpr std::array<std::string_view, kJobTypeCount> kNames = {"cementing", "slickline", "pumping",
                                                                "coiled-tubing", "acid"};

// Example: -1 or 5 becomes 2, so the three table lookups give the pumping entries.
int Known(int jobType) {
    return jobType >= 0 && jobType < kJobTypeCount ? jobType : 2;
}
}  // namespace

std::string_view ReportTitle(int jobType) {
    return kTitles[static_cast<std::size_t>(Known(jobType))];
}

std::string_view TemplateFileName(int jobType) {
    return kTemplates[static_cast<std::size_t>(Known(jobType))];
}

std::array<std::string_view, kChoices> ChoiceCaptions(int jobType) {
    switch (jobType) {
        case 0:
        case 2:
            return {"Treating Pressure:", "Rate:", "Density:", "Total:"};
        case 1:
        case 3:
            return {"Depth:", "Speed:", "Tension:", "WHP"};
        case 4:
            return {"Pump Rate:", "Total Volume:", "Treating Pressure:", "Casing Pressure:"};
        // Unlike the tables, an out-of-range type is not mapped to pumping here; it gets generic
        // captions.
        default:
            return {"Var 1:", "Var 2:", "Var 3:", "Var 4:"};
    }
}

int PressureChoice(int jobType) {
    switch (jobType) {
        case 1:
        case 3:
            return 0;
        case 4:
            return 2;
        default:
            return 3;
    }
}

int JobTypeFromName(std::string_view name) {
    // The comparison is exact, so "Acid" or "coiled tubing" gives -1.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<int>(i);
    return -1;
}

std::string_view JobTypeName(int jobType) {
    return kNames[static_cast<std::size_t>(Known(jobType))];
}

int ColumnOf(const JobHeader& header, std::string_view name) {
    // Column 0 means no column, so an empty name never matches, not even a header name that is
    // empty.
    if (name.empty()) return 0;
    for (int i = 0; i < header.varCount && i < kMaxVariables; ++i)
        if (header.names[static_cast<std::size_t>(i)].str() == name) return i + 1;
    return 0;
}

}  // namespace reports
