/*
 * Keeps the predefined comments sorted by CommentLess. Load reads one comment per line, converting
 * each line from the Windows code page to UTF-8, and Set sorts the list. Filter returns the
 * comments that contain the typed text, ignoring ASCII case.
 */
#include "document/PredefinedComments.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "jobdata/JobFile.h"
#include "platform/Utf8.h"

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool CommentLess(const std::string& a, const std::string& b) {
    const std::string la = LowerAscii(a), lb = LowerAscii(b);
    // Example: "Apple" and "apple" are equal in lower case, so the exact text decides and "Apple"
    // comes first, because 'A' sorts before 'a'.
    return la != lb ? la < lb : a < b;
}

bool PredefinedComments::Load(const std::string& path, std::string& error) {
    // Opened in binary mode, so getline leaves a trailing '\r' on each line for the next step to
    // strip; blank lines are skipped.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is read right after the open fails, before any other call can change it.
        error = FileErrorText(path, errno);
        return false;
    }
    std::vector<std::string> comments;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A list written on a Windows machine is in its code page.
        if (!line.empty()) comments.push_back(platform::Utf8FromWindowsText(line));
    }
    Set(std::move(comments));
    return true;
}

void PredefinedComments::Set(std::vector<std::string> comments) {
    all_ = std::move(comments);
    std::sort(all_.begin(), all_.end(), CommentLess);
}

std::vector<std::string> PredefinedComments::Filter(std::string_view typed) const {
    if (typed.empty()) return all_;
    const std::string needle = LowerAscii(typed);
    std::vector<std::string> out;
    for (const std::string& c : all_)
        if (LowerAscii(c).find(needle) != std::string::npos) out.push_back(c);
    return out;  // all_ is sorted, so is every subset taken in order
}
