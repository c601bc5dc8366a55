/*
 * Reads and writes per-variable curve settings against the configuration's plotVariables element,
 * and supplies the default names and colours used when entries leave them out. ReadCurveSettings
 * walks the variable entries in document order and lays each attribute over the struct defaults,
 * taking colours from the entry's place unless its curve element gives them. RenameCurveVariable
 * re-keys both the map and the matching XML entry but does not save. WriteCurveSettings writes
 * every record back and then saves. Colours pass between text and Rgb through ParseColor and
 * FormatColor.
 */
#include "app/CurveSettings.h"

#include <charconv>
#include <cstdio>

#include "app/Config.h"
#include "platform/Numbers.h"

namespace {

// How many "Var n" records DefaultCurveSettings builds; it matches the size of the pen table.
constexpr std::size_t kDefaultColumns = 16;

Rgb Darker(Rgb c) {
    // Each channel is taken out by its shift, scaled by 9/10 with integer division and put back in
    // place, e.g. 0xFF0000 gives 255*9/10 = 229 = 0xE5, so 0xE50000.
    const auto ch = [&](int shift) { return static_cast<Rgb>(((c >> shift) & 0xFF) * 9 / 10) << shift; };
    return ch(16) | ch(8) | ch(0);
}

// -1 marks a character that is not hexadecimal, which ParseColor treats as the end of the colour.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Absent or empty gives the fallback; otherwise only "1" is true.
bool FlagOr(const pugi::xml_attribute& a, bool fallback) {
    if (!a || !*a.value()) return fallback;
    return std::string_view(a.value()) == "1";
}

std::string FormatOffset(double v) {
    char buf[64];
    // Fixed format with two decimals; a value too large for the 64-byte buffer (about 1e70 and up)
    // makes to_chars fail, and "0.00" is written instead.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.00");
}

}  // namespace

Rgb DefaultPenColor(std::size_t position) {
    // The position wraps around the table, so position 17 gives entry 1, 0x006464.
    return kDefaultPenColors[position % kDefaultPenColors.size()];
}

Rgb DefaultOverlayColor(std::size_t position) {
    // Position 0: pen 0x0000FF becomes 0x0000E5.
    return Darker(DefaultPenColor(position));
}

std::string DefaultColumnName(std::size_t position) {
    return "Var " + std::to_string(position + 1);
}

std::string FormatColor(Rgb color) {
    char buf[8];
    // Eight bytes hold '#', six digits and the terminator; the masks keep each channel in 0..255,
    // so every channel gets exactly two digits and bits above 24 are dropped.
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    return buf;
}

Rgb ParseColor(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    Rgb out = 0;
    // The three pairs are shifted in red first; after the first bad pair the rest is cleared, e.g.
    // "#12G4" gives 0x12, then 0, then 0, which is 0x120000. Characters after six digits are
    // ignored.
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        if (text.size() >= 2 && HexDigit(text[0]) >= 0 && HexDigit(text[1]) >= 0) {
            v = HexDigit(text[0]) * 16 + HexDigit(text[1]);
            text.remove_prefix(2);
        } else {
            text = {};  // the rest reads as 0
        }
        out = (out << 8) | static_cast<Rgb>(v);
    }
    return out;
}

// The map is keyed by name, so it iterates in string order ("Var 1", "Var 10", "Var 11", ...), not
// by position.
CurveSettingsMap DefaultCurveSettings() {
    CurveSettingsMap map;
    for (std::size_t k = 0; k < kDefaultColumns; ++k) {
        CurveSettings s;
        s.name = DefaultColumnName(k);
        s.color = DefaultPenColor(k);
        s.overlayColor = DefaultOverlayColor(k);
        map[s.name] = s;
    }
    return map;
}

