// Header lines from a peer: any bytes, fed line by line in both modes, must never write past a
// field, grow the header text to 8192 bytes or more, or crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jobdata/HeaderText.h"
#include "jobdata/JobHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (bool csv : {false, true}) {
        JobHeaderParser parser;
        parser.SetCsvMode(csv);
        parser.PresetVariableList();
        std::size_t start = 0;
        while (start <= input.size()) {
            std::size_t end = input.find('\n', start);
            if (end == std::string_view::npos) end = input.size();
            parser.FeedLine(input.substr(start, end - start));
            start = end + 1;
        }
        JobHeader header;
        parser.Complete(header);
        if (header.varCount < 0 || header.varCount > kMaxVariables) std::abort();
        if (header.headerText.size() >= JobHeader::kHeaderTextSize) std::abort();
        for (const auto& n : header.names)
            if (platform::Utf8Length(n.str()) > JobHeader::kNameCapacity) std::abort();
        (void)FormatHeaderText(header);
    }
    return 0;
}
