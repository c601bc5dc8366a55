#pragma once
// Replacing a whole file so that a reader (or a crash) sees either the old or the new contents,
// never a mixture: the bytes go to a temporary file in the target's own folder (a rename does not
// cross file systems), which is synced and then renamed over the target; the folder is synced
// after the rename so that the new name survives a power cut. Until Commit succeeds the target is
// untouched, and a writer that is destroyed or abandoned without committing removes its temporary
// file. Every writer that replaces a file the user keeps goes through this class.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/ErrorRecord.h"
#include "platform/FileIo.h"

namespace platform {

class AtomicFileWriter {
public:
    // io: the system calls (tests pass one that fails like a full disk).
    explicit AtomicFileWriter(FileIo& io = SystemFileIo()) : io_(io) {}
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file beside path. The result gets `mode` when given (0600 for a file
    // only its user may read); otherwise a file that is there keeps its permission bits and a new
    // one gets 0666 less the umask. On failure error holds errno as its code and the step's text.
    bool Open(const std::string& path, ErrorRecord& error, std::optional<unsigned> mode = std::nullopt);
    // Appends bytes (short writes and EINTR retried).
    bool Write(std::string_view bytes, ErrorRecord& error);
    // For writers that write through the descriptor or the path themselves (a library that opens
    // a path, a copy with pwrite): the temporary file's descriptor and name; -1 / "" when not open.
    int Fd() const { return fd_; }
    const std::string& TempPath() const { return temp_; }
    const std::string& Path() const { return path_; }
    // Syncs and closes the temporary file, renames it over the target and syncs the folder. On
    // failure the target is unchanged and the temporary file removed.
    bool Commit(ErrorRecord& error);
    // For a file that must not replace anything (a new report): syncs and closes the temporary
    // file and gives it the name `path` (the target when empty) only if no file has that name.
    // When one has, the error's code is EEXIST and the written file waits for another name;
    // after any other failure the temporary file is removed.
    bool CommitNew(ErrorRecord& error, const std::string& path = {});
    // Removes the temporary file; the target stays as it was.
    void Abandon();
    bool IsOpen() const { return fd_ >= 0; }

private:
    bool Fail(ErrorRecord& error, const char* step, int code);
    // Syncs and closes the temporary file (once).
    bool Seal(ErrorRecord& error);

    FileIo& io_;
    int fd_ = -1;
    off_t written_ = 0;
    std::string path_;
    std::string temp_;
};

// Writes bytes as the file at path through an AtomicFileWriter. Returns 0, or the errno value of
// the step that failed (the target is then untouched and the temporary file removed).
int WriteFileAtomically(const std::string& path, std::string_view bytes,
                        std::optional<unsigned> mode = std::nullopt);

// Makes a rename in folder durable; 0 or the errno value (a folder that cannot be synced, as on
// some file systems, counts as done).
int SyncFolder(const std::string& folder);

}  // namespace platform
