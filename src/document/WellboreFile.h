#pragma once
// The wellbore file: a text file that lists the depths of a well's completion components, read by
// the document (eleven depth lists for the wellbore plot) and edited line by line by the
// completion-diagram page.
//
//   #\tTidemark                    comment lines start with '#'
//   [valve]                        a section: one of the eleven component names, exact text
//   1234.5                         one depth per line (the document also splits at blanks)
//
// Lines end in CR LF on disk; LF alone reads as well. Depths before the first section, and those of
// a section whose name is not a component's, belong to "collar".
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "jobdata/JobFile.h"

inline constexpr int kWellboreComponentCount = kMarkerKindCount;
// The component names, in the order of the plot's series and the job file's marker lists.
inline constexpr const std::array<std::string_view, kWellboreComponentCount>& kWellboreNames =
    kMarkerKindNames;
// The index of a component name (exact text), or -1.
int WellboreComponentIndex(std::string_view name);

using WellboreDepthLists = std::array<std::vector<double>, kWellboreComponentCount>;

// The document's reading of the file: tokens separated by blanks and line ends; "#" skips to the
// end of the line; "[" takes the rest of the line as a section name (up to the first "]", at
// most 255 characters kept); every other token is one depth. Fed in pieces of any size, so a file
// is read in blocks and a token cut by a block's end is completed by the next block.
//
// What is not sound is skipped and counted, never turned into a depth: a token that is not wholly
// a finite decimal number (text, "nan", "1e999"), a token of more than kMaxTokenChars characters,
// and depths past kMaxDepths of one component (the plot keeps no more points per series).
class CWellboreReader {
public:
    static constexpr std::size_t kMaxTokenChars = 255;
    static constexpr std::size_t kMaxSectionChars = 255;
    static constexpr std::size_t kMaxDepths = 8192;

    void Feed(std::string_view bytes);
    // The end of the file: a token still open is taken.
    void Finish();

    const WellboreDepthLists& Depths() const { return depths_; }
    WellboreDepthLists TakeDepths() { return std::move(depths_); }
    // Entries skipped, and a sentence about the first (with its line number); empty when none.
    std::size_t Skipped() const { return skipped_; }
    const std::string& FirstProblem() const { return firstProblem_; }

private:
    enum class State { kBetween, kToken, kComment, kSection };
    void EndToken();
    void EndSection();
    void Problem(const std::string& text);

    WellboreDepthLists depths_;
    State state_ = State::kBetween;
    std::string token_;
    bool tokenTooLong_ = false;
    std::size_t tokenLine_ = 1;
    std::string section_;
    int current_ = 0;
    std::size_t line_ = 1;
    std::size_t skipped_ = 0;
    std::string firstProblem_;
    std::array<bool, kWellboreComponentCount> fullReported_{};
};

// The reading of one file: the depth lists, and what was skipped.
struct WellboreReadResult {
    WellboreDepthLists depths;
    std::size_t skipped = 0;
    std::string firstProblem;
};

// Reads the file at path in blocks of 1024 bytes. False with errno's value in error when it cannot
// be opened or read (result is then left as it was).
bool ReadWellboreFile(const std::string& path, WellboreReadResult& result, int& error);

// The text of the message about skipped entries; empty when nothing was skipped.
std::string WellboreSkippedMessage(const std::string& path, const WellboreReadResult& result);

// ---- the file as lines (the completion-diagram page) ----

struct WellboreLine {
    std::string text;         // without leading blanks and without its line end
    bool isLocation = false;  // the text begins with a decimal digit
};
WellboreLine MakeWellboreLine(std::string_view text);

// Lines by component index; -1 holds the lines before the first section. Sections of the same
// name add to one list; a section of an unknown name adds to "collar" (0).
using WellboreLineMap = std::map<int, std::vector<WellboreLine>>;

WellboreLineMap ParseWellboreLines(std::string_view text);
// The file's text: the lines of -1, then each component that has a list, as "[name]" and its
// lines; every line followed by CR LF.
std::string FormatWellboreLines(const WellboreLineMap& lines);
// Reads the file at path as lines; false with errno's value in error when it cannot be read.
bool ReadWellboreLines(const std::string& path, WellboreLineMap& lines, int& error);
// Replaces the file at path with the lines through a temporary file in the same folder and a
// rename; returns 0 or the errno value (the old file is then untouched).
int SaveWellboreLines(const std::string& path, const WellboreLineMap& lines);
// "Could not write to file <path>. ..." for a failed save.
std::string WellboreSaveErrorText(const std::string& path);
inline constexpr const char* kWellboreSaveCaption = "Save Wellbore Data";
