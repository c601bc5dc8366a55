#pragma once
// Unique temporary files in a given folder.
#include <optional>
#include <string>

namespace platform {

// Creates an empty, uniquely named file "<folder>/<prefix>XXXXXX" and returns its path; nothing
// and errno set when the folder cannot take one.
std::optional<std::string> CreateTempFile(const std::string& folder, const std::string& prefix);

}  // namespace platform
