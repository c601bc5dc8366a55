/*
 * A path is opened and read only when it is a regular file. The open never blocks on a FIFO, and
 * fstat on the open descriptor decides the file's type. The whole-file reader enforces its size
 * limit both on the size fstat reports and on every chunk it reads. Failures are reported through
 * ErrorRecord with an errno-style code and a text.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace platform {

std::string NotRegularFileText() {
    return "it is not a regular file";
}

std::string TooLargeFileText(std::size_t maxBytes) {
    // Whole mebibytes are shown as MB, so 2097152 gives "2 MB"; any other size rounds up to KB, so
    // 1500 gives "2 KB".
    if (maxBytes >= (std::size_t{1} << 20) && maxBytes % (std::size_t{1} << 20) == 0)
        return "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
    return "it is larger than " + std::to_string((maxBytes + 1023) / 1024) + " KB";
}

int OpenRegularFile(const std::string& path, ErrorRecord& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        error.Set(code, SystemErrorText(code));
        return -1;
    }
    struct stat st {};
    // The type is checked on the descriptor, not on the path, so the file tested is the same file
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error.Set(EINVAL, NotRegularFileText());
        return -1;
    }
    // Reads of a regular file wait for the disk, never for a writer; blocking keeps them simple.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, ErrorRecord& error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) > maxBytes) {
        ::close(fd);
        error.Set(EFBIG, TooLargeFileText(maxBytes));
        return false;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            error.Set(code, SystemErrorText(code));
            return false;
        }
        if (n == 0) break;
        // A file that grows past the limit while it is being read fails here with EFBIG, and out
        // is left unchanged.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            error.Set(EFBIG, TooLargeFileText(maxBytes));
            return false;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out = std::move(bytes);
    return true;
}

}  // namespace platform
