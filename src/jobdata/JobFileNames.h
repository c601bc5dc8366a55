#pragma once
// Names of a job day's file pair: "<folder>/MMDDYYYY" with a "-N" suffix when taken.
#include <string>
#include <string_view>

// A year handed in as 2-digit (below 100: 2000 + y), years-since-1900 (100..1899) or full.
int NormaliseJobYear(int year);

// base + extension ("%s%s" when the extension starts with a dot, else "%s.%s").
std::string WithExtension(const std::string& base, std::string_view extension);

// True when anything (file, folder, link) stands at path.
bool PathExists(const std::string& path);

// The first free name of base with the extension: base itself, then base-0, base-1, ...; returns
// the full name with its extension.
std::string FreeFileName(const std::string& base, std::string_view extension);

// "<folder>/MMDDYYYY" for the date (year normalised).
std::string JobDateBase(const std::string& folder, int month, int day, int year);

// The base path (without extension) of a new job day's pair: the first free job-file name for the
// date, without its extension.
std::string JobBaseName(const std::string& folder, int month, int day, int year);

// The path without its extension (the last dot after the last slash); unchanged when it has none.
std::string StripExtension(const std::string& path);
