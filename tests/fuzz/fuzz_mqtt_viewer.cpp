// The MQTT viewer's packet handling from any bytes. The first byte picks a packet bound; the rest
// is read twice: as the broker's byte stream, whose packets the guard follows (a refusal only
// ever names a packet over the bound, or a malformed length; a stream it accepts never holds
// such a packet), and as messages (a kind byte, a length byte, the payload) that the viewer's
// stream turns into text (exactly the payloads from the first header on, each ending its line).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "network/MqttGuard.h"
#include "network/MqttViewerStream.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The largest length field in a stream the scanner accepted, read independently.
void CheckAccepted(std::string_view bytes, std::uint32_t limit) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        ++i;  // type
        std::uint32_t length = 0, multiplier = 1;
        int n = 0;
        bool more = true;
        while (more && i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i++]);
            Check(++n <= 4);
            length += (b & 127u) * multiplier;
            multiplier *= 128;
            more = (b & 128u) != 0;
        }
        if (more) return;  // the stream ended inside a length field
        Check(length <= limit);
        i += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint32_t limit = 1u << (data[0] % 24);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    network::MqttFrameScanner scanner(limit);
    // In pieces of varying size, as a socket delivers them.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < bytes.size() && scanner.Feed(bytes.substr(at, piece));
         piece = piece % 7 + 1)
        at += piece;
    if (scanner.Refused()) {
        Check(scanner.RefusedLength() == 0 || scanner.RefusedLength() > limit);
    } else {
        CheckAccepted(bytes, limit);
    }

    network::MqttViewerStream stream;
    std::string expected;
    bool header = false;
    for (std::size_t i = 0; i + 2 <= bytes.size();) {
        const bool isHeader = (bytes[i] & 1) != 0;
        const std::size_t length =
            std::min<std::size_t>(static_cast<unsigned char>(bytes[i + 1]), bytes.size() - i - 2);
        const std::string_view payload = bytes.substr(i + 2, length);
        i += 2 + length;
        stream.Take(isHeader, payload);
        if (payload.empty()) continue;
        header = header || isHeader;
        if (!header) continue;
        expected += payload;
        if (payload.back() != '\n') expected += "\r\n";
    }
    std::string got;
    char buf[5];
    for (std::size_t n; (n = stream.Read(buf, sizeof buf)) > 0;) got.append(buf, n);
    Check(got == expected);
    Check(stream.Empty());
    return 0;
}
