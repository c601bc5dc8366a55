/*
 * The default FileIo methods pass each call straight to the system, and PwriteAll loops over any
 * FileIo, so a test's failing Pwrite is retried just as a real one is.
 */
#include "platform/FileIo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

ssize_t FileIo::Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}

int FileIo::Ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}

int FileIo::Fsync(int fd) {
    return ::fsync(fd);
}

int FileIo::Rename(const char* from, const char* to) {
    // std::rename replaces an existing target on POSIX systems, which the atomic commit relies on.
    return std::rename(from, to);
}

FileIo& SystemFileIo() {
    // Stateless: every call goes straight to the system.
    static FileIo io;
    return io;
}

bool PwriteAll(FileIo& io, int fd, const char* data, std::size_t size, off_t offset, std::size_t* written) {
    std::size_t done = 0;
    while (done < size) {
        // Each call writes the rest at an advanced offset: after 3 of 10 bytes at offset 100, the
        // next writes 7 bytes at 103.
        const ssize_t r = io.Pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        // An interrupted call is simply retried.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = ENOSPC;  // a write that takes nothing would loop for ever
            if (written) *written = done;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    if (written) *written = done;
    return true;
}

}  // namespace platform
