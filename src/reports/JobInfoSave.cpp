#include "reports/JobInfoSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/Config.h"
#include "document/CompanyInfo.h"
#include "document/TidemarkDoc.h"

namespace reports {

JobInfoSaveResult SaveJobInformation(CTidemarkDoc& doc, Config& config, const JobInformation& original,
                                     const JobInformation& collected, std::string& error) {
    if (collected == original) return JobInfoSaveResult::kUnchanged;
    doc.SetJobInformation(collected);
    WriteCompanyInfo(config, collected);
    if (!doc.OnSaveDocument()) {
        error = doc.JobFiles().FirstJobFileError();
        if (error.empty()) error = "The job file could not be saved.";
        return JobInfoSaveResult::kFailed;
    }
    return JobInfoSaveResult::kSaved;
}

bool SaveJobInformationAs(const std::string& path, const JobInformation& info, const MarkerLists& markers,
                          std::string& error) {
    CJobFile file;
    if (!file.Create(path) || !file.Save(info, markers)) {
        error = file.ErrorText() + "\nThere was an error saving information to file " + path;
        return false;
    }
    file.Close();
    return true;
}

bool LoadJobInformation(const std::string& path, JobInformation& info, MarkerLists& markers,
                        std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
        error = FileErrorText(path, errno);
        return false;
    }
    if (st.st_size == 0) {
        info = {};
        return true;
    }
    JobInformation read;
    MarkerLists readMarkers;
    if (!ReadJobFile(path, read, readMarkers, nullptr, &error)) return false;
    info = read;
    markers = readMarkers;
    return true;
}

}  // namespace reports
