#pragma once
// Where the WITS0 input keeps its settings: the configuration element witsConfiguration (the
// Modbus flag and port of its child witsToModbus, one witsConfig child per source) and, for source
// n, the input rows ("R") of DefaultWITS<n>.csv in the base folder.
#include <string>
#include <vector>

#include "wits/WitsField.h"

class Config;
class AppCore;

namespace wits {

inline constexpr int kDefaultWitsModbusPort = 502;
inline constexpr int kNetworkDownloadType = 2;  // downloadType of a TCP source
inline constexpr int kMaxWitsNetworkSources = 4;

struct WitsInputConfig {
    bool modbusEnabled = false;
    int modbusPort = kDefaultWitsModbusPort;
    // At least one source (an empty one when the configuration has none).
    std::vector<WitsLinkSettings> sources;
};

// "DefaultWITS<n>.csv".
std::string InputMappingFileName(int source);

// The configuration's sources (links only: the mapping files are not read) and the Modbus settings.
WitsInputConfig ReadWitsInputConfig(const Config& config);
// Replaces witsConfiguration's witsConfig children and writes witsToModbus; does not save the file.
void WriteWitsInputConfig(Config& config, const WitsInputConfig& input);

// The input rows of source n's mapping file (none when the file is missing).
WitsFields LoadInputMapping(const AppCore& app, int source);
// Replaces the input rows of source n's mapping file, keeping its output rows.
bool SaveInputMapping(const AppCore& app, int source, const WitsFields& fields, std::string& error);

// Numbers the displayed fields of the network sources 0, 1, 2, ... across all sources in order (as
// the sources dialog saves them), -1 for the others. Displayed: enabled, with a name, and neither
// the date nor the time item (05, 06), which set the line's time and never fill a column.
void NumberNetworkFields(std::vector<WitsLinkSettings>& sources);

// ReadWitsInputConfig with every source's mapping loaded.
WitsInputConfig LoadWitsInput(const Config& config, const AppCore& app);

}  // namespace wits
