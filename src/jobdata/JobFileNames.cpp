/*
 * Builds the paths of a job day's file pair. The name is a folder plus an MMDDYYYY stem, made
 * unique by probing the file system for a name already taken, and helpers add and strip
 * extensions.
 */
#include "jobdata/JobFileNames.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

// Two-digit years fall in the 2000s, and struct tm years, which count from 1900, become full
// years: 5 gives 2005 and 125 gives 2025. Years from 1900 on pass through unchanged.
int NormaliseJobYear(int year) {
    if (year < 100) return 2000 + year;
    if (year < 1900) return 1900 + year;
    return year;
}

std::string WithExtension(const std::string& base, std::string_view extension) {
    std::string out = base;
    if (!extension.empty() && extension.front() != '.') out += '.';
    out.append(extension);
    return out;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string FreeFileName(const std::string& base, std::string_view extension) {
    std::string name = WithExtension(base, extension);
    // Tries base-0, base-1 and so on until lstat finds nothing at the name. The INT_MAX bound
    // stops the counter before it can overflow, and the last name tried is then returned.
    for (int counter = 0; PathExists(name) && counter < INT_MAX; ++counter)
        name = WithExtension(base + "-" + std::to_string(counter), extension);
    return name;
}

std::string JobDateBase(const std::string& folder, int month, int day, int year) {
    char digits[48];
    std::snprintf(digits, sizeof digits, "%02d%02d%04d", month, day, NormaliseJobYear(year));
    if (folder.empty()) return digits;
    if (folder.back() == '/') return folder + digits;
    return folder + "/" + digits;
}

std::string JobBaseName(const std::string& folder, int month, int day, int year) {
    // Only the .tdg name is probed here, so the .csv name is probed on its own later and may get a
    // different suffix.
    return StripExtension(FreeFileName(JobDateBase(folder, month, day, year), "tdg"));
}

std::string StripExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}
