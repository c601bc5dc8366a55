// A WITS0 stream from any bytes: the splitter and the item-line decoder must never crash, keep
// their bounds, and give the same frames however the bytes are cut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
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
    // Cut at a position the input chooses; the views of the first part's frames end with the
    // next Feed, so they are copied.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    std::vector<std::vector<std::string>> copied;
    pieces.Feed(bytes.substr(0, cut), b);
    for (const auto& f : b) copied.emplace_back(f.begin(), f.end());
    b.clear();
    pieces.Feed(bytes.substr(cut), b);
    for (const auto& f : b) copied.emplace_back(f.begin(), f.end());
    Check(copied.size() == a.size());
    for (std::size_t i = 0; i < a.size() && i < copied.size(); ++i)
        Check(std::equal(a[i].begin(), a[i].end(), copied[i].begin(), copied[i].end()));
    for (const auto& frame : a) {
        Check(frame.size() <= WitsFrameSplitter::kMaxFrameLines);
        for (const std::string_view line : frame) {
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
