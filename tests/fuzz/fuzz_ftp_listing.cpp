// The FTP server's name listing from any bytes: every name is one whole line's text (no line
// end, never empty, "." or ".."), and there are never more names than lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utility/LoggerFtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    const auto names = utility::ParseNameListing(listing);
    const auto ends = static_cast<std::size_t>(
        std::count_if(listing.begin(), listing.end(), [](char c) { return c == '\r' || c == '\n'; }));
    if (names.size() > ends + 1) std::abort();
    for (const auto& name : names) {
        if (name.empty() || name == "." || name == ".." || name.find_first_of("\r\n") != std::string::npos)
            std::abort();
        if (listing.find(name) == std::string_view::npos) std::abort();
    }
    return 0;
}
