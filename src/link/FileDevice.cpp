/*
 * Opens a playback file read-only into the base descriptor and moves the shared state between
 * open, paused and closed. Reading goes through the base Read, which answers -2 while paused.
 */
#include "link/FileDevice.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/SystemError.h"

CFileDevice::CFileDevice(const FileOptions& options) : CDevice(options) {}

CFileDevice::~CFileDevice() {
    CFileDevice::Close();
}

bool CFileDevice::Open(platform::ErrorRecord& out) {
    // Closing first lets Open be repeated without leaving an earlier descriptor open.
    CloseHandle();
    const int fd = ::open(Options().Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        SetError(code, platform::SystemErrorText(code));
        out = GetError();
        return false;
    }
    handle_ = fd;
    endOfData_ = false;
    state_ = kOpen;
    return true;
}

void CFileDevice::Close() {
    CloseHandle();
    state_ = kClosed;
}

bool CFileDevice::Pause() {
    state_ = kPaused;
    return true;
}

bool CFileDevice::Resume() {
    state_ = kOpen;
    return true;
}
