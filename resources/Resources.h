#pragma once
// Files compiled into the programs (default configuration, templates, the WITS item table).
// Each file of resources/files/ is found by its file name.
#include <optional>
#include <string_view>

namespace resources {

// The bytes of resources/files/NAME, or nothing when no such file was compiled in.
std::optional<std::string_view> Find(std::string_view name);

}  // namespace resources
