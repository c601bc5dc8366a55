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
// A frame is handed out as views of its item lines: into the bytes given to Feed where the frame
// came whole in one call, else into the splitter's own copy of the part that arrived earlier. The
// views stay valid until the next Feed, FeedLine or Reset; whoever keeps a frame longer copies it.
//
// Bounds: a line keeps its first kMaxLineBytes bytes (the rest is dropped), a frame its first
// kMaxFrameLines item lines; a longer frame is still delivered, with the lines it kept. So the
// splitter never holds more than one frame's kept lines.
class WitsFrameSplitter {
public:
    static constexpr std::size_t kMaxLineBytes = 1024;
    static constexpr std::size_t kMaxFrameLines = 4096;
    using Frame = std::vector<std::string_view>;
    // What goes at the end of a line besides its LF: a CR before it (the stream rule), or all
    // trailing white space (the serial input's rule).
    enum class LineEnd { kDropCr, kTrimWhiteSpace };

    explicit WitsFrameSplitter(LineEnd lineEnd = LineEnd::kDropCr)
        : trim_(lineEnd == LineEnd::kTrimWhiteSpace) {}

    // Feeds bytes; appends every frame completed by them to frames.
    void Feed(std::string_view bytes, std::vector<Frame>& frames);
    bool InFrame() const { return inFrame_; }
    void Reset();

private:
    static constexpr std::size_t kTypicalFrameLines = 40;
    static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);
    // Handles one complete line: a view into the caller's bytes, or kept in Store() at keptAt.
    void Line(std::string_view line, std::size_t keptAt, std::vector<Frame>& frames);
    // Before Feed returns: copies what the frame in progress still has in the caller's bytes, and
    // the line cut by the end of the bytes (tail), into Store().
    void Keep(std::string_view tail);
    void Append(std::string_view bytes);  // to Store(), moving the kept views if it grows
    void Rebase();                        // the kept views made again from their offsets
    std::string& Store() { return store_[cur_]; }

    // The frame in progress: its kept lines, views into the caller's bytes or into Store().
    Frame frame_;
    // frame_'s first kept_ lines live in Store(), at these offsets.
    std::size_t kept_ = 0;
    std::vector<std::size_t> keptAt_;
    // Two stores: a frame completed from one stays readable while the next frame in progress
    // fills the other. Only the first frame a Feed completes can have lines in a store.
    std::string store_[2];
    int cur_ = 0;
    // A line cut by the end of a Feed: its bytes are in Store() from partialAt_ on.
    bool partial_ = false;
    std::size_t partialAt_ = 0;
    bool lineCut_ = false;  // the partial line passed kMaxLineBytes + 1 bytes; the rest is dropped
    bool inFrame_ = false;
    bool trim_ = false;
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
