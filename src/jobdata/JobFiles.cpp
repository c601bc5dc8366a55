/*
 * Owns the job file and the data file of the current job day and decides when a new pair begins.
 * StartJobFiles names the pair from a date, creates the job file from the document's information
 * and markers, and opens a fresh data file. CheckRollover calls StartJobFiles when a record's
 * date, or the clock's date with the PC-time flag, differs from pairDate_. Files and paths are
 * touched only under m_, and user-interface calls happen after the lock is released. The first
 * failure of each kind is kept, and atomic counters record which records reached a data file.
 */
#include "jobdata/JobFiles.h"

#include <cerrno>
#include <ctime>

#include "jobdata/JobFileNames.h"
#include "platform/Messages.h"

namespace {

BrokenDownTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    // localtime_r fills a tm owned by the caller, so calls from the dispatch thread and the
    // user-interface thread never share the static buffer that localtime uses.
    localtime_r(&now, &lt);
    return {lt.tm_sec,  lt.tm_min,  lt.tm_hour, lt.tm_mday, lt.tm_mon,
            lt.tm_year, lt.tm_wday, lt.tm_yday, lt.tm_isdst};
}

}  // namespace

CJobFiles::CJobFiles(platform::IUiHost& ui, const JobInformation& info, const MarkerLists& markers)
    : ui_(ui), info_(info), markers_(markers), clock_(LocalNow) {}

void CJobFiles::SetDataFolder(std::string folder) {
    std::lock_guard lock(m_);
    folder_ = std::move(folder);
}

std::string CJobFiles::DataFolder() const {
    std::lock_guard lock(m_);
    return folder_;
}

void CJobFiles::SetClock(Clock clock) {
    std::lock_guard lock(m_);
    // An empty function falls back to LocalNow, so Today can always call clock_.
    clock_ = clock ? std::move(clock) : Clock(LocalNow);
}

JobPairDate CJobFiles::Today() const {
    Clock clock;
    {
        std::lock_guard lock(m_);
        // The clock is copied under the lock and called after it, so a slow clock never holds m_
        // while SetClock replaces it.
        clock = clock_;
    }
    const BrokenDownTime t = clock();
    // tm_mon stays 0-11, and tm_year counts years since 1900, which NormaliseJobYear turns into a
    // full year.
    return {t.mday, t.mon, NormaliseJobYear(t.year)};
}

void CJobFiles::Report(const std::string& text) {
    ui_.Post(msg::kStatusText, 0, text);
}

void CJobFiles::AskToContinue(const std::string& text, platform::MsgIcon icon) {
    // Asked on the dispatch thread, which must not wait for the user: recording goes on meanwhile,
    // and "No" stops it through the user interface's own Stop Recording.
    platform::IUiHost& ui = ui_;
    // Only the host is captured, not this, so the callback reaches nothing of CJobFiles when the
    // answer arrives.
    ui_.AskLater(text, platform::MsgButtons::YesNo, icon, [&ui](platform::MsgAnswer answer) {
        if (answer != platform::MsgAnswer::Yes) ui.Post(msg::kCmdStopRecording);
    });
}

void CJobFiles::StartJobFiles(int month, int day, int year) {
    // Callers pass a month of 1-12, but JobPairDate keeps 0-11, so the naming below adds the 1
    // back. With the PC-time flag, the date passed in is ignored.
    JobPairDate date{day, month - 1, NormaliseJobYear(year)};
    if (usePCTime_) date = Today();

    std::string jobError;
    {
        std::lock_guard lock(m_);
        base_ = JobBaseName(folder_, date.month + 1, date.day, date.year);
        jobFile_.Close();
        // A failed create or save leaves jobFile_ closed, so SaveJobFile later reopens <base>.tdg.
        if (!jobFile_.Create(WithExtension(base_, "tdg")) || !jobFile_.Save(info_, markers_)) {
            jobError = jobFile_.ErrorText();
            jobFile_.Close();
            if (firstJobFileError_.empty()) firstJobFileError_ = jobError;
        }
    }
    // The error was collected under the lock and is reported here after its release, so the
    // user-interface host is never called while m_ is held.
    if (!jobError.empty()) {
        const std::string text = "Unable to create file to store job information:\n" + jobError;
        if (unattended_)
            Report(text);
        else
            AskToContinue(text + "\n\nAre you sure you want to continue", platform::MsgIcon::Error);
    }

    std::string dataError;
    {
        std::lock_guard lock(m_);
        dataFile_.Close();
        lastDataPath_.clear();
        // The data file gets its own free name: base.csv, or base-0.csv and so on when that name
        // is taken.
        if (!dataFile_.Open(FreeFileName(base_, "csv"))) {
            dataError = dataFile_.ErrorText();
            if (firstWriteError_.empty()) firstWriteError_ = dataError;
        } else {
            lastDataPath_ = dataFile_.Path();
        }
        // Remembered even when the data file failed: the day runs without it rather than trying
        // (and asking) again for every record.
        pairDate_ = date;
    }
    if (!dataError.empty()) {
        const std::string text = "Unable to create CSV file. " + dataError;
        if (unattended_)
            Report(text);
        else
            AskToContinue(text + "\n\nDo you want to continue?", platform::MsgIcon::None);
    }
}

