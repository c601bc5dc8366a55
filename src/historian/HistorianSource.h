#pragma once
// Where the historian is and which job to read: the source text "historian:CONNINFO?job=ID"
// (also "&rate=RECORDS_PER_MINUTE"), and the configuration's element historian, whose attribute
// db holds the connection string the desktop program and the command line use when none is given.
// Without either, libpq's environment decides (PGSERVICE, PGHOST, PGDATABASE, ...).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Config;

namespace historian {

struct HistorianSourceText {
    std::string conninfo;  // "" : the configuration's or the environment's
    std::int64_t job = 0;
    std::int32_t rate = 1000000;  // records a minute: no pacing
};
// The text after "historian:". The parameters are those of the last "?": job= (required) and
// rate=; any others there belong to a postgresql:// URI and stay with it.
std::optional<HistorianSourceText> ParseHistorianSource(std::string_view text, std::string* error = nullptr);

// The configuration's connection string ("" when none is set).
std::string ReadHistorianDb(const Config& config);
// Stores it under historian/@db and saves; false when saving failed.
bool WriteHistorianDb(Config& config, const std::string& conninfo);

}  // namespace historian
