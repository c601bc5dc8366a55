/*
 * Reads and writes the WITS0 input's settings. The Modbus flag, the port and one witsConfig
 * element per source live in the configuration, while each source's input rows live in its
 * DefaultWITS<n>.csv. LoadWitsInput pairs source n with file n by position, so reordering sources
 * also changes which mapping file each one gets. Writing rebuilds the source list and updates the
 * Modbus element in place.
 */
#include "wits/WitsInputSettings.h"

#include "app/AppCore.h"
#include "app/Config.h"
#include "platform/Numbers.h"
#include "wits/WitsMappingFile.h"
#include "wits/WitsSettings.h"

namespace wits {

namespace {

bool Flag(const pugi::xml_attribute& a) {
    const std::string_view v = a.value();
    // Accepts the three spellings of true or a nonzero leading number, so "1" and "2" are true and
    // "0" is false.
    return v == "true" || v == "True" || v == "TRUE" || platform::LeadingInt(v) != 0;
}

}  // namespace

std::string InputMappingFileName(int source) {
    return "DefaultWITS" + std::to_string(source) + ".csv";
}

WitsInputConfig ReadWitsInputConfig(const Config& config) {
    WitsInputConfig out;
    if (const pugi::xml_node m = config.Find("witsConfiguration/witsToModbus")) {
        out.modbusEnabled = Flag(m.attribute("modbusEnabled"));
        // An empty or missing attribute keeps the default port, 502.
        if (const auto a = m.attribute("modbusPort"); a && *a.value())
            out.modbusPort = platform::LeadingInt(a.value());
    }
    if (const pugi::xml_node root = config.Find("witsConfiguration")) {
        for (pugi::xml_node n = root.child("witsConfig"); n; n = n.next_sibling("witsConfig")) {
            WitsLinkSettings s;
            ReadWitsLinkAttributes(n, s);
            out.sources.push_back(std::move(s));
        }
    }
    // At least one source always exists, so source 0 can always be indexed.
    if (out.sources.empty()) out.sources.emplace_back();
    return out;
}

void WriteWitsInputConfig(Config& config, const WitsInputConfig& input) {
    pugi::xml_node root = config.FindOrCreate("witsConfiguration");
    // Without the element nothing is written, and the caller's save still goes ahead.
    if (!root) return;
    while (pugi::xml_node old = root.child("witsConfig")) root.remove_child(old);
    pugi::xml_node m = root.child("witsToModbus");
    if (!m) m = root.append_child("witsToModbus");
    SetAttribute(m, "modbusEnabled", input.modbusEnabled ? "1" : "0");
    SetAttribute(m, "modbusPort", std::to_string(input.modbusPort));
    for (const WitsLinkSettings& s : input.sources) {
        WriteWitsLinkAttributes(root.append_child("witsConfig"), s);
    }
}

WitsFields LoadInputMapping(const AppCore& app, int source) {
    WitsMappingFile file;
    file.Read(app.BaseFolderFile(InputMappingFileName(source)));
    return file.inputFields;
}

bool SaveInputMapping(const AppCore& app, int source, const WitsFields& fields, std::string& error) {
    return WitsMappingFile::Update(app.BaseFolderFile(InputMappingFileName(source)),
                                   WitsMappingFile::Half::Input, fields, error);
}

void NumberNetworkFields(std::vector<WitsLinkSettings>& sources) {
    int next = 0;
    for (WitsLinkSettings& s : sources)
        for (WitsField& f : s.fields) {
            // Example: fields A (enabled, item 8), B (disabled), C (enabled, item 5) and D
            // (enabled, item 9) get 0, -1, -1, 1. The next source then continues from 2.
            const bool shown = f.enabled && !f.name.empty() && f.item != 5 && f.item != 6;
            f.varNo = static_cast<std::int16_t>(shown ? next++ : -1);
        }
}

WitsInputConfig LoadWitsInput(const Config& config, const AppCore& app) {
    WitsInputConfig out = ReadWitsInputConfig(config);
    for (std::size_t i = 0; i < out.sources.size(); ++i)
        out.sources[i].fields = LoadInputMapping(app, static_cast<int>(i));
    return out;
}

}  // namespace wits
