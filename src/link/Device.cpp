/*
 * Base byte-stream I/O over a POSIX descriptor held in handle_. Read and Write repeat a call that
 * a signal interrupted, and they store any other failure with the system's text in the shared
 * error record. While the state is paused they answer -2 without touching the descriptor.
 * CloseHandle takes the descriptor out atomically.
 */
#include "link/Device.h"

#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

CDevice::CDevice(const DeviceOptions& options) : options_(options.Clone()) {}

CDevice::~CDevice() {
    CloseHandle();
}

void CDevice::CloseHandle() {
    // Swapping in -1 gives the descriptor to one caller only, so a second close, or the destructor
    // after Close, does nothing.
    const int fd = handle_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

platform::ErrorRecord CDevice::GetError() const {
    return error_.Get();
}

void CDevice::SetError(std::int32_t code, std::string message) {
    error_.Set(code, std::move(message));
}

void CDevice::Cancel(int code) {
    cancelCode_ = code;
}

int CDevice::Read(void* buffer, int length) {
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
        return -1;
    }
    if (state_ == kPaused) return -2;
    ssize_t n;
    do {
        n = ::read(fd, buffer, static_cast<std::size_t>(length < 0 ? 0 : length));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int code = errno;
        SetError(code, platform::SystemErrorText(code));
        return -1;
    }
    bytesRead_ += static_cast<std::uint64_t>(n);
    // Every successful read rewrites the flag, so it describes only the latest read.
    endOfData_ = n == 0;
    return static_cast<int>(n);
}

int CDevice::Write(const void* buffer, int length) {
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, "Sorry! Unable to write as handle not opened");
        return -1;
    }
    if (state_ == kPaused) return -2;
    ssize_t n;
    do {
        n = ::write(fd, buffer, static_cast<std::size_t>(length < 0 ? 0 : length));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int code = errno;
        SetError(code, platform::SystemErrorText(code));
        return -1;
    }
    return static_cast<int>(n);
}
