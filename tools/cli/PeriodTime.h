#pragma once
// The time arguments of the commands that take a period (--from, --to).
#include <cstdint>
#include <string>

// "YYYY-MM-DD HH:MM[:SS]" in local time, or seconds since 1970, as the calendar value records
// carry. False with a message when the text is neither.
bool ParsePeriodTime(const std::string& text, std::int64_t& out, std::string& error);
