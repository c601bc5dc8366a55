/*
 * Turns sections of the configuration tree into settings structures and writes some of them back.
 * Readers look up their element through Config's XPath-based Find, FindAll and FindAttribute. When
 * the element is absent, or the configuration is disabled, they return a default-constructed
 * structure. Attribute text is parsed with the platform's leading-number functions and the two
 * flag helpers. Writers go through FindOrCreate and SetAttribute, which do nothing while the
 * configuration is disabled. WriteTrackCount and WriteStravikDevice save the whole file at once,
 * while WriteOverlaySettings changes only the tree in memory.
 */
#include "app/ConfigSections.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "app/Config.h"
#include "platform/Numbers.h"
#include "platform/Utf8.h"

namespace {

// Only attributes that are present overwrite t; a missing node leaves all three values as they
// were.
void ReadTicks(const pugi::xml_node& node, TickSettings& t) {
    if (!node) return;
    if (const auto a = node.attribute("count")) t.count = platform::LeadingInt(a.value());
    if (const auto a = node.attribute("color")) t.color = ParseColor(a.value());
    if (const auto a = node.attribute("thickness")) t.thickness = platform::LeadingInt(a.value());
}

}  // namespace

// True only for exactly "1": "01", "true" and a null pointer are all false.
bool FlagIsOne(const char* text) {
    return text && std::string_view(text) == "1";
}

// True for anything but exactly "0", including a null pointer, so a missing flag reads as on.
bool FlagNotZero(const char* text) {
    return !text || std::string_view(text) != "0";
}

std::array<TrackSettings, kMaxTracks> ReadTrackSettings(const Config& config, platform::IUiHost& ui) {
    std::array<TrackSettings, kMaxTracks> tracks{};
    // Files older than version 2 never switch autoArrange on, whatever they hold.
    const bool autoArrangeKnown = config.Version() >= 2;
    for (const pugi::xpath_node& xn : config.FindAll("tracks/track")) {
        const pugi::xml_node t = xn.node();
        const char* numberText = t.attribute("number").value();
        const int number = platform::LeadingInt(numberText);
        // An out-of-range number is reported and that track is skipped. A repeated number fills
        // the same slot again, and the later element wins for the fields it has.
        if (number < 1 || number > kMaxTracks) {
            char buf[512];
            std::snprintf(buf, sizeof buf, "Invalid track number: %s specified in Helmscope.config file",
                          numberText);
            ui.Show(buf, platform::MsgIcon::Error, "Stravik Defaults");
            continue;
        }
        // Track numbers are 1-based: track 1 fills index 0.
        TrackSettings& s = tracks[static_cast<std::size_t>(number - 1)];
        if (const auto a = t.attribute("title"))
            s.title = platform::Utf8Prefix(a.value(), TrackSettings::kTitleCapacity);
        const pugi::xml_node x = t.child("xAxis");
        const auto mn = x.attribute("min"), mx = x.attribute("max"), aa = x.attribute("autoArrange");
        // All three attributes must be present, otherwise min, max and autoArrange all keep their
        // defaults. A missing xAxis has no attributes, so it also leaves them.
        if (mn && mx && aa) {
            s.min = platform::LeadingDouble(mn.value());
            s.max = platform::LeadingDouble(mx.value());
            s.autoArrange = autoArrangeKnown && FlagIsOne(aa.value());
        }
        ReadTicks(x.child("majorTicks"), s.major);
        ReadTicks(x.child("minorTicks"), s.minor);
    }
    return tracks;
}

int ReadTrackCount(const Config& config) {
    const auto a = config.FindAttribute("tracks", "total");
    const int n = a ? platform::LeadingInt(a.value()) : 0;
    // A missing total, or one outside 1..kMaxTracks (such as "0"), gives kMaxTracks.
    return n >= 1 && n <= kMaxTracks ? n : kMaxTracks;
}

bool WriteTrackCount(Config& config, int total) {
    pugi::xml_node tracks = config.FindOrCreate("tracks");
    // While the configuration is disabled, nothing is written and false is returned.
    if (!tracks) return false;
    SetAttribute(tracks, "total", std::to_string(total));
    return config.SaveConfig();
}

AverageSettings ReadAverageSettings(const Config& config) {
    AverageSettings s;
    const pugi::xml_node n = config.Find("average");
    if (!n) return s;
    // A missing enabled attribute passes null, so averaging defaults to on.
    s.enabled = FlagNotZero(n.attribute("enabled") ? n.attribute("enabled").value() : nullptr);
    if (const auto a = n.attribute("points")) s.points = platform::LeadingInt(a.value());
    s.displayAveraged = FlagIsOne(n.attribute("displayAveraged").value());
    s.unitsShown = FlagIsOne(n.attribute("unitsShown").value());
    return s;
}

WellboreSettings ReadWellboreSettings(const Config& config) {
    WellboreSettings s;
    const pugi::xml_node n = config.Find("wellborePlot");
    if (!n) return s;
    s.fileName = n.attribute("fileName").value();
    if (const auto a = n.attribute("trackNumber")) s.trackNumber = platform::LeadingInt(a.value());
    s.visible = FlagIsOne(n.attribute("visible").value());
    return s;
}

