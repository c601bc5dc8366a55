/*
 * Pure parsers for the three FTP listing formats, built on shared helpers. ForEachLine splits the
 * text into non-empty lines; Words and After cut a line into blank-separated words and the rest.
 * The Unix and DOS line matchers recognise long-listing lines, and Listed drops empty names, "."
 * and "..". Sizes come from SizeOf, which gives -1 for anything not purely digits.
 */
#include "utility/FtpListing.h"

#include <array>

namespace utility {

namespace {

template <typename F>
void ForEachLine(std::string_view listing, F f) {
    std::size_t start = 0;
    // CR LF counts as one line end; a lone CR or LF each end a line. So "a\r\nb" gives "a" and
    // "b", while "a\n\nb" gives an empty line that is skipped.
    while (start < listing.size()) {
        std::size_t end = listing.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = listing.size();
        const std::string_view line = listing.substr(start, end - start);
        start = end + 1;
        if (end + 1 < listing.size() && listing[end] == '\r' && listing[end + 1] == '\n') ++start;
        if (!line.empty()) f(line);
    }
}

bool Listed(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    // ASCII only: letters outside A–Z are compared unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A size of at most 18 digits (no sign, nothing else); -1 otherwise.
long long SizeOf(std::string_view text) {
    // At most 18 digits keeps the value below 10^18, under the long long limit of about
    // 9.22×10^18, so the loop cannot overflow.
    if (text.empty() || text.size() > 18) return -1;
    long long v = 0;
    for (char c : text) {
        if (!IsDigit(c)) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The line's blank-separated words with where each starts.
struct Word {
    std::string_view text;
    std::size_t at;
};
// At most `most` words are taken. Anything beyond stays in the line, where After can still reach
// it, so names with blanks survive.
std::vector<Word> Words(std::string_view line, std::size_t most) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (words.size() < most) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        words.push_back({line.substr(start, i - start), start});
    }
    return words;
}

// The rest of the line after word w and the blanks that follow it.
std::string_view After(std::string_view line, const Word& w) {
    // Starts just past the word's end and skips the blanks; the rest, inner blanks included, is
    // returned unsplit.
    std::size_t i = w.at + w.text.size();
    while (i < line.size() && IsBlank(line[i])) ++i;
    return line.substr(i);
}

bool IsMonth(std::string_view w) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::string_view m : kMonths)
        if (EqualNoCase(w, m)) return true;
    return false;
}

bool AllOf(std::string_view w, std::string_view allowed) {
    // An empty word never matches. For example AllOf("12:00", ":") is true and AllOf("05", "") is
    // true.
    if (w.empty()) return false;
    for (char c : w)
        if (!IsDigit(c) && allowed.find(c) == std::string_view::npos) return false;
    return true;
}

// "-rw-r--r-- 1 owner group 1234 Jan 05 12:00 NAME": the size stands just before the month, the
// day and the time (or year) follow it, then the name with its own blanks.
bool UnixLine(std::string_view line, FtpFileEntry& out, bool& isFile) {
    const std::vector<Word> w = Words(line, 9);
    // The first word is a permission field of at least ten characters whose first character gives
    // the kind.
    if (w.size() < 5 || w[0].text.size() < 10) return false;
    const char kind = w[0].text[0];
    if (kind != '-' && kind != 'd' && kind != 'l' && kind != 'c' && kind != 'b' && kind != 'p' && kind != 's')
        return false;
    // The month is sought from word 2 onward, so a line without the group still matches. For
    // example "-rw-r--r-- 1 owner 1234 Jan 05 12:00 a b.txt" matches at m = 4: the size is word 3
    // (1234), and the name is "a b.txt".
    for (std::size_t m = 2; m + 2 < w.size(); ++m) {
        // The day must be one or two digits, and the next word digits with optional colons, either
        // a time "12:00" or a year "2024".
        if (!IsMonth(w[m].text) || !AllOf(w[m + 1].text, "") || w[m + 1].text.size() > 2 ||
            !AllOf(w[m + 2].text, ":"))
            continue;
        const std::string_view name = After(line, w[m + 2]);
        if (name.empty()) return false;
        // Only '-' is a regular file; links, folders and devices still parse but report isFile
        // false, which drops them.
        isFile = kind == '-';
        // The word before the month may not be numeric; then the size is -1, but the line is still
        // accepted.
        out = {std::string(name), SizeOf(w[m - 1].text)};
        return true;
    }
    return false;
}

// "01-05-24  03:04PM  1234 NAME" or "01-05-24  03:04 PM  <DIR>  NAME".
bool DosLine(std::string_view line, FtpFileEntry& out, bool& isFile) {
    const std::vector<Word> w = Words(line, 4);
    // The date must be digits with at least one '-' or '/', for example "01-05-24".
    if (w.size() < 3 || !AllOf(w[0].text, "-/") || w[0].text.find_first_of("-/") == std::string_view::npos)
        return false;
    std::string_view time = w[1].text;
    // A suffix like "03:04PM" is stripped to "03:04"; a bare "PM" (length 2) is not treated as a
    // suffix.
    const bool halfDay = time.size() > 2 && (EqualNoCase(time.substr(time.size() - 2), "AM") ||
                                             EqualNoCase(time.substr(time.size() - 2), "PM"));
    if (halfDay) time.remove_suffix(2);
    if (!AllOf(time, ":") || time.find(':') == std::string_view::npos) return false;
    std::size_t k = 2;
    // A separate AM/PM word moves the size column from word 2 to word 3. For example "01-05-24
    // 03:04 PM  <DIR>  NAME" gives k = 3.
    if (!halfDay && w.size() > 3 && (EqualNoCase(w[2].text, "AM") || EqualNoCase(w[2].text, "PM"))) k = 3;
    if (k >= w.size()) return false;
    const std::string_view name = After(line, w[k]);
    if (name.empty()) return false;
    // A folder line is accepted with size -1 but isFile false.
    if (EqualNoCase(w[k].text, "<DIR>")) {
        isFile = false;
        out = {std::string(name), -1};
        return true;
    }
    const long long size = SizeOf(w[k].text);
    // A size column that is neither <DIR> nor digits rejects the line.
    if (size < 0) return false;
    isFile = true;
    out = {std::string(name), size};
    return true;
}

}  // namespace

