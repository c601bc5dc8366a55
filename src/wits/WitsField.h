#pragma once
// One association between a Helmscope variable and a WITS item, and the settings of one WITS0 link.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wits/WitsTable.h"

namespace wits {

struct WitsField {
    std::string name;  // variable name; for output also "Date" and "Time"
    std::string unit;  // empty when the entry came from a mapping file
    int record = 0;
    int item = 0;
    std::int16_t varNo = 0;  // input: the value slot the item fills; output: informational
    bool enabled = true;
    WitsId Id() const { return MakeWitsId(record, item); }
    friend bool operator==(const WitsField&, const WitsField&) = default;
};

using WitsFields = std::vector<WitsField>;

// A mapped item's name as the name of a job header's column. The header's names line separates
// names by blanks, tabs and commas, and every viewer and relay reads it so: those characters are
// left out ("Depth Hole (meas)" gives "DepthHole(meas)"), as both WITS0 inputs name their columns.
inline std::string WitsColumnName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name)
        if (c != ' ' && c != '\t' && c != ',') out += c;
    return out;
}

// One WITS0 link (the output link is the configuration element helmscopeToWits).
struct WitsLinkSettings {
    static constexpr int kDefaultBaudRate = 9600;
    std::string comport;
    int baudRate = kDefaultBaudRate;
    std::string host;
    int port = 0;
    bool listen = false;
    int downloadType = 0;
    WitsFields fields;  // kept in the mapping files, not in the configuration file
};

}  // namespace wits
