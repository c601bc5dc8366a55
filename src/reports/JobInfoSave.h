#pragma once
// Saving and exchanging the job information, as the "Job Information" sheet and the command line's
// jobinfo command both do it.
#include <string>

#include "jobdata/JobFile.h"
#include "jobdata/JobInformation.h"

class Config;
class CTidemarkDoc;

namespace reports {

enum class JobInfoSaveResult { kUnchanged, kSaved, kFailed };

// The sheet's Save (and its OK): when `collected` differs from `original` in any field, it becomes
// the document's job information, the company and crew part goes into the configuration, and the
// job file is saved (before the job has a file, the document keeps the record). kFailed when the job
// file could not be written (error says why; the document keeps the new record).
JobInfoSaveResult SaveJobInformation(CTidemarkDoc& doc, Config& config, const JobInformation& original,
                                     const JobInformation& collected, std::string& error);

// "Save As...": a new complete job file at path with info and the markers. False with the
// messages for the user in error ("<file error>\nThere was an error saving information to file
// <path>").
bool SaveJobInformationAs(const std::string& path, const JobInformation& info, const MarkerLists& markers,
                          std::string& error);

// "Load From File...": the job information a job file holds (an empty file: an empty record); the
// file's marker lists replace `markers`. False with the file error; nothing changes then.
bool LoadJobInformation(const std::string& path, JobInformation& info, MarkerLists& markers,
                        std::string& error);

}  // namespace reports

namespace platform {
class IUiHost;
}

namespace reports {

// Applying the logo path of the first page (its first 259 characters): a path where no file is
// asks whether to save anyway (false: the user said No); a picture outside the report folder is
// copied there (asking before an existing copy is replaced) and the path then names the copy.
bool ApplyLogoPath(std::string& logoPath, const std::string& reportFolder, platform::IUiHost& ui);

// The date text of the first page ("%02d/%02d/%4d": month, day, year) read back: false unless the
// first "/" lies within the first three characters, the second within the first ten, the month is
// 1 to 12 and the day 1 to 31.
bool ParseJobDate(const std::string& text, int& month, int& day, int& year);
std::string FormatJobDate(int month, int day, int year);

}  // namespace reports
