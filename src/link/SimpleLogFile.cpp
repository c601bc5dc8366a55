/*
 * Writes a per-run diagnostic log file, created on first use. EnsureOpen tries only once: it names
 * the file by local time, creates the folder, opens with truncation and takes an exclusive
 * non-blocking flock, keeping the error on failure. Every writer formats its text, holds mutex_
 * and goes through WriteLocked, which does nothing when the open failed and flushes after each
 * write.
 */
#include "link/SimpleLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <ctime>
#include <filesystem>

#include "platform/SystemError.h"

CSimpleLogFile::CSimpleLogFile(std::string baseFolder, std::string extension)
    : baseFolder_(std::move(baseFolder)), extension_(std::move(extension)) {}

// After fdopen the FILE owns the descriptor, so fclose closes both.
CSimpleLogFile::~CSimpleLogFile() {
    if (file_) std::fclose(file_);
}

bool CSimpleLogFile::Open() {
    std::lock_guard lock(mutex_);
    return EnsureOpen();
}

// Caller holds mutex_. tried_ makes the first outcome final: after a failure every later call
// returns false without retrying.
bool CSimpleLogFile::EnsureOpen() {
    if (tried_) return file_ != nullptr;
    tried_ = true;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // One-second resolution, in the form YYYYMMDD-HHMMSS.
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path folder = std::filesystem::path(baseFolder_) / "Helmscope" / "Logs";
    std::error_code ec;
    // The error is ignored here; a folder that could not be made shows up as the open below
    // failing.
    std::filesystem::create_directories(folder, ec);
    path_ = (folder / (std::string(name) + "." + extension_)).string();
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Others may read the log while it grows, but not write to it.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        // errno is taken before close can overwrite it.
        const int code = errno;
        if (fd >= 0) ::close(fd);
        error_ = {true, code, platform::FormatSystemError("opening the log file " + path_, code)};
        return false;
    }
    // "w+" matches the O_RDWR open; when fdopen fails no FILE owns the descriptor, so it is closed
    // by hand.
    file_ = ::fdopen(fd, "w+");
    if (!file_) {
        const int code = errno;
        ::close(fd);
        error_ = {true, code, platform::FormatSystemError("opening the log file " + path_, code)};
        return false;
    }
    return true;
}

// "YYYY-MM-DD HH:MM:SS.mmm"; the milliseconds come from the same time point as the seconds, so the
// two agree.
std::string CSimpleLogFile::TimeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::snprintf(text + n, sizeof text - n, ".%03d", ms);
    return text;
}

// Caller holds mutex_; the flush after each write keeps the file complete up to the last entry.
void CSimpleLogFile::WriteLocked(std::string_view text) {
    if (!EnsureOpen()) return;
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

void CSimpleLogFile::Banner(std::string_view version, long number) {
    std::lock_guard lock(mutex_);
    std::string text = "******************************************************\nversion: ";
    text.append(version);
    text += "\n******************************************************\n" + TimeStamp() + "|" +
            std::to_string(number) + "\n";
    WriteLocked(text);
}

void CSimpleLogFile::Line(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::string line = TimeStamp() + ",";
    line.append(text);
    line += "\n";
    WriteLocked(line);
}

void CSimpleLogFile::HexDump(const void* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    const auto* p = static_cast<const unsigned char*>(data);
    // At most 170 bytes, three characters each, so the line is at most 510 characters plus its
    // newline, as reserved below.
    if (length > kHexDumpLimit) length = kHexDumpLimit;
    std::string text;
    text.reserve(length * 3 + 1);
    char hex[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", p[i]);
        text += hex;
    }
    text += "\n";
    WriteLocked(text);
}

void CSimpleLogFile::PrefixLine(std::string_view prefix, std::string_view text) {
    std::lock_guard lock(mutex_);
    std::string line(prefix);
    line.append(text);
    line += "\n";
    WriteLocked(line);
}

// Formatted before the lock is taken; output longer than 16383 characters is cut off by vsnprintf.
void CSimpleLogFile::Printf(const char* format, ...) {
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard lock(mutex_);
    std::string line(buffer);
    line += "\n";
    WriteLocked(line);
}

// Copies under the lock, as the open may be in progress on another thread.
platform::ErrorRecord CSimpleLogFile::OpenError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string CSimpleLogFile::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}