std::vector<std::string> ParseNameListing(std::string_view listing) {
    std::vector<std::string> names;
    ForEachLine(listing, [&](std::string_view name) {
        // Some servers list names with the folder in front.
        if (name.front() == '/') name.remove_prefix(1);
        if (Listed(name)) names.emplace_back(name);
    });
    return names;
}

std::vector<FtpFileEntry> ParseMachineListing(std::string_view listing) {
    std::vector<FtpFileEntry> files;
    ForEachLine(listing, [&](std::string_view line) {
        // Facts end at the first space; everything after it is the name, blanks included.
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return;
        const std::string_view name = line.substr(blank + 1);
        if (!Listed(name)) return;
        bool file = true;
        long long size = -1;
        std::string_view facts = line.substr(0, blank);
        while (!facts.empty()) {
            const std::size_t semi = facts.find(';');
            const std::string_view fact = facts.substr(0, semi);
            // The last fact may lack a trailing ';'; the loop then ends after it.
            facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
            const std::size_t eq = fact.find('=');
            // A fact without '=' is ignored.
            if (eq == std::string_view::npos) continue;
            const std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
            // A missing type fact leaves the entry as a file; when type appears twice, the later
            // one decides.
            if (EqualNoCase(key, "type")) file = EqualNoCase(value, "file");
            // An unparseable size gives -1.
            if (EqualNoCase(key, "size")) size = SizeOf(value);
        }
        if (file) files.push_back({std::string(name), size});
    });
    return files;
}

std::vector<FtpFileEntry> ParseLongListing(std::string_view listing) {
    std::vector<FtpFileEntry> files;
    ForEachLine(listing, [&](std::string_view line) {
        FtpFileEntry e;
        bool isFile = false;
        // The Unix form is tried first, and the DOS form only when it fails; only lines seen as
        // regular files with a listed name are kept.
        if ((UnixLine(line, e, isFile) || DosLine(line, e, isFile)) && isFile && Listed(e.name))
            files.push_back(std::move(e));
    });
    return files;
}

}  // namespace utility
