#pragma once
// Conversions between the UTF-8 text of the core and the UTF-16 little-endian text of job files.
#include <cstddef>
#include <string>
#include <string_view>

namespace jobdata {

// UTF-16 code units of s (surrogate pairs for characters above U+FFFF). Bytes that are not valid
// UTF-8 (stray continuation bytes, overlong forms, encoded surrogates, values above U+10FFFF)
// each become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-8 of the code units; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// `count` code units stored little-endian at `bytes` (2 * count bytes) as UTF-8.
std::string Utf16LeBytesToUtf8(const unsigned char* bytes, std::size_t count);
// UTF-8 of 8-bit text in the Windows western code page (1252), as older narrow archives hold it.
std::string Cp1252ToUtf8(std::string_view s);

}  // namespace jobdata
