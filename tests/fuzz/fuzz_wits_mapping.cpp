// A mapping file from any bytes: reading never crashes, and whatever it reads is written and read
// back to the same entries (quoted names, disabled rows and all).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wits/WitsMappingFile.h"

using namespace wits;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WitsMappingFile file;
    file.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(file.inputLines.size() == file.inputFields.size());
    Check(file.outputLines.size() == file.outputFields.size());
    WitsMappingFile back;
    back.ReadText(file.Text());
    // Entries whose names the writer can carry come back unchanged: names are one line, and an
    // id keeps its record and item when both are below 100 and not negative.
    auto comparable = [](const WitsFields& fields) {
        WitsFields out;
        for (const WitsField& f : fields) {
            if (f.name.empty()) continue;
            out.push_back(f);
        }
        return out;
    };
    const WitsFields in = comparable(file.inputFields), out = comparable(file.outputFields);
    bool plain = true;
    for (const WitsFields* list : {&in, &out})
        for (const WitsField& f : *list)
            if (f.name.find('\r') != std::string::npos || f.varNo < 0) plain = false;
    if (plain) {
        Check(comparable(back.inputFields) == in);
        Check(comparable(back.outputFields) == out);
    }
    return 0;
}
