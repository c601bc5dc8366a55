#include "reports/ReportFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/AtomicFile.h"
#include "reports/ReportTypes.h"

namespace reports {

namespace {

// A writer holding the bytes in a temporary file beside path; false with errno set.
bool Prepare(platform::AtomicFileWriter& writer, const std::string& path, std::string_view bytes) {
    platform::ErrorRecord error;
    if (writer.Open(path, error) && writer.Write(bytes, error)) return true;
    errno = error.code;
    return false;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool CreateNewFile(const std::string& path, std::string_view bytes) {
    platform::AtomicFileWriter writer;
    platform::ErrorRecord error;
    if (Prepare(writer, path, bytes) && writer.CommitNew(error)) return true;
    if (error.failed) errno = error.code;
    return false;
}

std::string EnsureTemplate(const std::string& reportFolder, int jobType, const ShippedData& shipped) {
    const std::string name(TemplateFileName(jobType));
    const std::string path = reportFolder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return path;
    const auto builtIn = shipped.Read(name);
    if (!builtIn) return {};
    ::mkdir(reportFolder.c_str(), 0755);
    // Exclusive creation: a template another program put there meanwhile is kept.
    if (!CreateNewFile(path, *builtIn) && errno != EEXIST) return {};
    return path;
}

bool CreateReportCopy(const std::string& templatePath, const std::string& folder,
                      const std::string& fallbackFolder, std::string_view title, std::int64_t day,
                      std::string& path, std::string& error) {
    std::string bytes;
    if (!ReadFileBytes(templatePath, bytes)) {
        error = "cannot read '" + templatePath + "': " + std::strerror(errno);
        return false;
    }
    const std::time_t t = static_cast<std::time_t>(day);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%m%d%Y", &tm);
    const std::string stem = folder + "/" + std::string(title) + "-" + date;
    // The whole copy is written first and then takes the first free name: no report is ever seen
    // half-written under its name, and an existing file is never replaced, even by a report made
    // at the same moment.
    platform::AtomicFileWriter writer;
    int folderError = 0;
    if (Prepare(writer, stem + ".docx", bytes)) {
        platform::ErrorRecord failure;
        for (int n = -1; n < 100000; ++n) {
            const std::string candidate = n < 0 ? stem + ".docx" : stem + "-" + std::to_string(n) + ".docx";
            failure = {};
            if (writer.CommitNew(failure, candidate)) {
                path = candidate;
                return true;
            }
            if (failure.code != EEXIST) break;
        }
        folderError = failure.code;
    } else {
        folderError = errno;
    }
    // The report folder cannot take it: a unique name in the fallback folder, claimed with an
    // empty file that the copy then replaces.
    std::string pattern = fallbackFolder + "/" + std::string(title) + "XXXXXX.docx";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemps(buf.data(), 5);
    int code = errno;
    if (fd >= 0) {
        ::close(fd);
        platform::AtomicFileWriter fallback;
        platform::ErrorRecord failure;
        if (Prepare(fallback, buf.data(), bytes) && fallback.Commit(failure)) {
            path = buf.data();
            return true;
        }
        code = failure.failed ? failure.code : errno;
        ::unlink(buf.data());
    }
    error =
        "cannot create the report in '" + folder + "': " + std::strerror(folderError ? folderError : code);
    return false;
}

}  // namespace reports
