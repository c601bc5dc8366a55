/*
 * Checks that PNG bytes hold a plain picture and extracts its size, channel count and compressed
 * pixel stream. ParsePngStream walks the chunks after the signature, checking each length against
 * the bytes left and each CRC with zlib. It reads IHDR first and joins IDAT bodies until IEND, and
 * any failed check returns nullopt. Be32 reads the big-endian lengths and header fields.
 */
#include "reports/PngStream.h"

#include <zlib.h>

namespace reports {

namespace {

// Reads four bytes at `at` as a big-endian number; the caller has already checked that they lie
// inside s.
std::uint32_t Be32(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

}  // namespace

std::optional<PngStream> ParsePngStream(std::string_view png) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (png.substr(0, 8) != kSignature) return std::nullopt;
    PngStream out;
    bool header = false;
    bool ended = false;
    std::size_t at = 8;
    while (!ended) {
        // Each chunk needs 12 bytes besides its data (length, type, CRC); comparing length against
        // size - at - 12 only after this test keeps the subtraction from wrapping.
        if (png.size() - at < 12) return std::nullopt;
        const std::uint32_t length = Be32(png, at);
        if (length > png.size() - at - 12) return std::nullopt;
        const std::string_view type = png.substr(at + 4, 4);
        const std::string_view body = png.substr(at + 8, length);
        const std::uint32_t crc = Be32(png, at + 8 + length);
        const auto* typeAndBody = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        // The stored CRC covers the type and the body, not the length.
        if (::crc32(0L, typeAndBody, static_cast<uInt>(length + 4)) != crc) return std::nullopt;
        at += 12 + static_cast<std::size_t>(length);
        if (!header) {
            // IHDR comes first: 8-bit grey (0) or RGB (2), deflate, adaptive filters, no interlace.
            if (type != "IHDR" || length != 13) return std::nullopt;
            out.width = Be32(body, 0);
            out.height = Be32(body, 4);
            const auto depth = static_cast<unsigned char>(body[8]);
            const auto colour = static_cast<unsigned char>(body[9]);
            if (out.width == 0 || out.height == 0 || depth != 8 || (colour != 0 && colour != 2) ||
                body[10] != 0 || body[11] != 0 || body[12] != 0)
                return std::nullopt;
            // Colour type 2 is RGB with three channels; type 0 is grey with one.
            out.colors = colour == 2 ? 3 : 1;
            header = true;
        } else if (type == "IDAT") {
            out.data.append(body);
        } else if (type == "IEND") {
            ended = true;
        } else if (type == "tRNS" || type == "PLTE") {
            return std::nullopt;
        } else if (!(type[0] & 0x20)) {
            return std::nullopt;  // a critical chunk this reader does not know
        }
    }
    // A picture whose chunks end without any IDAT data is refused.
    if (out.data.empty()) return std::nullopt;
    return out;
}

}  // namespace reports
