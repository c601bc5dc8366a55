#include "app/ShippedData.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ShippedPaths.h"
#include "resources/Resources.h"

namespace fs = std::filesystem;

namespace {

bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Whether path lies inside folder (both as written: absolute and normalised).
bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

bool ReadWhole(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::string ShippedData::FindFolder(const std::string& programFolder) {
    if (programFolder.empty()) return {};
    const fs::path program = fs::path(programFolder).lexically_normal();
    const fs::path installed = (program / kShippedFromBinary).lexically_normal();
    if (IsDirectory(installed)) return installed.string();
    // A program of the build tree (the programs, the tests, the benchmarks) takes what the build
    // staged; an installed program never looks there, even on the machine that built it.
    const fs::path buildTree(kShippedBuildTree);
    const fs::path staged(kShippedStaged);
    if (Inside(program, buildTree) && IsDirectory(staged)) return staged.string();
    return {};
}

std::string ShippedData::RelativePath(std::string_view name) {
    const std::string n(name);
    if (n.ends_with(".docx")) return "templates/" + n;
    if (n.ends_with(".rdb") || n == "cttypes.dat" || n == "coiltub.dat") return "fatigue/" + n;
    if (n == "USER-GUIDE.md") return "guide/" + n;
    return n;
}

std::string ShippedData::Path(std::string_view name) const {
    if (folder.empty() || name.empty()) return {};
    const std::string p = folder + "/" + RelativePath(name);
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p : std::string();
}

std::optional<std::string> ShippedData::Read(std::string_view name) const {
    // A shipped copy that cannot be read gives way to the built-in one: the user still gets the
    // default file.
    if (const std::string p = Path(name); !p.empty())
        if (std::string bytes; ReadWhole(p, bytes)) return bytes;
    if (const auto builtIn = resources::Find(name)) return std::string(*builtIn);
    return std::nullopt;
}
