#pragma once
// The operator's predefined comments ("Comments.txt" in the base folder, one per line), sorted
// alphabetically, and the filter of the comment dialog.
#include <string>
#include <string_view>
#include <vector>

class PredefinedComments {
public:
    static constexpr const char* kFileName = "Comments.txt";

    // Reads the file; false with the system's text in error when it cannot be opened.
    bool Load(const std::string& path, std::string& error);
    void Set(std::vector<std::string> comments);
    // Every comment, sorted.
    const std::vector<std::string>& All() const { return all_; }
    // The comments that contain typed, both compared in lower case, sorted; all for "".
    std::vector<std::string> Filter(std::string_view typed) const;

private:
    std::vector<std::string> all_;
};

// The order of the list: alphabetical without regard to case, then by the exact text.
bool CommentLess(const std::string& a, const std::string& b);
std::string LowerAscii(std::string_view text);
