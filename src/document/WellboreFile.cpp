/*
 * Reads and writes the wellbore file in two independent ways that share component lookup and file
 * opening. For the document's plot, ReadWellboreFile feeds the file in 1024-byte blocks to
 * CWellboreReader, a byte-driven state machine whose state survives between Feed calls, then calls
 * Finish and moves out the per-component depth lists with the skip count and first problem. For
 * the completion-diagram page, ReadWellboreLines reads the whole file (up to 16 MiB),
 * ParseWellboreLines groups its lines by component index, and FormatWellboreLines and
 * SaveWellboreLines write them back with CR LF through an atomic replace. Both readers open
 * through OpenRegularFile, so anything but a regular file is refused.
 */
#include "document/WellboreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/AtomicFile.h"
#include "platform/Numbers.h"

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A token shown in a message: cut short and with control bytes made visible.
std::string Quoted(std::string_view token) {
    std::string out = "\"";
    std::size_t n = 0;
    for (char c : token) {
        // Counts before appending, so at most 40 characters are shown and a 41st turns into "..."
        // and ends the loop.
        if (++n > 40) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        // Control bytes below 0x20 and DEL become '?', so a bad token still prints as one readable
        // message line.
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return out + "\"";
}

// Reads a whole descriptor; false with errno set on a read error.
bool ReadAll(int fd, std::string& out, std::size_t limit) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Checked before appending: exactly limit bytes are accepted, one byte more fails with
        // EFBIG, leaving only the earlier chunks in out.
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            errno = EFBIG;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Opens a regular file for reading. Non-blocking, so that a FIFO or device standing at the path is
// refused instead of hanging the caller (the GUI thread); -1 with errno set.
int OpenRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    // Zero-initialised so that, when fstat itself fails, S_ISDIR reads a mode of 0 and the error
    // reported is EINVAL.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

// Linear search with exact, case-sensitive comparison; ParseWellboreLines and CWellboreReader both
// map -1 to component 0.
int WellboreComponentIndex(std::string_view name) {
    for (int i = 0; i < kWellboreComponentCount; ++i)
        if (kWellboreNames[static_cast<std::size_t>(i)] == name) return i;
    return -1;
}

// ---- CWellboreReader ----

void CWellboreReader::Problem(const std::string& text) {
    // Every problem is counted, but only the first text is kept; the message cites one example.
    ++skipped_;
    if (firstProblem_.empty()) firstProblem_ = text;
}

void CWellboreReader::EndToken() {
    state_ = State::kBetween;
    // Feed dropped the characters past the limit, so token_ holds only a cut prefix and is not
    // parsed.
    if (tokenTooLong_) {
        Problem("line " + std::to_string(tokenLine_) + ": an entry of more than " +
                std::to_string(kMaxTokenChars) + " characters is not a depth");
    } else {
        std::size_t used = 0;
        const double v = platform::LeadingDouble(token_, &used);
        auto& list = depths_[static_cast<std::size_t>(current_)];
        // The parse must cover the whole token: if LeadingDouble reads only "12.5" of "12.5m",
        // used is 4 of 5 and the token is refused; empty and non-finite values are refused too.
        if (used != token_.size() || used == 0 || !std::isfinite(v)) {
            Problem("line " + std::to_string(tokenLine_) + ": " + Quoted(token_) + " is not a depth");
        } else if (list.size() >= kMaxDepths) {
            ++skipped_;
            if (!fullReported_[static_cast<std::size_t>(current_)]) {
                fullReported_[static_cast<std::size_t>(current_)] = true;
                if (firstProblem_.empty())
                    firstProblem_ = "line " + std::to_string(tokenLine_) + ": more than " +
                                    std::to_string(kMaxDepths) + " depths for \"" +
                                    std::string(kWellboreNames[static_cast<std::size_t>(current_)]) +
                                    "\"; the rest are skipped";
            }
        } else {
            list.push_back(v);
        }
    }
    // Cleared on every path so the next token starts empty and untruncated.
    token_.clear();
    tokenTooLong_ = false;
}

void CWellboreReader::EndSection() {
    state_ = State::kBetween;
    // section_ holds the line after '[' without its line end; the name stops at the first ']', or
    // is whole when there is none, e.g. "valve] x" gives "valve".
    const std::size_t close = section_.find(']');
    const std::string_view name = std::string_view(section_).substr(0, close);
    const int index = WellboreComponentIndex(name);
    // An unknown name sends the following depths to component 0 instead of dropping them.
    current_ = index < 0 ? 0 : index;
    section_.clear();
}

void CWellboreReader::Feed(std::string_view bytes) {
    for (const char c : bytes) {
        // state_ persists across Feed calls, so a token cut by a block boundary continues with the
        // next block.
        switch (state_) {
            case State::kBetween:
                if (IsSeparator(c)) break;
                // '#' and '[' only act at the start of an entry; inside a token they are ordinary
                // characters, so "12#x" is one token that is not a depth.
                if (c == '#') {
                    state_ = State::kComment;
                } else if (c == '[') {
                    state_ = State::kSection;
                } else {
                    state_ = State::kToken;
                    tokenLine_ = line_;
                    token_.push_back(c);
                }
                break;
            case State::kToken:
                if (IsSeparator(c)) {
                    EndToken();
                } else if (token_.size() < kMaxTokenChars) {
                    token_.push_back(c);
                } else {
                    tokenTooLong_ = true;
                }
                break;
            case State::kComment:
                if (c == '\n') state_ = State::kBetween;
                break;
            case State::kSection:
                // A CR also ends the section so it never enters the name; the LF that follows is
                // then just a separator in kBetween.
                if (c == '\n' || c == '\r') {
                    EndSection();
                } else if (section_.size() < kMaxSectionChars) {
                    section_.push_back(c);
                }
                break;
        }
        // Counted after the byte is handled, so a token ended by '\n' keeps the line it began on;
        // newlines inside comments are counted as well.
        if (c == '\n') ++line_;
    }
}

void CWellboreReader::Finish() {
    // A file without a final line end leaves a token or section open; closing it here keeps the
    // last depth or section.
    if (state_ == State::kToken) EndToken();
    if (state_ == State::kSection) EndSection();
    state_ = State::kBetween;
}

// result is written only after the whole file was read, so on an open or read failure it is left
// as it was.
bool ReadWellboreFile(const std::string& path, WellboreReadResult& result, int& error) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        error = errno;
        return false;
    }
    CWellboreReader reader;
    char block[1024];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        reader.Feed(std::string_view(block, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    reader.Finish();
    result.skipped = reader.Skipped();
    result.firstProblem = reader.FirstProblem();
    // Moves the lists out of the reader, which is not used afterwards.
    result.depths = reader.TakeDepths();
    error = 0;
    return true;
}

std::string WellboreSkippedMessage(const std::string& path, const WellboreReadResult& result) {
    if (result.skipped == 0) return {};
    return "Wellbore file '" + path + "': " + std::to_string(result.skipped) +
           (result.skipped == 1 ? " entry was" : " entries were") + " skipped (" + result.firstProblem +
           (result.skipped > 1 ? ", and others" : "") + ").";
}

// ---- lines ----

WellboreLine MakeWellboreLine(std::string_view text) {
    // Leading spaces and tabs are dropped and the text ends at its first CR or LF; isLocation
    // needs a digit first, so "-12" or ".5" is not a location.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text.remove_prefix(i);
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string_view::npos) text = text.substr(0, end);
    WellboreLine line;
    line.text = std::string(text);
    line.isLocation = !text.empty() && text[0] >= '0' && text[0] <= '9';
    return line;
}

