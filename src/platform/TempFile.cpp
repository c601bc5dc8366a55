/*
 * The mkstemp pattern is built in a writable, NUL-terminated buffer because mkstemp fills in the
 * six X characters in place; the descriptor is then closed and the filled-in name returned.
 */
#include "platform/TempFile.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::optional<std::string> CreateTempFile(const std::string& folder, const std::string& prefix) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return std::string(buf.data());
}

}  // namespace platform
