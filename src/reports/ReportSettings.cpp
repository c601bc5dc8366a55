/*
 * Moves the report settings between the configuration and a ReportSettings value. Reading takes
 * the job type, vertical pages and print flags from ReadReportOptions, and only the var1 to var4
 * names straight from the reportOptions element. Writing sets every attribute on that element and
 * then saves the whole configuration.
 */
#include "reports/ReportSettings.h"

#include "app/Config.h"
#include "document/DocumentSettings.h"

namespace reports {

ReportSettings ReadReportSettings(const Config& config) {
    const ReportOptions o = ReadReportOptions(config);
    ReportSettings s;
    s.jobType = o.jobType;
    s.verticalPages = o.verticalPages;
    s.printHorizontal = o.printHorizontal;
    s.printVertical = o.printVertical;
    // Without the element, the four variable names keep their empty defaults; a missing attribute
    // also reads as empty.
    if (const pugi::xml_node n = config.Find("reportOptions"))
        for (int k = 0; k < kChoices; ++k)
            s.variables[static_cast<std::size_t>(k)] =
                n.attribute(("var" + std::to_string(k + 1)).c_str()).value();
    return s;
}

bool WriteReportSettings(Config& config, const ReportSettings& s) {
    pugi::xml_node n = config.FindOrCreate("reportOptions");
    if (!n) return false;
    // An attribute that already exists is overwritten rather than appended again, so repeated
    // writes never duplicate a name.
    auto set = [&](const char* name, const std::string& value) {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) a = n.append_attribute(name);
        a.set_value(value.c_str());
    };
    set("jobType", std::to_string(s.jobType));
    set("verticalPages", std::to_string(s.verticalPages));
    set("printHorizontal", s.printHorizontal ? "1" : "0");
    set("printVeritcal", s.printVertical ? "1" : "0");
    for (int k = 0; k < kChoices; ++k)
        set(("var" + std::to_string(k + 1)).c_str(), s.variables[static_cast<std::size_t>(k)]);
    return config.SaveConfig();
}

}  // namespace reports