WellboreLineMap ParseWellboreLines(std::string_view text) {
    WellboreLineMap out;
    // -1 collects the lines before any section header.
    int key = -1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // A final line without '\n' ends at text.size(); a text ending in '\n' adds no empty last
        // line because pos then equals the size.
        pos = end + 1;
        std::size_t i = 0;
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
        // Only a '[' after optional blanks makes a header; text after ']' on that line is
        // discarded and the header itself is not stored.
        if (i < raw.size() && raw[i] == '[') {
            std::string_view name = raw.substr(i + 1);
            name = name.substr(0, name.find(']'));
            // A section line read without its "]" still ends at the line end.
            if (const std::size_t cr = name.find('\r'); cr != std::string_view::npos)
                name = name.substr(0, cr);
            const int index = WellboreComponentIndex(name);
            // Unknown names and repeated sections land in the same list, so saving merges them
            // under one header.
            key = index < 0 ? 0 : index;
            continue;
        }
        // Blank and '#' lines are stored like any other, so they survive a load and save.
        out[key].push_back(MakeWellboreLine(raw));
    }
    return out;
}

std::string FormatWellboreLines(const WellboreLineMap& lines) {
    std::string out;
    auto put = [&out](const std::vector<WellboreLine>& list) {
        for (const WellboreLine& l : list) out += l.text + "\r\n";
    };
    // Lines of -1 come first without a header, then components in index order; a present but empty
    // list still writes its header, and keys outside -1 to count-1 are never written.
    if (const auto it = lines.find(-1); it != lines.end()) put(it->second);
    for (int i = 0; i < kWellboreComponentCount; ++i) {
        const auto it = lines.find(i);
        if (it == lines.end()) continue;
        out += "[" + std::string(kWellboreNames[static_cast<std::size_t>(i)]) + "]\r\n";
        put(it->second);
    }
    return out;
}

bool ReadWellboreLines(const std::string& path, WellboreLineMap& lines, int& error) {
    // The page edits a short list by hand; a file far beyond that is refused, not loaded.
    constexpr std::size_t kLimit = 16u << 20;
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        error = errno;
        return false;
    }
    std::string text;
    const bool ok = ReadAll(fd, text, kLimit);
    // errno is taken before close, which may change it.
    error = ok ? 0 : errno;
    ::close(fd);
    if (!ok) return false;
    lines = ParseWellboreLines(text);
    return true;
}

int SaveWellboreLines(const std::string& path, const WellboreLineMap& lines) {
    // Returns WriteFileAtomically's result unchanged.
    return platform::WriteFileAtomically(path, FormatWellboreLines(lines));
}

std::string WellboreSaveErrorText(const std::string& path) {
    return "Could not write to file " + path +
           ".\r\nPlease make sure that the path is correct and that the file is not ready only";
}
