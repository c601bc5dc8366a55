#pragma once
// A diagnostic log file of the calibration jobs: one file per run, named by the local date and
// time, in "Helmscope/Logs" under a base folder (the current directory by default). Each operation
// takes one lock and flushes. When the file cannot be created, the error is kept and nothing is
// logged.
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "link/DeviceOptions.h"

class CSimpleLogFile {
public:
    static constexpr std::size_t kHexDumpLimit = 170;
    static constexpr std::size_t kFormatBufferSize = 16384;

    explicit CSimpleLogFile(std::string baseFolder = ".", std::string extension = "txt");
    ~CSimpleLogFile();
    CSimpleLogFile(const CSimpleLogFile&) = delete;
    CSimpleLogFile& operator=(const CSimpleLogFile&) = delete;

    // Opens the file once; later calls answer whether that worked.
    bool Open();
    // The program version, a time stamp and a number between two rows of asterisks.
    void Banner(std::string_view version, long number);
    // "<time stamp>,<text>".
    void Line(std::string_view text);
    // Up to 170 bytes as "%02X " each.
    void HexDump(const void* data, std::size_t length);
    void PrefixLine(std::string_view prefix, std::string_view text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    platform::ErrorRecord OpenError() const;
    std::string Path() const;

private:
    bool EnsureOpen();  // with mutex_ held
    void WriteLocked(std::string_view text);
    static std::string TimeStamp();

    std::string baseFolder_;
    std::string extension_;
    mutable std::mutex mutex_;
    bool tried_ = false;
    std::FILE* file_ = nullptr;
    std::string path_;
    platform::ErrorRecord error_;
};
