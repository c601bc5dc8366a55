/*
 * Keeps the recent list only in the profile: Files reads the slots afresh on each call, and Add
 * rebuilds the whole list under the mutex and rewrites every slot.
 */
#include "app/RecentFiles.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::string RecentFileList::EntryName(int n) {
    return "File" + std::to_string(n);
}

std::vector<std::string> RecentFileList::Files() const {
    std::lock_guard lock(m_);
    std::vector<std::string> files;
    for (int n = 1; n <= kSize; ++n) {
        std::string path = profile_.GetString(kSection, EntryName(n));
        if (!path.empty()) files.push_back(std::move(path));
    }
    return files;
}

bool RecentFileList::Add(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // When the path cannot be made absolute, the path as given is normalised instead.
    const std::string entry = (ec ? fs::path(path) : absolute).lexically_normal().string();

    std::lock_guard lock(m_);
    std::vector<std::string> files{entry};
    for (int n = 1; n <= kSize; ++n) {
        std::string old = profile_.GetString(kSection, EntryName(n));
        if (old.empty() || old == entry) continue;
        if (fs::equivalent(old, entry, ec)) continue;  // the same file by another name
        files.push_back(std::move(old));
    }
    // The new entry plus four older ones makes five; the fifth, the oldest, drops out.
    files.resize(std::min<std::size_t>(files.size(), kSize));
    bool ok = true;
    for (int n = 1; n <= kSize; ++n) {
        const auto at = static_cast<std::size_t>(n - 1);
        // Slots beyond the list are removed; writing ok last makes every slot be attempted even
        // after a failure.
        ok = (at < files.size() ? profile_.WriteString(kSection, EntryName(n), files[at])
                                : profile_.Remove(kSection, EntryName(n))) &&
             ok;
    }
    return ok;
}
