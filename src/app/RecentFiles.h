#pragma once
// File menu's recent-file list: the last four job files saved or opened, the latest first, kept in
// the profile (section "Recent File List", entries "File1" to "File4") so that the list survives
// the program. Thread-safe: a job file saved when a new job day starts is added from the driver's
// dispatch thread.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProfileStore.h"

class RecentFileList {
public:
    static constexpr int kSize = 4;
    static constexpr const char* kSection = "Recent File List";

    explicit RecentFileList(platform::ProfileStore& profile) : profile_(profile) {}

    // The entries, the latest first; empty entries of the profile are skipped.
    std::vector<std::string> Files() const;
    // Puts path (made absolute) at the top; an entry of the same file moves up instead of being
    // repeated, and the oldest beyond four drops out. False when the profile could not be saved.
    bool Add(const std::string& path);

    // "FileN" for the 1-based place n.
    static std::string EntryName(int n);

private:
    platform::ProfileStore& profile_;
    mutable std::mutex m_;
};
