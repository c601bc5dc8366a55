#pragma once
// WITS0 frames: "&&", item lines (RRII followed by the value), "!!", each line ended by CR LF.
// The builder writes the frame of one data record; the splitter cuts a received stream into
// frames and the decoder reads one item line. All three are pure: nothing in a stream can make
// them fail, and their memory is bounded whatever arrives.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobdata/Data.h"
#include "wits/WitsTable.h"

namespace wits {

// What the builder needs besides the record: where Date and Time go (0: not sent) and one WITS
// identifier per value index (0: the value is not sent).
struct WitsFrameLayout {
    WitsId dateId = 0;
    WitsId timeId = 0;
    std::array<WitsId, kMaxVariables> valueIds{};
};

// Appends the frame of one record to out: "&&", the date ("%y%m%d") and time ("%H%M%S") lines when
// mapped, one "RRII" + "%.2f" line per mapped value the record carries, "!!". The decimal point is
// a point whatever the process locale.
void AppendWitsFrame(std::string& out, const WitsFrameLayout& layout, const Data& record);
std::string BuildWitsFrame(const WitsFrameLayout& layout, const Data& record);

// Cuts a stream into frames. Lines end at LF (a CR before it is dropped); a frame starts at a line
// that is exactly "&&" and ends at a line that is exactly "!!"; lines outside a frame and empty
// lines are ignored; an "&&" inside a frame is an item line.
//
// Bounds: a line keeps its first kMaxLineBytes bytes (the rest is dropped), a frame its first
// kMaxFrameLines item lines; a longer frame is still delivered, with the lines it kept.
class WitsFrameSplitter {
public:
    static constexpr std::size_t kMaxLineBytes = 1024;
    static constexpr std::size_t kMaxFrameLines = 4096;
    using Frame = std::vector<std::string>;

    // Feeds bytes; appends every frame completed by them to frames.
    void Feed(std::string_view bytes, std::vector<Frame>& frames);
    // The same for one line without its line end (the serial path trims lines itself).
    void FeedLine(std::string_view line, std::vector<Frame>& frames);
    bool InFrame() const { return inFrame_; }
    void Reset();

private:
    static constexpr std::size_t kTypicalFrameLines = 40;
    std::string line_;
    bool lineCut_ = false;
    bool inFrame_ = false;
    Frame frame_;
};

// One decoded item line.
struct WitsItemLine {
    enum class Kind { Ignored, Date, Time, Value };
    Kind kind = Kind::Ignored;
    WitsId id = 0;
    int record = 0;
    int item = 0;
    // Date: year since 1900, month 0..11, day. Time: hour, minute, second.
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::string_view valueText;  // from the fifth character on
    // The value text as a decimal number (leading blanks allowed; no number gives 0).
    double Value() const;
};

// Lines of four characters or fewer are ignored. Item 05 of any record is the date and item 06
// the time (each needs ten characters); every other line is a value.
WitsItemLine DecodeWitsItemLine(std::string_view line);

}  // namespace wits
