#pragma once
// One association between a Helmscope variable and a WITS item, and the settings of one WITS0 link.
#include <cstdint>
#include <string>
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
