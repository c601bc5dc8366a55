// The FTP server's listings from any bytes: every name is one whole line's text or part of it (no
// line end, never empty, "." or ".."), never more entries than lines, and a size is never below
// -1.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utility/FtpListing.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckName(std::string_view listing, const std::string& name) {
    Check(!name.empty() && name != "." && name != ".." && name.find_first_of("\r\n") == std::string::npos);
    Check(listing.find(name) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    const auto ends = static_cast<std::size_t>(
        std::count_if(listing.begin(), listing.end(), [](char c) { return c == '\r' || c == '\n'; }));
    const auto names = utility::ParseNameListing(listing);
    Check(names.size() <= ends + 1);
    for (const auto& name : names) CheckName(listing, name);
    for (const auto& files : {utility::ParseMachineListing(listing), utility::ParseLongListing(listing)}) {
        Check(files.size() <= ends + 1);
        for (const auto& f : files) {
            CheckName(listing, f.name);
            Check(f.size >= -1);
        }
    }
    return 0;
}
