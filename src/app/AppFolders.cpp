/*
 * The program's files can live in an explicit home folder, a portable folder beside the program, a
 * system-wide install with per-user configuration, or the user's data folder; SettleFolders tries
 * them in that order. From the chosen base it derives the configuration file and the data and
 * report folders. Shipped defaults are copied only where no file exists yet. Failures are shown
 * through the UI host but never stop the settling, and a layout is always returned. The helpers
 * use error_code overloads, so file system errors give false, not exceptions.
 */
#include "app/AppFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/Config.h"
#include "platform/Folders.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace {

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Creates each missing folder of path in turn; on failure returns false with the failing folder.
bool CreateFoldersOneByOne(const std::string& path, std::string& failed, int& code) {
    // Each prefix is built in turn, so "/a/b" tries "/a" and then "/a/b". The root and the empty
    // element of a trailing slash are skipped. EEXIST counts as success, since the folder may
    // appear between the check and mkdir.
    fs::path sofar;
    for (const fs::path& part : fs::path(path)) {
        sofar /= part;
        if (part.empty() || sofar == sofar.root_path()) continue;
        if (IsDirectory(sofar.string())) continue;
        if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
            failed = sofar.string();
            code = errno;
            return false;
        }
    }
    return true;
}

// errno is kept across fclose, so the caller's message reports the read failure itself.
bool ReadAll(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = !std::ferror(f);
    const int e = errno;
    std::fclose(f);
    errno = e;
    return ok;
}

// The all-users configuration replaces the user's copy when that is missing or older.
void RefreshUserConfig(const std::string& systemFile, const std::string& userFile, platform::IUiHost& ui) {
    // A missing all-users file means there is nothing to copy. The user's copy stays when it
    // exists and is at least as new.
    std::error_code ec;
    const auto sysTime = fs::last_write_time(systemFile, ec);
    if (ec) return;  // nothing to copy
    std::error_code uec;
    const auto userTime = fs::last_write_time(userFile, uec);
    if (!uec && userTime >= sysTime) return;
    std::string bytes;
    if (!ReadAll(systemFile, bytes) || !WritePrivateFile(userFile, bytes)) {
        ui.Show(platform::FormatSystemError("copying '" + systemFile + "' to '" + userFile + "'", errno),
                platform::MsgIcon::Error);
        return;
    }
    // The copy carries the all-users file's time, so an unchanged all-users file is not copied again.
    fs::last_write_time(userFile, sysTime, ec);
}

}  // namespace

InstallRoots InstallRoots::FromEnvironment() {
    InstallRoots r;
    r.programFolder = platform::ExecutableFolder();
    r.systemDataFolder = platform::SystemDataFolder();
    r.userDataHome = platform::UserDataHome();
    r.userConfigHome = platform::UserConfigHome();
    r.homeOverride = platform::HelmscopeHomeOverride();
    r.shippedData = ShippedData::FindFolder(r.programFolder);
    return r;
}

const std::vector<DefaultFile>& DefaultFiles() {
    static const std::vector<DefaultFile> files = {
        {"Helmscope.config", false},
        {"Wellbore.txt", false},
        {"Comments.txt", false},
        {"DefaultWITS0.csv", false},
        {"AcidizingCustomerReportTemplate.docx", true},
        {"CementingCustomerReportTemplate.docx", true},
        {"CoiledTubingCustomerReportTemplate.docx", true},
        {"PumpingCustomerReportTemplate.docx", true},
        {"SlicklineCustomerReportTemplate.docx", true},
    };
    return files;
}

// Only the first placeholder is replaced. Backslashes after it become slashes, while text before
// it is kept as it is.
std::string ExpandMyDocs(std::string_view text, const std::string& base) {
    const auto at = text.find(kPlaceholder);
    if (at == std::string_view::npos) return std::string(text);
    std::string rest(text.substr(at + std::string_view(kPlaceholder).size()));
    for (char& c : rest)
        if (c == '\\') c = '/';
    return std::string(text.substr(0, at)) + base + rest;
}

bool IsUsableFolderText(std::string_view text) {
    return UnusableFolderReason(text).empty();
}

// Empty text and text starting with the placeholder pass, since ExpandMyDocs rewrites them. The
// tests run in order, so "C:/data" is reported as a drive, not as a relative path.
std::string UnusableFolderReason(std::string_view text) {
    if (text.empty() || text.starts_with(kPlaceholder)) return {};
    const bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    if (text.size() >= 2 && letter && text[1] == ':') return "it names a Windows drive";
    if (text.find('\\') != std::string_view::npos) return "it holds Windows path separators";
    if (text[0] != '/') return "it is a relative path";
    return {};
}

