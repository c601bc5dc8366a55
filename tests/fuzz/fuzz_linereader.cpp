// The line reader over any bytes, delivered in pieces of any size: every line it hands out is the
// start of the line a plain splitter finds (LF, CR LF or a lone CR ending it), cut to the buffer,
// and every byte is consumed exactly once, however the reads split a CR LF.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzDevice.h"
#include "link/LineReader.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Lines as the reader must cut them; the flag tells whether a line end closed the line.
std::vector<std::pair<std::string_view, bool>> Split(std::string_view s) {
    std::vector<std::pair<std::string_view, bool>> lines;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t end = s.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.emplace_back(s.substr(at), false);
            break;
        }
        lines.emplace_back(s.substr(at, end - at), true);
        at = end + 1;
        if (s[end] == '\r' && at < s.size() && s[at] == '\n') ++at;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte sets the device's piece size, the second the line buffer.
    const int piece = data[0] % 64 + 1;
    const int room = data[1] % 48 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    fuzz::MemoryDevice device(bytes, piece);
    LineReader reader(&device);
    const auto expected = Split(bytes);
    std::vector<char> buffer(static_cast<std::size_t>(room));
    std::size_t index = 0;
    for (;;) {
        bool terminated = false;
        const std::uint64_t before = reader.Consumed();
        const int n = reader.ReadLine(buffer.data(), room, &terminated);
        // The input is used up; an unterminated line that a one-byte buffer stores as "" still
        // consumed its bytes (besides the LF of a CR LF split between two calls).
        std::uint64_t taken = reader.Consumed() - before;
        if (taken > 0 && before > 0 && bytes[before] == '\n' && bytes[before - 1] == '\r') --taken;
        if (n == 0 && !terminated && taken == 0) break;
        Check(index < expected.size());
        const auto& [line, ended] = expected[index++];
        Check(n >= 0 && n <= room - 1 && buffer[static_cast<std::size_t>(n)] == '\0');
        Check(static_cast<std::size_t>(n) == std::min(line.size(), static_cast<std::size_t>(room - 1)));
        Check(std::memcmp(buffer.data(), line.data(), static_cast<std::size_t>(n)) == 0);
        Check(terminated == ended);
    }
    Check(index == expected.size());
    Check(reader.Consumed() == bytes.size());
    return 0;
}