bool CJobFiles::CheckRollover(const Data& record, const JobHeader& header) {
    const JobPairDate now =
        usePCTime_ ? Today() : JobPairDate{record.tm.mday, record.tm.mon, NormaliseJobYear(record.tm.year)};
    // After ClearPairDate the stored date is all 0, which no real record date equals, so the next
    // record always starts a pair.
    if (now == PairDate()) return false;
    StartJobFiles(now.month + 1, now.day, now.year);
    // The result is not checked: without an open data file WriteHeader answers false, yet the new
    // pair still counts as started.
    WriteHeader(header);
    return true;
}

void CJobFiles::ClearPairDate() {
    std::lock_guard lock(m_);
    pairDate_ = {};
    lastDataPath_.clear();
}

JobPairDate CJobFiles::PairDate() const {
    std::lock_guard lock(m_);
    return pairDate_;
}

bool CJobFiles::WriteHeader(const JobHeader& header) {
    std::lock_guard lock(m_);
    return dataFile_.IsOpen() && dataFile_.WriteHeader(header);
}

bool CJobFiles::WriteRecord(const Data& record) {
    std::lock_guard lock(m_);
    if (dataFile_.IsOpen() && dataFile_.WriteRecord(record)) {
        ++recordsWritten_;
        return true;
    }
    // errno is read before ErrorText and the bookkeeping below can change it.
    const int code = errno;
    // Without a job day (playback) no data file is meant to be written.
    if (!dataFile_.IsOpen() && pairDate_ == JobPairDate{}) return false;
    // Records count as lost only once a job day has begun, including a day whose data file never
    // opened.
    ++recordsNotWritten_;
    if (firstWriteError_.empty())
        firstWriteError_ = dataFile_.IsOpen() ? dataFile_.ErrorText() : "no data file is open";
    errno = code;  // the caller reports the system's reason
    return false;
}

std::string CJobFiles::FirstWriteError() const {
    std::lock_guard lock(m_);
    return firstWriteError_;
}

std::string CJobFiles::FirstJobFileError() const {
    std::lock_guard lock(m_);
    return firstJobFileError_;
}

void CJobFiles::SetFileIo(platform::FileIo* io) {
    std::lock_guard lock(m_);
    jobFile_.SetFileIo(io);
    dataFile_.SetFileIo(io);
}

bool CJobFiles::WriteComment(const std::string& text) {
    std::lock_guard lock(m_);
    return dataFile_.IsOpen() && dataFile_.WriteComment(text);
}

bool CJobFiles::DataFileOpen() const {
    std::lock_guard lock(m_);
    return dataFile_.IsOpen();
}

std::string CJobFiles::DataFilePath() const {
    std::lock_guard lock(m_);
    return dataFile_.Path();
}

void CJobFiles::CloseDataFile() {
    std::lock_guard lock(m_);
    dataFile_.Close();
}

bool CJobFiles::ContinueDataFile() {
    std::lock_guard lock(m_);
    if (dataFile_.IsOpen()) return true;
    // ClearPairDate empties both, so a reconnection after it leaves the next record to start a
    // fresh pair.
    if (pairDate_ == JobPairDate{} || lastDataPath_.empty()) return false;
    return dataFile_.Append(lastDataPath_);
}

bool CJobFiles::SaveJobFile() {
    std::string error;
    {
        std::lock_guard lock(m_);
        if (!jobFile_.IsOpen()) {
            if (base_.empty()) return false;  // no job day yet: nothing to save
            // Reopens the pair's existing .tdg path instead of probing for a free name.
            if (!jobFile_.Open(WithExtension(base_, "tdg"), true)) {
                error = jobFile_.ErrorText();
            }
        }
        if (error.empty() && !jobFile_.Save(info_, markers_)) error = jobFile_.ErrorText();
        if (!error.empty() && firstJobFileError_.empty()) firstJobFileError_ = error;
    }
    if (error.empty()) return true;
    if (unattended_)
        Report(error);
    else
        ui_.Show(error, platform::MsgIcon::Error);
    return false;
}

bool CJobFiles::JobFileOpen() const {
    std::lock_guard lock(m_);
    return jobFile_.IsOpen();
}

std::string CJobFiles::JobFilePath() const {
    std::lock_guard lock(m_);
    return jobFile_.Path();
}

void CJobFiles::CloseJobFile() {
    std::lock_guard lock(m_);
    jobFile_.Close();
}

std::string CJobFiles::BasePath() const {
    std::lock_guard lock(m_);
    return base_;
}

void CJobFiles::SetBasePath(std::string base) {
    std::lock_guard lock(m_);
    // Changes only the name SaveJobFile reopens; the pair date and the open files stay as they
    // are.
    base_ = std::move(base);
}
