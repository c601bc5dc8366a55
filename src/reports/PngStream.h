#pragma once
// The compressed pixel stream of a plain PNG picture: 8-bit grey or RGB, not interlaced, without a
// palette or transparency. Every chunk's length and checksum is checked; anything else is refused
// (the caller then decodes the picture the ordinary way).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reports {

struct PngStream {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colors = 0;    // 1 grey, 3 RGB
    std::string data;  // the IDAT chunks' bytes joined: one zlib stream of filtered rows
};

std::optional<PngStream> ParsePngStream(std::string_view png);

}  // namespace reports
