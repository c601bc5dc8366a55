#pragma once
// A file downloaded from the logger into a local folder. The bytes go to a temporary file beside
// the target, which replaces the target only once the whole file has arrived
// (platform::AtomicFileWriter): an earlier copy survives a transfer that breaks off, a full disk
// or a killed program. What arrived of a failed download may be kept beside the target as
// NAME.partial, never under the file's own name, where it would pass for the whole file.
#include <cstddef>
#include <string>

#include "platform/AtomicFile.h"

namespace utility {

class DownloadFile {
public:
    explicit DownloadFile(platform::FileIo& io = platform::SystemFileIo()) : writer_(io) {}

    // The temporary file for path. False with error's text the reason alone (the system's, or
    // that something other than a file bears the name: a download never replaces a device, a
    // folder or a pipe).
    bool Open(const std::string& path, platform::ErrorRecord& error);
    bool Write(const char* data, std::size_t size, platform::ErrorRecord& error);
    // The download is whole: it replaces the target.
    bool Commit(platform::ErrorRecord& error);
    // The download failed: what arrived becomes PATH.partial (replacing an older one) and that
    // path is returned; "" when nothing arrived or it could not be kept. The target is untouched.
    std::string KeepPartial();
    long long Bytes() const { return bytes_; }
    static std::string PartialPath(const std::string& path) { return path + ".partial"; }

private:
    platform::AtomicFileWriter writer_;
    std::string path_;
    long long bytes_ = 0;
};

// The sentence a failure message ends with when a partial download was kept ("" for none).
std::string PartialNote(const std::string& partialPath);

}  // namespace utility
