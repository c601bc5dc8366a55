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
// job file is saved. kFailed when the job file could not be written (error says why; the document
// keeps the new record).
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
