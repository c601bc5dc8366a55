/*
 * Carries out the temporary-file-then-rename scheme: Open makes a hidden mkostemp file beside the
 * target and sets its mode, Write appends at the running offset written_, and Commit or CommitNew
 * seal the file and give it the target's name. Every failure goes through Fail, which records
 * errno with the step and path and then abandons, so after a false return the writer holds no
 * descriptor and, except for an EEXIST from CommitNew, no temporary file.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/SystemError.h"

namespace platform {

namespace {

// A bare name such as "report.txt" has an empty parent, so "." is used and the temporary file
// lands in the working folder beside the target.
std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

int SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = 0;
    // EINVAL and EBADF come from file systems that cannot sync a directory; they count as success.
    if (::fsync(dir) != 0 && errno != EINVAL && errno != EBADF) err = errno;
    ::close(dir);
    return err;
}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Fail(ErrorRecord& error, const char* step, int code) {
    error.Set(code, FormatSystemError(std::string(step) + " " + path_, code));
    Abandon();
    return false;
}

bool AtomicFileWriter::Open(const std::string& path, ErrorRecord& error, std::optional<unsigned> wanted) {
    Abandon();
    path_ = path;
    const std::filesystem::path target(path);
    // A path ending in a separator, like "out/", has no file name to replace and is refused before
    // anything is created.
    if (target.filename().empty()) return Fail(error, "creating", EISDIR);
    // For "data/job.csv" the template is "data/.job.csv.XXXXXX"; mkostemp fills the Xs in place,
    // so temp_ then holds the real name.
    temp_ = FolderOf(path) + "/." + target.filename().string() + ".XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int code = errno;
        // Clearing the name keeps Fail's Abandon from unlinking a template that was never created.
        temp_.clear();
        return Fail(error, "creating a temporary file for", code);
    }
    written_ = 0;
    struct stat st {};
    mode_t mode;
    if (wanted) {
        mode = static_cast<mode_t>(*wanted & 07777);
    } else if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is restored at once; with a umask of 022
        // a new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // mkostemp creates the file 0600, so the wanted mode must be set explicitly.
    if (::fchmod(fd_, mode) != 0) return Fail(error, "creating", errno);
    return true;
}

bool AtomicFileWriter::Write(std::string_view bytes, ErrorRecord& error) {
    if (fd_ < 0) return Fail(error, "writing", EBADF);
    std::size_t done = 0;
    if (!PwriteAll(io_, fd_, bytes.data(), bytes.size(), written_, &done)) {
        const int code = errno;
        return Fail(error, "writing", code);
    }
    written_ += static_cast<off_t>(done);
    return true;
}

bool AtomicFileWriter::Commit(ErrorRecord& error) {
    if (fd_ < 0) return Fail(error, "writing", EBADF);
    // The data must be on disk before the rename, or a crash could leave the new name on partial
    // contents.
    if (io_.Fsync(fd_) != 0) return Fail(error, "writing", errno);
    const int fd = fd_;
    // fd_ is cleared before close so that Abandon never closes it a second time after a failing
    // close.
    fd_ = -1;
    if (::close(fd) != 0) return Fail(error, "writing", errno);
    // temp_ is still set here, so Fail removes the temporary file and the target keeps its old
    // contents.
    if (io_.Rename(temp_.c_str(), path_.c_str()) != 0) return Fail(error, "replacing", errno);
    temp_.clear();
    // The new file is in place; a folder that cannot be synced only weakens durability.
    (void)SyncFolder(FolderOf(path_));
    return true;
}

bool AtomicFileWriter::Seal(ErrorRecord& error) {
    // A sealed writer (descriptor closed, temporary name kept) counts as success, so Seal can run
    // again after an EEXIST.
    if (fd_ < 0) return !temp_.empty() || Fail(error, "writing", EBADF);
    if (io_.Fsync(fd_) != 0) return Fail(error, "writing", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail(error, "writing", errno);
    return true;
}

bool AtomicFileWriter::CommitNew(ErrorRecord& error, const std::string& path) {
    const std::string target = path.empty() ? path_ : path;
    if (!Seal(error)) return false;
    // A hard link takes a name only when it is free; where the file system has none (FAT), an
    // exclusively created placeholder is replaced instead.
    if (::link(temp_.c_str(), target.c_str()) == 0) {
        ::unlink(temp_.c_str());
    } else if (errno == EEXIST) {
        // Neither Fail nor Abandon runs here: the sealed file stays under its temporary name so
        // CommitNew can be retried with another path.
        error.Set(EEXIST, FormatSystemError("creating " + target, EEXIST));
        return false;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
        // O_EXCL claims the name only if it is free, as the link did; the rename then replaces
        // this empty placeholder.
        const int placeholder = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (placeholder < 0) {
            const int code = errno;
            if (code == EEXIST) {
                error.Set(EEXIST, FormatSystemError("creating " + target, EEXIST));
                return false;
            }
            // path_ is set so that Fail's message names the file that could not be created.
            path_ = target;
            return Fail(error, "creating", code);
        }
        ::close(placeholder);
        // If the rename fails the placeholder is removed to free the name, and Fail removes the
        // temporary file.
        if (io_.Rename(temp_.c_str(), target.c_str()) != 0) {
            const int code = errno;
            ::unlink(target.c_str());
            path_ = target;
            return Fail(error, "creating", code);
        }
    } else {
        const int code = errno;
        path_ = target;
        return Fail(error, "creating", code);
    }
    // The data now lives only under the target's name, so the temporary name is forgotten.
    temp_.clear();
    path_ = target;
    (void)SyncFolder(FolderOf(target));
    return true;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
    AtomicFileWriter writer;
    ErrorRecord error;
    // The chain stops at the first failing step, whose errno is left in error.code.
    if (writer.Open(path, error, mode) && writer.Write(bytes, error) && writer.Commit(error)) return 0;
    return error.code;
}

}  // namespace platform
