/*
 * The profile is held in memory as ordered sections of entry and raw-value pairs. Reload fills
 * them, and SaveLocked rewrites the whole file after every Put or Remove. Values are kept raw
 * (escaped text, decimal or hex) and decoded only by the getters, so the writers and readers here
 * must stay inverses of each other. Each public member takes m_, and FindRaw and SaveLocked run
 * under the lock their caller holds.
 */
#include "platform/ProfileStore.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

// Only backslash, LF and CR are escaped, which keeps each value on one line; because a value is
// everything after the first '=', an '=' inside it needs no escape.
std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash followed by n or r gives LF or CR, and followed by any other character gives
        // that character, so two backslashes give one; a lone backslash at the very end is kept as
        // it is.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Strips spaces, tabs and CRs at both ends; a string made only of blanks gives an empty one.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

ProfileStore::ProfileStore(std::string path) : path_(std::move(path)) {
    Reload();
}

bool ProfileStore::Reload() {
    std::lock_guard lock(m_);
    // The sections are cleared before any check, so every return, including the failures, leaves
    // only what this read produced.
    sections_.clear();
    // Non-throwing look-ups: a home folder that cannot be searched must not end the program, and a
    // FIFO or device at the path must neither hang nor fill memory.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path_, ec);
    // This is checked before ec, so a missing file counts as an empty profile and not as a read
    // error.
    if (st.type() == std::filesystem::file_type::not_found) return true;
    if (ec) {
        lastError_ = FormatSystemError("reading the profile " + path_, ec.value());
        return false;
    }
    // Anything but a regular file is refused before opening, as is a file above kMaxProfileBytes
    // (1 MiB) or one whose size cannot be read.
    if (st.type() != std::filesystem::file_type::regular ||
        std::filesystem::file_size(path_, ec) > kMaxProfileBytes || ec) {
        lastError_ = "Error occurred while reading the profile " + path_ +
                     ". Error details: it is not a regular file of at most 1 MB";
        return false;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        lastError_ = FormatSystemError("reading the profile " + path_, errno);
        return false;
    }
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        // Values keep their CRs escaped, so every CR at a line's end is a line-end artifact; dropping
        // only one would lose one more on each save.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        // A trimmed line in brackets starts a new section even when its name repeats an earlier
        // one; FindRaw then reads from the first such section that holds the entry.
        if (t.front() == '[' && t.back() == ']') {
            sections_.push_back({t.substr(1, t.size() - 2), {}});
            current = &sections_.back();
            continue;
        }
        // The key is trimmed, but the value is the untrimmed rest of the original line after the
        // first '=', so blanks at the start or end of a value survive a reload.
        const auto eq = line.find('=');
        // Lines without '=' and entries that come before any section header are dropped.
        if (eq == std::string::npos || !current) continue;
        current->entries.emplace_back(Trim(line.substr(0, eq)), line.substr(eq + 1));
    }
    return true;
}

// The returned pointer points into sections_ and stays valid only while the caller holds m_ and
// sections_ is not changed.
const std::string* ProfileStore::FindRaw(const std::string& section, const std::string& entry) const {
    for (const Section& s : sections_) {
        if (s.name != section) continue;
        for (const auto& [k, v] : s.entries)
            if (k == entry) return &v;
    }
    return nullptr;
}

std::string ProfileStore::GetString(const std::string& section, const std::string& entry,
                                    const std::string& fallback) const {
    std::lock_guard lock(m_);
    const std::string* raw = FindRaw(section, entry);
    return raw ? Unescape(*raw) : fallback;
}

int ProfileStore::GetInt(const std::string& section, const std::string& entry, int fallback) const {
    std::lock_guard lock(m_);
    const std::string* raw = FindRaw(section, entry);
    if (!raw) return fallback;
    const std::string t = Trim(*raw);
    int value = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole trimmed text must be a decimal int: "12 " reads 12, but "12x", "+5", an empty
    // value or a number outside the int range gives the fallback.
    return ec == std::errc() && p == t.data() + t.size() ? value : fallback;
}

