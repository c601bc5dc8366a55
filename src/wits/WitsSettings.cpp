/*
 * Moves WITS link settings, the server port and the output mapping between the configuration tree
 * and the mapping CSV. Reads leave the settings alone when an element is missing, and writes
 * create the element when it is absent.
 */
#include "wits/WitsSettings.h"

#include "app/AppCore.h"
#include "app/Config.h"
#include "platform/Numbers.h"
#include "wits/WitsMappingFile.h"

namespace wits {

void ReadWitsLinkAttributes(const pugi::xml_node& n, WitsLinkSettings& s) {
    s.comport = n.attribute("comport").value();
    // comport and host become empty when their attributes are absent; only baudRate keeps its
    // earlier value when the attribute is absent or empty.
    if (const auto a = n.attribute("baudRate"); a && *a.value()) s.baudRate = platform::LeadingInt(a.value());
    s.host = n.attribute("host").value();
    s.port = platform::LeadingInt(n.attribute("port").value());
    // Any leading integer other than 0 turns listen on, for example "1" or "2".
    s.listen = platform::LeadingInt(n.attribute("listen").value()) != 0;
    s.downloadType = platform::LeadingInt(n.attribute("downloadType").value());
}

void WriteWitsLinkAttributes(pugi::xml_node n, const WitsLinkSettings& s) {
    SetAttribute(n, "comport", s.comport);
    SetAttribute(n, "baudRate", std::to_string(s.baudRate));
    SetAttribute(n, "host", s.host);
    SetAttribute(n, "port", std::to_string(s.port));
    SetAttribute(n, "listen", s.listen ? "1" : "0");
    SetAttribute(n, "downloadType", std::to_string(s.downloadType));
}

void ReadWitsOutputLink(const Config& config, WitsLinkSettings& s) {
    // When the element is missing, Find yields a null node and every field of s keeps its value.
    if (const pugi::xml_node n = config.Find("helmscopeToWits")) ReadWitsLinkAttributes(n, s);
}

void WriteWitsOutputLink(Config& config, const WitsLinkSettings& s) {
    if (pugi::xml_node n = config.FindOrCreate("helmscopeToWits")) WriteWitsLinkAttributes(n, s);
}

int ReadWitsServerPort(const Config& config) {
    const pugi::xml_attribute a = config.FindAttribute("witsServer", "port");
    // An absent or empty attribute gives kDefaultWitsServerPort (5002).
    return a && *a.value() ? platform::LeadingInt(a.value()) : kDefaultWitsServerPort;
}

void WriteWitsServerPort(Config& config, int port) {
    pugi::xml_node n = config.FindOrCreate("witsServer");
    if (n) SetAttribute(n, "port", std::to_string(port));
}

WitsFields LoadOutputMapping(const AppCore& app) {
    WitsMappingFile file;
    // The result of Read is not checked; outputFields is returned as Read left it.
    file.Read(app.BaseFolderFile(kOutputMappingFile));
    return file.outputFields;
}

bool SaveOutputMapping(const AppCore& app, const WitsFields& fields, std::string& error) {
    return WitsMappingFile::Update(app.BaseFolderFile(kOutputMappingFile), WitsMappingFile::Half::Output,
                                   fields, error);
}

}  // namespace wits
