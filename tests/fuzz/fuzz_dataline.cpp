// The live stream from any bytes: lines as the line reader cuts them (LF, CR LF, lone CR, cut at
// the buffer) through the data-line parser. Nothing may crash, and a parsed record stays within
// its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/LoggerProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DataLineParser parser;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        // The driver hands the parser at most 1,023 bytes of a line.
        const std::string_view line = bytes.substr(at, std::min<std::size_t>(end - at, 1023));
        Data d;
        if (parser.Parse(line, d) && (d.count < 0 || d.count > kMaxVariables)) std::abort();
        at = end + 1;
    }
    return 0;
}
