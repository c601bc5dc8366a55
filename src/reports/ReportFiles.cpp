#include "reports/ReportFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "reports/ReportTypes.h"

namespace reports {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the bytes into a just-created descriptor; a failed write removes the file again.
bool FillNew(int fd, const std::string& path, std::string_view bytes) {
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        errno = saved;
    }
    return ok;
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return FillNew(fd, path, bytes);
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
    int folderError = 0;
    for (int n = -1; n < 100000; ++n) {
        const std::string candidate = n < 0 ? stem + ".docx" : stem + "-" + std::to_string(n) + ".docx";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            folderError = errno;
            break;
        }
        if (!FillNew(fd, candidate, bytes)) {
            folderError = errno;
            break;
        }
        path = candidate;
        return true;
    }
    // The report folder cannot take it: a unique name in the fallback folder.
    std::string pattern = fallbackFolder + "/" + std::string(title) + "XXXXXX.docx";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemps(buf.data(), 5);
    if (fd < 0 || !FillNew(fd, buf.data(), bytes)) {
        error = "cannot create the report in '" + folder +
                "': " + std::strerror(folderError ? folderError : errno);
        return false;
    }
    path = buf.data();
    ::chmod(path.c_str(), 0644);
    return true;
}

}  // namespace reports
