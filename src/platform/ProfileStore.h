#pragma once
// The program's profile: small settings (window placement, port choices) kept in an INI-style file
// in the configuration folder, by section and entry. Every write saves the file at once through
// AtomicFileWriter, so a crash or a full disk leaves the previous profile whole and no temporary
// file behind. Thread-safe.
//
// File format: "[Section]" lines, then "entry=value" lines. Values are text with "\\", "\n" and
// "\r" escaped; integers in decimal; raw bytes as lower-case hexadecimal.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class ProfileStore {
public:
    static constexpr std::uintmax_t kMaxProfileBytes = 1 << 20;
    explicit ProfileStore(std::string path);

    const std::string& Path() const { return path_; }
    // Reads the file again (a missing file is an empty profile). False on a read error.
    bool Reload();

    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& fallback = {}) const;
    int GetInt(const std::string& section, const std::string& entry, int fallback) const;
    std::optional<std::vector<std::uint8_t>> GetBinary(const std::string& section,
                                                       const std::string& entry) const;

    bool WriteString(const std::string& section, const std::string& entry, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& entry, int value);
    bool WriteBinary(const std::string& section, const std::string& entry,
                     const std::vector<std::uint8_t>& value);
    bool Remove(const std::string& section, const std::string& entry);

    // Text of the last failed save or read, empty when none failed.
    std::string LastError() const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;  // raw (escaped) values
    };
    const std::string* FindRaw(const std::string& section, const std::string& entry) const;
    bool Put(const std::string& section, const std::string& entry, const std::string& raw);
    bool SaveLocked();

    std::string path_;
    mutable std::mutex m_;
    std::vector<Section> sections_;
    std::string lastError_;
};

}  // namespace platform
