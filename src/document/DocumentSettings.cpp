/*
 * Turns configuration sections into typed settings records and writes some of them back. Each
 * reader starts from the record's defaults and overwrites only the attributes it finds. Each
 * writer finds or creates its element, sets its attributes and saves the whole configuration,
 * returning whether that save succeeded.
 */
#include "document/DocumentSettings.h"

#include "app/Config.h"
#include "app/ConfigSections.h"
#include "platform/Numbers.h"

// For example "1:30" gives 1*3600 + 30*60 = 5400 seconds, and "2" gives 7200, because without a
// colon substr takes the whole text and the minutes are 0.
double ParseHoursMinutes(const std::string& text) {
    const auto colon = text.find(':');
    const double hours = platform::LeadingDouble(text.substr(0, colon));
    const double minutes = colon == std::string::npos ? 0 : platform::LeadingDouble(text.substr(colon + 1));
    return hours * 3600 + minutes * 60;
}

YAxisSettings ReadYAxisSettings(const Config& config) {
    YAxisSettings s;
    const pugi::xml_node n = config.Find("yAxis");
    if (!n) return s;
    if (const auto a = n.attribute("timeBased")) s.timeBased = FlagIsOne(a.value());
    if (const auto a = n.attribute("autoRange")) s.autoRange = FlagIsOne(a.value());
    if (const auto a = n.attribute("min")) s.minText = a.value();
    if (const auto a = n.attribute("max")) s.maxText = a.value();
    // Both limits are recomputed from the texts whether or not the attributes existed, so with no
    // overrides a time-based axis gets 0 and 1200 seconds from "00:00" and "00:20".
    s.min = s.timeBased ? ParseHoursMinutes(s.minText) : platform::LeadingDouble(s.minText);
    s.max = s.timeBased ? ParseHoursMinutes(s.maxText) : platform::LeadingDouble(s.maxText);
    return s;
}

KnownVariableNames ReadKnownVariableNames(const Config& config) {
    KnownVariableNames k;
    const pugi::xml_node n = config.Find("knownVariables");
    if (!n) return k;
    const auto read = [&](const char* child, std::string& out) {
        // A missing child yields an empty pugixml node whose attribute tests false, so that name
        // keeps its default.
        if (const auto a = n.child(child).attribute("name")) out = a.value();
    };
    read("pressureVar", k.pressure);
    read("depthVar", k.depth);
    read("totalRateVar", k.totalRate);
    read("totalVolVar", k.totalVolume);
    read("casingPressure", k.casingPressure);
    return k;
}

DataServerSettings ReadDataServerSettings(const Config& config) {
    DataServerSettings s;
    const pugi::xml_node n = config.Find("tcpServer");
    if (!n) return s;
    // An empty ip keeps "ALL". The password has no check, so a missing attribute gives the empty
    // string that pugixml returns for it.
    if (const auto a = n.attribute("ip"); a && *a.value()) s.ip = a.value();
    if (const auto a = n.attribute("port")) s.port = platform::LeadingInt(a.value());
    if (const auto a = n.attribute("alternateChannel")) s.alternateChannel = platform::LeadingInt(a.value());
    s.password = n.attribute("password").value();
    return s;
}

// alternateChannel is only read, never written, so its stored value stays as it was.
bool WriteDataServerSettings(Config& config, const DataServerSettings& s) {
    pugi::xml_node n = config.FindOrCreate("tcpServer");
    if (!n) return false;
    SetAttribute(n, "ip", s.ip);
    SetAttribute(n, "port", std::to_string(s.port));
    SetAttribute(n, "password", s.password);
    return config.SaveConfig();
}

TcpOptions ReadRemoteViewerOptions(const Config& config) {
    // Without the element the host stays empty and the port is 9900.
    TcpOptions o("", 9900);
    const pugi::xml_node n = config.Find("primaryHelmscope");
    if (!n) return o;
    o.host = n.attribute("host").value();
    if (const auto a = n.attribute("port")) o.port = platform::LeadingInt(a.value());
    o.password = n.attribute("password").value();
    return o;
}

bool WriteRemoteViewerOptions(Config& config, const TcpOptions& options) {
    pugi::xml_node n = config.FindOrCreate("primaryHelmscope");
    if (!n) return false;
    SetAttribute(n, "host", options.host);
    SetAttribute(n, "port", std::to_string(options.port));
    SetAttribute(n, "password", options.password);
    return config.SaveConfig();
}

TcpOptions ReadCloudRelayOptions(const Config& config) {
    TcpOptions o(kDefaultCloudHost, kDefaultCloudPort);
    o.relay = true;
    const pugi::xml_node n = config.Find("primaryServer");
    if (!n) return o;
    if (const auto a = n.attribute("host"); a && *a.value()) o.host = a.value();
    if (const auto a = n.attribute("port")) o.port = platform::LeadingInt(a.value());
    // A port read as 0 falls back to the default cloud port.
    if (o.port == 0) o.port = kDefaultCloudPort;
    o.boxName = n.attribute("serialNo").value();
    o.password = n.attribute("password").value();
    o.companyName = n.attribute("company").value();
    if (const auto a = n.attribute("companyId")) o.companyId = platform::LeadingInt(a.value());
    return o;
}

bool WriteCloudRelayOptions(Config& config, const TcpOptions& options) {
    pugi::xml_node n = config.FindOrCreate("primaryServer");
    if (!n) return false;
    SetAttribute(n, "host", options.host);
    SetAttribute(n, "port", std::to_string(options.port));
    SetAttribute(n, "serialNo", options.boxName);
    SetAttribute(n, "password", options.password);
    SetAttribute(n, "company", options.companyName);
    SetAttribute(n, "companyId", std::to_string(options.companyId));
    return config.SaveConfig();
}

ReportOptions ReadReportOptions(const Config& config) {
    ReportOptions r;
    const pugi::xml_node n = config.Find("reportOptions");
    if (!n) return r;
    if (const auto a = n.attribute("jobType")) r.jobType = platform::LeadingInt(a.value());
    if (const auto a = n.attribute("verticalPages")) r.verticalPages = platform::LeadingInt(a.value());
    if (const auto a = n.attribute("printHorizontal"))
        r.printHorizontal = platform::LeadingInt(a.value()) != 0;
    // The attribute is looked up under the name printVeritcal, so only that spelling in the
    // configuration changes printVertical.
    if (const auto a = n.attribute("printVeritcal")) r.printVertical = platform::LeadingInt(a.value()) != 0;
    return r;
}

int ReadDigitalDisplaysInRow(const Config& config) {
    const auto a = config.FindAttribute("digitalDisplays", "totalInRow");
    const int n = a ? platform::LeadingInt(a.value()) : 0;
    // Only 0 or a missing attribute becomes 3; any other value, negative ones included, is
    // returned as read.
    return n == 0 ? 3 : n;
}
