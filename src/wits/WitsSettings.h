#pragma once
// Where the WITS0 output keeps its settings: the configuration element helmscopeToWits (serial
// port and speed, with the other link attributes), witsServer/port, and the output rows ("W") of
// DefaultWITS0.csv in the base folder.
#include <pugixml.hpp>
#include <string>

#include "wits/WitsField.h"

class Config;
class AppCore;

namespace wits {

inline constexpr int kDefaultWitsServerPort = 5002;
inline constexpr const char* kOutputMappingFile = "DefaultWITS0.csv";

// The six link attributes (comport, baudRate, host, port, listen, downloadType) of an element:
// helmscopeToWits for the output, each witsConfig for the inputs. Reading keeps the default of an
// absent or empty baudRate.
void ReadWitsLinkAttributes(const pugi::xml_node& node, WitsLinkSettings& settings);
void WriteWitsLinkAttributes(pugi::xml_node node, const WitsLinkSettings& settings);

// The helmscopeToWits attributes (the mapping stays as it is).
void ReadWitsOutputLink(const Config& config, WitsLinkSettings& settings);
// Writes all six attributes of helmscopeToWits (created when missing); does not save the file.
void WriteWitsOutputLink(Config& config, const WitsLinkSettings& settings);
int ReadWitsServerPort(const Config& config);
void WriteWitsServerPort(Config& config, int port);

// The output rows of DefaultWITS0.csv in the base folder (none when the file is missing).
WitsFields LoadOutputMapping(const AppCore& app);
// Replaces the output rows of DefaultWITS0.csv, keeping its input rows.
bool SaveOutputMapping(const AppCore& app, const WitsFields& fields, std::string& error);

}  // namespace wits
