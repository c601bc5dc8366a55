// A WITS0 stream from any bytes: the splitter and the item-line decoder must never crash, keep
// their bounds, and give the same frames however the bytes are cut.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "wits/WitsFrame.h"

using namespace wits;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WitsFrameSplitter whole, pieces;
    std::vector<WitsFrameSplitter::Frame> a, b;
    whole.Feed(bytes, a);
    // Cut at a position the input chooses.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    pieces.Feed(bytes.substr(0, cut), b);
    pieces.Feed(bytes.substr(cut), b);
    Check(a == b);
    for (const auto& frame : a) {
        Check(frame.size() <= WitsFrameSplitter::kMaxFrameLines);
        for (const std::string& line : frame) {
            Check(!line.empty() && line.size() <= WitsFrameSplitter::kMaxLineBytes);
            Check(line != "!!");
            const WitsItemLine item = DecodeWitsItemLine(line);
            if (line.size() <= 4) Check(item.kind == WitsItemLine::Kind::Ignored);
            if (item.kind == WitsItemLine::Kind::Date) Check(item.year >= 0 && item.day <= 99);
            (void)item.Value();
        }
    }
    return 0;
}