// A file already present, or a name the shipped data cannot provide, counts as success. Other
// files are created with O_EXCL, so one made meanwhile is never overwritten.
bool WriteDefaultFileIfMissing(const ShippedData& shipped, const std::string& name, const std::string& path) {
    if (Exists(path)) return true;
    const auto data = shipped.Read(name);
    if (!data) return true;
    if (name == Config::kFileName) return WritePrivateFile(path, *data);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST;
    std::size_t done = 0;
    int err = 0;
    // After a partial write the loop continues from where it stopped, and EINTR retries the write.
    while (!err && done < data->size()) {
        const ssize_t n = ::write(fd, data->data() + done, data->size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !err) err = errno;
    // A half-written file is removed so the next start tries again, and errno is restored for the
    // caller's message.
    if (err) {
        ::unlink(path.c_str());
        errno = err;
        return false;
    }
    return true;
}

bool CreateEmptyFileIfMissing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

FolderLayout SettleFolders(const InstallRoots& roots, platform::IUiHost& ui) {
    FolderLayout f;
    const std::string portable = roots.programFolder + "/" + kPortableFolderName;
    if (!roots.homeOverride.empty()) {
        f.base = f.config = Absolute(roots.homeOverride);
    } else if (IsDirectory(portable)) {
        f.base = f.config = Absolute(portable);
        f.portable = true;
        // In the portable layout each missing file gets its own message, and the remaining files
        // are still tried.
        const ShippedData shipped{roots.shippedData};
        std::vector<std::string> names;
        for (const DefaultFile& d : DefaultFiles()) names.push_back(d.name);
        names.push_back("overlayFile.txt");
        for (const std::string& name : names) {
            const std::string path = f.base + "/" + name;
            const bool ok = name == "overlayFile.txt" ? CreateEmptyFileIfMissing(path)
                                                      : WriteDefaultFileIfMissing(shipped, name, path);
            if (ok) continue;
            char buf[2048];
            std::snprintf(
                buf, sizeof buf,
                "Portable installation directory '%s' found but '%s' file was missing. There was an "
                "error copying the default file. Error: %s.",
                f.base.c_str(), name.c_str(), platform::SystemErrorText(errno).c_str());
            ui.Show(buf, platform::MsgIcon::Error, "Portable Installation");
        }
    } else if (Exists(roots.programFolder + "/" + kSystemWideMarker)) {
        f.systemWide = true;
        // Shared files go under the system data folder, or under the program folder when that
        // folder is unknown.
        f.base = (roots.systemDataFolder.empty() ? roots.programFolder : roots.systemDataFolder) + "/" +
                 kAppFolderName;
        if (roots.userConfigHome.empty()) {
            ui.Show("Could not get the user configuration settings folder. Error: " +
                        platform::SystemErrorText(ENOENT),
                    platform::MsgIcon::Error);
            f.config = f.base;
        } else {
            f.config = roots.userConfigHome + "/" + kAppFolderName;
            std::string failed;
            int code = 0;
            // Making folders one at a time lets the message name the exact one that failed. The
            // user's configuration is refreshed only once all of them exist.
            if (!CreateFoldersOneByOne(f.config, failed, code))
                ui.Show(platform::FormatSystemError("creating the folder '" + failed + "'", code),
                        platform::MsgIcon::Error);
            else
                RefreshUserConfig(f.base + "/" + Config::kFileName, f.config + "/" + Config::kFileName, ui);
        }
    } else {
        f.base = f.config =
            (roots.userDataHome.empty() ? roots.programFolder : roots.userDataHome) + "/" + kAppFolderName;
    }
    f.configFile = f.config + "/" + Config::kFileName;
    // With base "/home/u/Helmscope" this gives "/home/u/Helmscope/Data".
    f.data = ExpandMyDocs("%MY_DOCS%\\Data", f.base);
    f.reports = ExpandMyDocs("%MY_DOCS%\\Reports", f.base);

    // This check covers every layout, such as an override folder not yet created. A failure is
    // reported, and the layout is still returned.
    if (!IsDirectory(f.config)) {
        std::error_code ec;
        fs::create_directories(f.config, ec);
        if (ec || !IsDirectory(f.config)) {
            char buf[2048];
            const std::string sys = ec ? ec.message() : std::string();
            if (!sys.empty())
                std::snprintf(
                    buf, sizeof buf,
                    "Configuration folder '%s' was not found and trying to create it, resulted in the "
                    "error '%s'",
                    f.config.c_str(), sys.c_str());
            else
                std::snprintf(
                    buf, sizeof buf,
                    "Configuration folder '%s' was not found and it could not be created due to some "
                    "unknown error",
                    f.config.c_str());
            ui.Show(buf, platform::MsgIcon::Error, "Config File");
        }
    }
    return f;
}
