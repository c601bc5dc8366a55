#pragma once
// Files of a report: the templates in the report folder, the report's own name, picture files.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ShippedData.h"

namespace reports {

// The whole file; false with errno set on failure.
bool ReadFileBytes(const std::string& path, std::string& out);

// Makes sure the report folder holds the template of the job type: a missing one is written from
// the shipped copy (the installed one, else the program's built-in copy; an existing one is never
// replaced). Returns the template's path, or "" when there is none and none could be written.
std::string EnsureTemplate(const std::string& reportFolder, int jobType, const ShippedData& shipped = {});

// Creates the report file as a copy of the template: "<folder>/<title>-<MMDDYYYY>.docx", or, while
// that exists, "<folder>/<title>-<MMDDYYYY>-<n>.docx" with n = 0, 1, 2, ... Made with exclusive
// creation, so an existing file is never overwritten, even by a report made at the same moment.
// When the folder cannot take it, a unique file named after the title in fallbackFolder is used.
// day: the local date the name carries. False with error text.
bool CreateReportCopy(const std::string& templatePath, const std::string& folder,
                      const std::string& fallbackFolder, std::string_view title, std::int64_t day,
                      std::string& path, std::string& error);

// Creates path with the bytes, never replacing an existing file. False with errno set.
bool CreateNewFile(const std::string& path, std::string_view bytes);

}  // namespace reports
