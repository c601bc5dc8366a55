// A wellbore file from any bytes: the document's reading never crashes, gives only finite depths
// within the bound, and gives the same lists however the bytes are cut into blocks; the page's
// lines written out read back to the same text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "document/WellboreFile.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    CWellboreReader whole;
    whole.Feed(text);
    whole.Finish();
    // Blocks of a size taken from the input, so the cut falls inside tokens and section names.
    const std::size_t block = size > 0 ? 1 + data[0] % 17 : 1;
    CWellboreReader pieces;
    for (std::size_t i = 0; i < size; i += block) pieces.Feed(text.substr(i, block));
    pieces.Finish();
    Check(whole.Depths() == pieces.Depths());
    Check(whole.Skipped() == pieces.Skipped());
    Check((whole.Skipped() == 0) == whole.FirstProblem().empty());
    for (const auto& list : whole.Depths()) {
        Check(list.size() <= CWellboreReader::kMaxDepths);
        for (double d : list) Check(std::isfinite(d));
    }

    const std::string once = FormatWellboreLines(ParseWellboreLines(text));
    Check(FormatWellboreLines(ParseWellboreLines(once)) == once);
    return 0;
}
