/*
 * Free functions for job information. One saves it into the open document and the company
 * settings. Two others write it to, or read it from, a separate job file along with its markers.
 * ApplyLogoPath checks the chosen logo file, asks the user through the UI host, and may copy the
 * logo into the report folder. ParseJobDate and FormatJobDate convert month/day/year text. The
 * functions share no state; Fill only builds the UI messages for ApplyLogoPath.
 */
#include "reports/JobInfoSave.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/Config.h"
#include "document/CompanyInfo.h"
#include "document/TidemarkDoc.h"
#include "platform/UiHost.h"
#include "platform/Utf8.h"

namespace reports {

// When nothing changed, nothing is written. Otherwise the document record and the company settings
// are updated before the save is attempted, so both keep the new values even when the save fails.
JobInfoSaveResult SaveJobInformation(CTidemarkDoc& doc, Config& config, const JobInformation& original,
                                     const JobInformation& collected, std::string& error) {
    if (collected == original) return JobInfoSaveResult::kUnchanged;
    doc.SetJobInformation(collected);
    WriteCompanyInfo(config, collected);
    if (!doc.OnSaveDocument()) {
        // Before the job's first day there is no job file yet: the document keeps the record and
        // writes it with the job file when one is made.
        error = doc.JobFiles().FirstJobFileError();
        return error.empty() ? JobInfoSaveResult::kSaved : JobInfoSaveResult::kFailed;
    }
    return JobInfoSaveResult::kSaved;
}

bool SaveJobInformationAs(const std::string& path, const JobInformation& info, const MarkerLists& markers,
                          std::string& error) {
    CJobFile file;
    // A failure in either Create or Save gives the file's own error text, followed by a line
    // naming the path.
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
    // The error text comes from the errno of whichever check failed: a missing file or one that
    // cannot be read.
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
        error = FileErrorText(path, errno);
        return false;
    }
    // An empty file loads as default job information, leaves markers as they were, and succeeds.
    if (st.st_size == 0) {
        info = {};
        return true;
    }
    // The file is read into temporaries, so info and markers stay untouched when ReadJobFile
    // fails.
    JobInformation read;
    MarkerLists readMarkers;
    if (!ReadJobFile(path, read, readMarkers, nullptr, &error)) return false;
    info = read;
    markers = readMarkers;
    return true;
}

}  // namespace reports

namespace reports {

namespace {
std::string Fill(const char* format, const std::string& a, const std::string& b = {}) {
    // The buffer has room for the whole format plus both arguments, which is more than the text
    // after the "%s" markers are replaced. A format with one "%s" leaves b unused.
    std::vector<char> buf(std::strlen(format) + a.size() + b.size() + 1);
    std::snprintf(buf.data(), buf.size(), format, a.c_str(), b.c_str());
    return buf.data();
}
}  // namespace

bool ApplyLogoPath(std::string& logoPath, const std::string& reportFolder, platform::IUiHost& ui) {
    namespace fs = std::filesystem;
    std::string path(platform::Utf8Prefix(logoPath, 259));
    std::error_code ec;
    // For a file that does not exist, answering No returns false so the caller does not save.
    // Answering Yes keeps the path as cut by Utf8Prefix.
    if (!fs::is_regular_file(path, ec)) {
        if (ui.Ask(Fill("Logo file '%s' does not exist.\r\n\r\nAre you sure you want to save?", path),
                   platform::MsgButtons::YesNo, platform::MsgIcon::Error) != platform::MsgAnswer::Yes)
            return false;
        logoPath = path;
        return true;
    }
    const fs::path file(path);
    const std::string folder = file.parent_path().string();
    // A logo already in the report folder is kept where it is. The folder comparison ignores case
    // but not a trailing separator, so "dir/" against "dir" counts as different and the logo is
    // copied.
    if (::strcasecmp(folder.c_str(), reportFolder.c_str()) == 0) {
        logoPath = path;
        return true;
    }
    const std::string name = file.filename().string();
    const std::string target = reportFolder + "/" + name;
    bool copy = true;
    // Declining to overwrite skips the copy, but logoPath still becomes the file already at the
    // target.
    if (fs::exists(target, ec))
        copy =
            ui.Ask(Fill("A file named '%s' already exists in '%s'.\r\n\r\nDo you want to overwrite the file?",
                        name, reportFolder),
                   platform::MsgButtons::YesNo, platform::MsgIcon::Question) == platform::MsgAnswer::Yes;
    if (copy) {
        fs::create_directories(reportFolder, ec);
        fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
        // A failed copy is only shown to the user; the function still returns true with the target
        // path.
        if (ec)
            ui.Show(Fill("%s. Detail: %s", "While copying file to the reports folder", ec.message()),
                    platform::MsgIcon::Error);
    }
    logoPath = target;
    return true;
}

// Example: "3/14/2024" gives first 1 and second 4, so month 3, day 14, year 2024, and the result
// is true. A month part of three or more characters is rejected. Non-digits read as 0 and fail the
// range checks, while the year is never checked.
bool ParseJobDate(const std::string& text, int& month, int& day, int& year) {
    const auto first = text.find('/');
    if (first == std::string::npos || first >= 3) return false;
    const auto second = text.find('/', first + 1);
    if (second == std::string::npos || second >= 10) return false;
    month = std::atoi(text.substr(0, first).c_str());
    day = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    year = std::atoi(text.substr(second + 1).c_str());
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string FormatJobDate(int month, int day, int year) {
    char buf[48];
    // Example: 3, 14, 2024 gives "03/14/2024"; a year below 1000 is padded with spaces, not zeros.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%4d", month, day, year);
    return buf;
}

}  // namespace reports
