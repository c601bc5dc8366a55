#pragma once
// The system calls of the file writers (data file, job file), behind one seam: tests derive from
// FileIo to fail them as a full disk does (ENOSPC, short writes) without needing a full disk.
#include <sys/types.h>

#include <cstddef>

namespace platform {

class FileIo {
public:
    virtual ~FileIo() = default;
    // As the system calls of the same names: -1 with errno set on failure.
    virtual ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset);
    virtual int Ftruncate(int fd, off_t length);
    virtual int Fsync(int fd);
    virtual int Rename(const char* from, const char* to);
};

// The real calls.
FileIo& SystemFileIo();

// Writes size bytes at offset, retrying short writes and EINTR. False with errno set when a
// write failed or wrote nothing; *written then holds the bytes that did get there.
bool PwriteAll(FileIo& io, int fd, const char* data, std::size_t size, off_t offset,
               std::size_t* written = nullptr);

}  // namespace platform
