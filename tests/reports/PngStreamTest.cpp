// The PNG pass-through of the graph export takes only pictures PDF's Flate predictors can show as
// they are, and checks every chunk before it trusts one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "TestPictures.h"
#include "reports/PngStream.h"

namespace {

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    return Be32(static_cast<std::uint32_t>(body.size())) + typed + Be32(crc);
}

// A 2 x 1 picture with the given IHDR depth, colour type and interlace, and extra chunks before IDAT.
std::string Png(char depth, char colour, char interlace, const std::string& extra = {}) {
    const std::string ihdr = Be32(2) + Be32(1) + std::string{depth, colour, 0, 0, interlace};
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + extra + Chunk("IDAT", "zz") +
           Chunk("IDAT", "yy") + Chunk("IEND", "");
}

}  // namespace

TEST(PngStream, PlainRgbAndGreyPassAndEverythingElseIsRefused) {
    const auto rgb = reports::ParsePngStream(Png(8, 2, 0, Chunk("tEXt", "Software\0x")));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->width, 2u);
    EXPECT_EQ(rgb->height, 1u);
    EXPECT_EQ(rgb->colors, 3);
    EXPECT_EQ(rgb->data, "zzyy");  // the IDAT chunks joined
    const auto grey = reports::ParsePngStream(Png(8, 0, 0));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->colors, 1);

    std::string badCrc = Png(8, 2, 0);
    badCrc[30] ^= 1;
    const struct {
        const char* what;
        std::string png;
    } refused[] = {
        {"16-bit", Png(16, 2, 0)},
        {"palette", Png(8, 3, 0, Chunk("PLTE", std::string(6, '\0')))},
        {"alpha", Png(8, 6, 0)},
        {"interlaced", Png(8, 2, 1)},
        {"colour key", Png(8, 2, 0, Chunk("tRNS", std::string(6, '\0')))},
        {"unknown critical chunk", Png(8, 2, 0, Chunk("ABCD", "x"))},
        {"checksum", badCrc},
        {"cut short", Png(8, 2, 0).substr(0, 40)},
        {"no IEND", Png(8, 2, 0).substr(0, Png(8, 2, 0).size() - 12)},
        {"length beyond the end", std::string("\x89PNG\r\n\x1a\n", 8) + Be32(0x7fffffff) + "IHDR"},
        {"not a PNG", "GIF89a"},
    };
    for (const auto& c : refused) EXPECT_FALSE(reports::ParsePngStream(c.png)) << c.what;

    // The program's own page pictures (saved by Qt) pass.
    const auto page = reports::ParsePngStream(report_test::SolidPng(0x808080, 4, 3));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, 4u);
    EXPECT_EQ(page->height, 3u);
    EXPECT_EQ(page->colors, 3);
}