int ParseTimeLag(const std::string& text) {
    const auto colon = text.find(':');
    // Without a colon the text is plain seconds: "45" gives 45.
    if (colon == std::string::npos) return platform::LeadingInt(text);
    // Minutes and seconds are each whatever the user typed; the sum saturates rather than wraps.
    const long long seconds = static_cast<long long>(platform::LeadingInt(text.substr(0, colon))) * 60 +
                              platform::LeadingInt(text.substr(colon + 1));
    return static_cast<int>(
        std::clamp<long long>(seconds, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

OverlaySettings ReadOverlaySettings(const Config& config) {
    OverlaySettings s;
    const pugi::xml_node n = config.Find("overlay");
    if (!n) return s;
    s.fileName = n.attribute("fileName").value();
    // The text is kept as typed, so the writer can store it back unchanged.
    s.timeLagText = n.attribute("timeLag").value();
    s.timeLag = ParseTimeLag(s.timeLagText);
    s.timeInSeconds = FlagIsOne(n.attribute("timeInSeconds").value());
    s.enabled = FlagIsOne(n.attribute("enabled").value());
    s.hideOverlay = FlagIsOne(n.attribute("hideOverlay").value());
    s.format = platform::LeadingInt(n.attribute("format").value());
    // The attributes are track1 to trackN; a missing one keeps its default column.
    for (int i = 0; i < kMaxTracks; ++i) {
        const std::string name = "track" + std::to_string(i + 1);
        if (const auto a = n.attribute(name.c_str()))
            s.trackColumns[static_cast<std::size_t>(i)] = platform::LeadingInt(a.value());
    }
    return s;
}

void WriteOverlaySettings(Config& config, const OverlaySettings& o) {
    pugi::xml_node n = config.FindOrCreate("overlay");
    if (!n) return;
    SetAttribute(n, "fileName", o.fileName);
    // The typed text is preferred, and the number is stored only when there is no text.
    SetAttribute(n, "timeLag", o.timeLagText.empty() ? std::to_string(o.timeLag) : o.timeLagText);
    SetAttribute(n, "timeInSeconds", o.timeInSeconds ? "1" : "0");
    SetAttribute(n, "enabled", o.enabled ? "1" : "0");
    SetAttribute(n, "hideOverlay", o.hideOverlay ? "1" : "0");
    SetAttribute(n, "format", std::to_string(o.format));
    for (int i = 0; i < kMaxTracks; ++i)
        SetAttribute(n, ("track" + std::to_string(i + 1)).c_str(),
                     std::to_string(o.trackColumns[static_cast<std::size_t>(i)]));
}

StravikDeviceSettings ReadStravikDevice(const Config& config) {
    StravikDeviceSettings s;
    const pugi::xml_node n = config.Find("stravikDevice");
    if (!n) return s;
    if (const auto a = n.attribute("ip")) s.ip = a.value();
    if (const auto a = n.attribute("port")) s.port = platform::LeadingInt(a.value());
    if (const auto a = n.attribute("localFolder")) s.localFolder = a.value();
    if (const auto a = n.attribute("downloadDir")) s.downloadDir = a.value();
    s.autoConnect = FlagIsOne(n.attribute("autoConnect").value());
    s.autoFullScreen = FlagIsOne(n.attribute("autoFullScreen").value());
    s.lastDataSource = platform::LeadingInt(n.attribute("lastDataSource").value());
    // A port outside the valid range falls back to the logger's own.
    for (auto [name, port] : {std::pair{"utilityPort", &s.utilityPort}, std::pair{"ftpPort", &s.ftpPort}})
        if (const auto a = n.attribute(name)) {
            const int value = platform::LeadingInt(a.value());
            if (value > 0 && value <= 65535) *port = value;
        }
    return s;
}

bool WriteStravikDevice(Config& config, const StravikDeviceSettings& s) {
    pugi::xml_node n = config.FindOrCreate("stravikDevice");
    if (!n) return false;
    SetAttribute(n, "ip", s.ip);
    SetAttribute(n, "port", std::to_string(s.port));
    SetAttribute(n, "localFolder", s.localFolder);
    SetAttribute(n, "downloadDir", s.downloadDir);
    SetAttribute(n, "autoConnect", s.autoConnect ? "1" : "0");
    SetAttribute(n, "autoFullScreen", s.autoFullScreen ? "1" : "0");
    SetAttribute(n, "lastDataSource", std::to_string(s.lastDataSource));
    SetAttribute(n, "utilityPort", std::to_string(s.utilityPort));
    SetAttribute(n, "ftpPort", std::to_string(s.ftpPort));
    // Saves immediately, so the result reports whether the file was written.
    return config.SaveConfig();
}

bool ReadShowDial(const Config& config) {
    const auto a = config.FindAttribute("dialType", "showDial");
    // A missing attribute shows the dial; any value other than 1, such as "2", hides it.
    return !a || platform::LeadingInt(a.value()) == 1;
}

bool ReadUsePcTimeForCsvFileName(const Config& config) {
    // The query becomes "//miscSettings/usePCTimeForCSVFileName/@value"; a missing attribute means
    // false.
    const auto a = config.FindAttribute("miscSettings/usePCTimeForCSVFileName", "value");
    return a && FlagIsOne(a.value());
}
