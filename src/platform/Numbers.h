#pragma once
// Locale-independent number reading with the C library's lenient rules (leading blanks, an
// optional sign, then as many characters as form a number; nothing readable gives 0). The desktop
// program runs under the user's locale, where strtod would expect a decimal comma.
#include <string>
#include <string_view>

namespace platform {

// Value of the longest leading decimal real of s (like atof); `used` receives the characters read
// (0 when none).
double LeadingDouble(std::string_view s, std::size_t* used = nullptr);
// Value of the leading decimal integer of s (like atoi, clamped to the int range).
int LeadingInt(std::string_view s, std::size_t* used = nullptr);

// A decimal that a person wrote: with a decimal point, or with a decimal comma when the text has no
// point ("2,5" as typed under a German locale, or a value stored by a program that wrote in one).
// The longest leading number as LeadingDouble reads it; `used` as there.
double LeadingDecimal(std::string_view s, std::size_t* used = nullptr);

// printf's "%.Nf" with a decimal point whatever the process locale.
std::string FormatFixed(double value, int decimals);

}  // namespace platform