CurveSettingsMap ReadCurveSettings(const Config& config) {
    const pugi::xpath_node_set vars = config.FindAll("plotVariables/variable");
    if (vars.empty()) return DefaultCurveSettings();
    CurveSettingsMap map;
    std::size_t place = 0;
    for (const pugi::xpath_node& xn : vars) {
        const pugi::xml_node v = xn.node();
        // Every entry uses up a place, including the id-less entries skipped below, so default
        // colours follow each entry's place in the document.
        std::size_t position = place++;
        const std::string id = v.attribute("id").value();
        if (id.empty()) continue;
        CurveSettings s;
        s.name = id;
        if (const pugi::xml_attribute tn = v.attribute("trackNumber")) {
            // The file holds 1-based tracks; anything that falls outside 0..3 after subtracting
            // one goes to the last track, e.g. "7" gives 6 and then 3, and "0" gives -1 and then
            // 3.
            const int t = platform::LeadingInt(tn.value()) - 1;
            s.track = t >= 0 && t <= 3 ? t : 3;
        } else {
            // Without trackNumber, a default name "Var k+1" gets track min(k, 3) and pen k
            // whatever its place, so "Var 3" always gets track 2 and pen 2; any other name keeps
            // track 3.
            for (std::size_t k = 0; k < kDefaultColumns; ++k) {
                if (id == DefaultColumnName(k)) {
                    s.track = static_cast<int>(std::min<std::size_t>(k, 3));
                    position = k;
                    break;
                }
            }
        }
        s.visible = FlagOr(v.attribute("visible"), true);
        s.digitalVisible = FlagOr(v.attribute("digitalVisible"), true);
        s.canBeZeroed = FlagOr(v.attribute("canBeZeroed"), false);
        s.canBeZeroedWithPressure = FlagOr(v.attribute("canBeZeroedWithPressure"), false);
        // Only a non-empty value counts; anything outside 0..6 becomes 1.
        if (const pugi::xml_attribute p = v.attribute("precision"); p && *p.value()) {
            const int n = platform::LeadingInt(p.value());
            s.precision = n >= 0 && n <= 6 ? n : 1;
        }
        // Colours start from the pen of the entry's position; the curve element overrides what it holds.
        s.color = DefaultPenColor(position);
        s.overlayColor = DefaultOverlayColor(position);
        if (const pugi::xml_node c = v.child("curve")) {
            if (const auto a = c.attribute("color")) s.color = ParseColor(a.value());
            if (const auto a = c.attribute("overlayColor")) s.overlayColor = ParseColor(a.value());
            if (const auto a = c.attribute("thickness")) s.thickness = platform::LeadingInt(a.value());
            if (const auto a = c.attribute("overlayThickness"))
                s.overlayThickness = platform::LeadingInt(a.value());
            if (const auto a = c.attribute("marker")) s.marker = platform::LeadingInt(a.value());
        }
        // A later entry with the same id replaces the earlier one.
        map[id] = s;
    }
    return map;
}

void RenameCurveVariable(Config& config, CurveSettingsMap& map, const std::string& from,
                         const std::string& to) {
    if (to.empty() || from == to) return;
    // The record keeps all its settings under the new key; erasing to first lets it take the place
    // of any record already named to. When from is not in the map, only the XML is changed.
    if (auto node = map.extract(from)) {
        map.erase(to);
        node.key() = to;
        node.mapped().name = to;
        map.insert(std::move(node));
    }
    // The map is renamed even when the configuration is disabled; the XML only when it is enabled.
    if (!config.Enabled()) return;
    pugi::xml_node plot = config.Find("plotVariables");
    if (!plot) return;
    // Only the first entry that carries the old id is renamed.
    pugi::xml_node entry = plot.find_child_by_attribute("variable", "id", from.c_str());
    if (!entry) return;
    // One entry per name: the older entry of the new name would otherwise win at the next start.
    while (pugi::xml_node other = plot.find_child_by_attribute("variable", "id", to.c_str()))
        plot.remove_child(other);
    // The document is changed in memory only.
    entry.attribute("id") = to.c_str();
}

bool WriteCurveSettings(Config& config, const CurveSettingsMap& map, platform::IUiHost& ui) {
    // A disabled configuration gives false and writes nothing.
    if (!config.Enabled()) return false;
    pugi::xml_node plot = config.Find("plotVariables");
    if (!plot) {
        ui.Show(
            "Could not find <plotVariables> in Helmscope.config. Please contact support to have this fixed.",
            platform::MsgIcon::Error);
        return false;
    }
    for (const auto& [name, s] : map) {
        // An existing entry is updated in place; a new name gets an appended entry with its id.
        pugi::xml_node v = plot.find_child_by_attribute("variable", "id", name.c_str());
        if (!v) {
            v = plot.append_child("variable");
            v.append_attribute("id") = name.c_str();
        }
        // Stored 1-based, the inverse of the read.
        SetAttribute(v, "trackNumber", std::to_string(s.track + 1));
        SetAttribute(v, "visible", s.visible ? "1" : "0");
        SetAttribute(v, "digitalVisible", s.digitalVisible ? "1" : "0");
        SetAttribute(v, "canBeZeroed", s.canBeZeroed ? "1" : "0");
        SetAttribute(v, "canBeZeroedWithPressure", s.canBeZeroedWithPressure ? "1" : "0");
        SetAttribute(v, "precision", std::to_string(s.precision));
        pugi::xml_node c = v.child("curve");
        if (!c) c = v.append_child("curve");
        SetAttribute(c, "color", FormatColor(s.color));
        SetAttribute(c, "overlayColor", FormatColor(s.overlayColor));
        SetAttribute(c, "thickness", std::to_string(s.thickness));
        SetAttribute(c, "overlayThickness", std::to_string(s.overlayThickness));
        SetAttribute(c, "marker", std::to_string(s.marker));
        SetAttribute(c, "offset", FormatOffset(s.offset));
    }
    // The result is the result of the save.
    return config.SaveConfig();
}
