#pragma once
// The arguments the export commands share: one JOBFILE or DATAFILE, --out FILE, --home DIR and the
// period (--from, --to). A command adds its own options through `extra`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Command.h"

struct ExportArgs {
    std::string input;
    std::string out;
    std::string home;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

// A command's own option: given its name and a way to take the next argument, it returns nullopt
// when the name is not one of its options, or the exit status (0 taken, 2 after a usage message).
using ExtraExportOption = std::function<std::optional<int>(const std::string& name,
                                                           const std::function<bool(std::string&)>& value)>;

// Parses `args` into `out`. Returns nullopt when they are sound, otherwise the exit status after the
// usage message. `outForm` names the output in messages ("FILE.pdf").
std::optional<int> ParseExportArgs(const char* command, const CliArgs& args, const char* outForm,
                                   ExportArgs& out, const ExtraExportOption& extra = {});