std::optional<std::vector<std::uint8_t>> ProfileStore::GetBinary(const std::string& section,
                                                                 const std::string& entry) const {
    std::lock_guard lock(m_);
    const std::string* raw = FindRaw(section, entry);
    if (!raw) return std::nullopt;
    const std::string t = Trim(*raw);
    // An odd length gives nothing. Each byte is two hex digits of either case, so "0aFF" gives
    // {0x0a, 0xff}, and an empty value gives an empty vector.
    if (t.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(t.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto [p, ec] = std::from_chars(t.data() + 2 * i, t.data() + 2 * i + 2, out[i], 16);
        if (ec != std::errc() || p != t.data() + 2 * i + 2) return std::nullopt;
    }
    return out;
}

bool ProfileStore::Put(const std::string& section, const std::string& entry, const std::string& raw) {
    std::lock_guard lock(m_);
    Section* target = nullptr;
    // The last section with this name is chosen, so when the file repeats a header, new entries go
    // into the last copy.
    for (Section& s : sections_)
        if (s.name == section) target = &s;
    if (!target) {
        sections_.push_back({section, {}});
        target = &sections_.back();
    }
    bool replaced = false;
    // Every entry with this name in the chosen section is overwritten, not only the first one.
    for (auto& [k, v] : target->entries)
        if (k == entry) {
            v = raw;
            replaced = true;
        }
    if (!replaced) target->entries.emplace_back(entry, raw);
    // The save runs while m_ is still held, so no other write can change the profile between this
    // change and its save. If the save fails, the change stays in memory and is written by the
    // next save that succeeds.
    return SaveLocked();
}

bool ProfileStore::WriteString(const std::string& section, const std::string& entry,
                               const std::string& value) {
    return Put(section, entry, Escape(value));
}

bool ProfileStore::WriteInt(const std::string& section, const std::string& entry, int value) {
    return Put(section, entry, std::to_string(value));
}

bool ProfileStore::WriteBinary(const std::string& section, const std::string& entry,
                               const std::vector<std::uint8_t>& value) {
    static const char kHex[] = "0123456789abcdef";
    std::string raw;
    raw.reserve(value.size() * 2);
    for (std::uint8_t b : value) {
        raw += kHex[b >> 4];
        raw += kHex[b & 15];
    }
    return Put(section, entry, raw);
}

bool ProfileStore::Remove(const std::string& section, const std::string& entry) {
    std::lock_guard lock(m_);
    for (Section& s : sections_)
        if (s.name == section) std::erase_if(s.entries, [&](const auto& kv) { return kv.first == entry; });
    // A missing section or entry is not an error; the file is still rewritten.
    return SaveLocked();
}

bool ProfileStore::SaveLocked() {
    std::error_code ec;
    const std::filesystem::path target(path_);
    // The result of creating the folder is not checked here; only the writer's steps below decide
    // whether the save succeeds.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string text;
    for (const Section& s : sections_) {
        text += '[' + s.name + "]\n";
        for (const auto& [k, v] : s.entries) text += k + '=' + v + '\n';
        // A blank line follows each section, and a section that Remove has emptied is still
        // written as a bare header.
        text += '\n';
    }
    // The old profile stays whole until the new one is complete (a full disk leaves it and no
    // temporary file behind).
    AtomicFileWriter writer;
    ErrorRecord error;
    // The writer's steps run in order and stop at the first failure, whose message becomes
    // lastError_.
    if (!writer.Open(path_, error) || !writer.Write(text, error) || !writer.Commit(error)) {
        lastError_ = error.message;
        return false;
    }
    return true;
}

std::string ProfileStore::LastError() const {
    std::lock_guard lock(m_);
    return lastError_;
}

}  // namespace platform
