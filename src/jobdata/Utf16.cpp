/*
 * Converts text between UTF-8, UTF-16 and code page 1252 by reducing each input unit or sequence
 * to one code point and appending that code point in the target form. DecodeUtf8 feeds AppendUtf16
 * on the way to UTF-16. The UTF-16 and 1252 paths go through AppendUtf8. Malformed input never
 * stops a conversion; it yields U+FFFD at that spot.
 */
#include "jobdata/Utf16.h"

#include <cstdint>

namespace jobdata {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the 1- to 4-byte form from the value's size; U+20AC, for example, gives 0xE2 0x82 0xAC.
// Callers here pass only values up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Above U+FFFF, the value less 0x10000 is split into two 10-bit halves. U+1F600 leaves 0xF600,
// which gives 0xD83D then 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Decodes one character at s[i]; advances i past it (one byte when it is not valid UTF-8).
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Every continuation byte must lie inside s. A cut-off sequence yields one U+FFFD, and the
    // bytes after the lead are then read on their own, each stray continuation byte giving another
    // U+FFFD.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms are caught by the smallest value each length may hold; C0 80 decodes to 0,
    // below 0x80, and becomes U+FFFD.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return c;
}

// Unicode values of the bytes 0x80..0x9F in code page 1252 (0: unassigned, kept as the C1 value).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // One reservation is enough, since no UTF-8 byte yields more than one code unit.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) AppendUtf16(out, DecodeUtf8(s, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string Utf16LeBytesToUtf8(const unsigned char* bytes, std::size_t count) {
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return Utf16ToUtf8(units);
}

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char b : s) {
        char32_t c = b;
        // Only 0x80 to 0x9F differ from the Unicode values; other bytes pass through unchanged,
        // and unassigned entries keep their C1 value.
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) c = kCp1252High[b - 0x80];
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace jobdata
