#pragma once
// The data file (".csv") of a job day: the header block, one line per record, comment lines.
// Lines end in CR LF on disk so that the files move unchanged to Windows machines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "platform/FileIo.h"

// The program's version as the data file names it ("%d.%d.%d").
std::string HelmscopeVersionText();

// The header block as it stands on disk (CR LF line ends).
std::string FormatCsvHeader(const JobHeader& header, std::string_view versionText);
// Longest line FormatCsvRecord can produce: 32 values of up to 317 characters and the time stamp.
inline constexpr std::size_t kCsvRecordMaxLength = 32 * 320 + 64;
// Writes the record's line with its CR LF into buf (at least kCsvRecordMaxLength bytes) and
// returns its length.
std::size_t FormatCsvRecord(const Data& record, char* buf);
// The two-digit year the data file writes for a years-since-1900 count.
int CsvTwoDigitYear(int yearsSince1900);

class CCSVFile {
public:
    CCSVFile() = default;
    ~CCSVFile();
    CCSVFile(const CCSVFile&) = delete;
    CCSVFile& operator=(const CCSVFile&) = delete;

    // Creates the file (or empties an existing one once it is ours), read-write. The file is
    // locked (flock, exclusive) so that no other writer that honours the lock can interleave.
    bool Open(const std::string& path);
    // Opens an existing data file to go on writing at its end (a reconnection of the same job
    // day); a file that already holds lines counts as having its header.
    bool Append(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    bool HeaderWritten() const { return headerWritten_; }

    // The system calls the writes go through (tests fail them); the real ones by default.
    void SetFileIo(platform::FileIo* io) { io_ = io ? io : &platform::SystemFileIo(); }

    // Every write below puts its text on disk whole or not at all: after a failed or short write
    // the file is cut back to its last complete line, so a later line is never glued to a piece
    // of an earlier one, and a disk that stays full never leaves half a record to be read back.

    // The header block; only the first call after Open gives it. When its write fails it is kept
    // and tried again before the next record or comment, which fail while it cannot be written,
    // so the file never starts with data lines.
    bool WriteHeader(const JobHeader& header);
    // One record's line, written through to the file at once.
    bool WriteRecord(const Data& record);
    // Text as a text-mode file writes it: each line feed becomes CR LF.
    bool WriteString(std::string_view text);
    // A comment line "##,<text>".
    bool WriteComment(std::string_view text);
    // Nothing is held back in this process: every write goes straight to the file.
    bool Flush() { return IsOpen(); }
    void Close();

    const std::string& ErrorText() const { return error_; }

private:
    bool OpenFile(const std::string& path, bool append);
    bool WriteAll(const char* data, std::size_t size);
    bool WritePendingHeader();

    int fd_ = -1;
    platform::FileIo* io_ = &platform::SystemFileIo();
    std::uint64_t length_ = 0;  // bytes of complete lines on disk
    bool cutPending_ = false;   // a failed write left bytes past length_ that a cut must remove
    bool headerWritten_ = false;
    std::string pendingHeader_;  // a header whose write failed, tried again before the next line
    std::string path_;
    std::string error_;
};
