#pragma once
// The file pair of the running acquisition: one job file and one data file per job day, opened
// when the first live record of a day arrives and replaced when the date changes.
//
// Threads: records, headers and comments arrive on the driver's dispatch thread; saving and closing
// come from the user-interface thread. One mutex guards the files. A failure's question is posted
// (AskLater), never waited for on the dispatch thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "jobdata/CsvFile.h"
#include "jobdata/Data.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobHeader.h"
#include "jobdata/JobInformation.h"
#include "platform/UiHost.h"

// The date of the open pair: day of month, month 0-11, full year (all 0: no pair yet).
struct JobPairDate {
    int day = 0;
    int month = 0;
    int year = 0;
    friend bool operator==(const JobPairDate&, const JobPairDate&) = default;
};

class CJobFiles {
public:
    // The computer's local date and time now.
    using Clock = std::function<BrokenDownTime()>;

    // info and markers are the document's; they are read whenever the job file is written.
    CJobFiles(platform::IUiHost& ui, const JobInformation& info, const MarkerLists& markers);

    void SetDataFolder(std::string folder);
    std::string DataFolder() const;
    // Name the pair after the computer's date instead of the records' dates.
    void SetUsePCTimeForCSVFileName(bool on) { usePCTime_ = on; }
    bool UsePCTimeForCSVFileName() const { return usePCTime_; }
    // Unattended (automatic reconnection): failures go to the status bar instead of questions.
    void SetUnattended(bool on) { unattended_ = on; }
    void SetClock(Clock clock);
    // The system calls the data file and the job file write through (tests fail them).
    void SetFileIo(platform::FileIo* io);

    // Starts a job day: names the pair, replaces the open job file (writing the archive into it)
    // and the open data file. A file that cannot be created is reported; unless the user agrees
    // to go on, Stop Recording is posted. Either way the acquisition goes on with what it has.
    void StartJobFiles(int month, int day, int year);
    // The rollover test for one live record: on a date change (by the record's date, or the
    // computer's with the PC-time flag) starts the new pair and writes header into its data file.
    // True when a new pair was started.
    bool CheckRollover(const Data& record, const JobHeader& header);
    // Forget the date of the open pair, so the next live record starts a new one.
    void ClearPairDate();
    JobPairDate PairDate() const;

    // The data file; each call does nothing (and answers false) while no data file is open.
    bool WriteHeader(const JobHeader& header);
    bool WriteRecord(const Data& record);
    bool WriteComment(const std::string& text);
    bool DataFileOpen() const;
    // Records given to WriteRecord that reached a data file, and those that did not (no data
    // file could be opened for the job day, or its write failed), with the first failure's text: what a run
    // lost.
    long long RecordsWritten() const { return recordsWritten_; }
    long long RecordsNotWritten() const { return recordsNotWritten_; }
    std::string FirstWriteError() const;
    // The first job-file failure (creating or saving), "" when there was none.
    std::string FirstJobFileError() const;
    std::string DataFilePath() const;
    void CloseDataFile();
    // After a reconnection of the same source on the same job day: reopens the data file the day
    // was writing and goes on at its end. False when there is none (the next record then starts
    // a pair as usual).
    bool ContinueDataFile();

    // Writes the whole archive into the job file from offset 0, opening <base>.tdg first when it is
    // not open. A failure is reported to the user (status bar when unattended) and leaves the
    // acquisition without a job file.
    bool SaveJobFile();
    bool JobFileOpen() const;
    std::string JobFilePath() const;
    void CloseJobFile();
    // The pair's path without extension ("" before the first pair).
    std::string BasePath() const;
    // Use an existing pair's base (a job file opened by the user).
    void SetBasePath(std::string base);

private:
    JobPairDate Today() const;
    void Report(const std::string& text);
    // Whether to go on after a file failed; "No" posts Stop Recording. Never waits for the answer.
    void AskToContinue(const std::string& text, platform::MsgIcon icon);

    platform::IUiHost& ui_;
    const JobInformation& info_;
    const MarkerLists& markers_;
    std::atomic<bool> usePCTime_{false};
    std::atomic<bool> unattended_{false};
    std::atomic<long long> recordsWritten_{0};
    std::atomic<long long> recordsNotWritten_{0};

    mutable std::mutex m_;
    Clock clock_;
    std::string folder_;
    std::string base_;
    std::string lastDataPath_;  // the job day's data file, kept while it is closed
    JobPairDate pairDate_;
    std::string firstWriteError_;
    std::string firstJobFileError_;
    CJobFile jobFile_;
    CCSVFile dataFile_;
};
