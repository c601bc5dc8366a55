/*
 * The download is written through an atomic writer while Bytes counts what was written. Commit
 * moves the result over the target, and KeepPartial renames an unfinished one to PATH.partial.
 * Open must come first and resets the count, so one object can serve several downloads one after
 * another.
 */
#include "utility/DownloadFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/SystemError.h"

namespace utility {

bool DownloadFile::Open(const std::string& path, platform::ErrorRecord& error) {
    path_ = path;
    bytes_ = 0;
    // A download replaces a file, never a device, a folder or a pipe that bears its name.
    struct stat st {};
    // When stat fails (usually because no file exists yet) the download goes ahead; only an
    // existing non-regular entry is refused.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error.Set(EEXIST, "something other than a file has that name");
        return false;
    }
    if (writer_.Open(path, error)) return true;
    // The writer's error text is replaced by the system's text for the same code, so the message
    // holds the reason alone.
    error.Set(error.code, platform::SystemErrorText(error.code));
    return false;
}

bool DownloadFile::Write(const char* data, std::size_t size, platform::ErrorRecord& error) {
    if (!writer_.Write(std::string_view(data, size), error)) return false;
    bytes_ += static_cast<long long>(size);
    return true;
}

bool DownloadFile::Commit(platform::ErrorRecord& error) {
    return writer_.Commit(error);
}

std::string DownloadFile::KeepPartial() {
    std::string kept;
    // With nothing written, or no open writer, nothing is kept and the result is "".
    if (writer_.IsOpen() && bytes_ > 0) {
        const std::string partial = PartialPath(path_);
        // If the rename fails the temporary file is not kept, and "" is returned.
        if (std::rename(writer_.TempPath().c_str(), partial.c_str()) == 0) kept = partial;
    }
    writer_.Abandon();
    return kept;
}

std::string PartialNote(const std::string& partialPath) {
    // The leading blank line separates this note from the failure text it is appended to.
    return partialPath.empty()
               ? std::string()
               : "\r\n\r\nWhat arrived is kept as " + partialPath + "; the file itself is unchanged.";
}

}  // namespace utility
