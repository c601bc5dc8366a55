// A data server's viewer from any bytes, as the server's session takes them: the first byte sets
// the size of the pieces the rest arrives in. Every line handed on is whole (no LF in it) and
// no longer than what the buffer keeps plus one piece; what waits stays bounded; the first line's
// login and any comment read back exactly what the line holds; the password comparison agrees
// with plain equality.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "network/LoginGuard.h"
#include "network/ServerTexts.h"
#include "network/ViewerLines.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    network::ViewerLineBuffer buffer;
    bool first = true;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        buffer.Feed(bytes.substr(at, piece), [&](std::string_view line) {
            Check(line.find('\n') == std::string_view::npos);
            Check(line.size() <= network::ViewerLineBuffer::kLineLimit + piece);
            Check(bytes.find(line) != std::string_view::npos);
            if (first) {
                first = false;
                const network::ViewerLoginLine login = network::ReadViewerLoginLine(line);
                if (login.compare) {
                    Check(line.substr(0, 9) == "password:" && !login.password.empty());
                    Check(line.substr(9, login.password.size()) == login.password);
                    Check(network::SecretsEqual(login.password, login.password));
                    Check(!network::SecretsEqual(login.password, login.password + "x"));
                    Check(network::SecretsEqual(login.password, line.substr(9, login.password.size())));
                }
                return true;
            }
            if (const auto comment = network::CommentOfViewerLine(line)) {
                Check(line.substr(0, 2) == "##" && comment->size() <= 511);
                Check(line.find(*comment) != std::string_view::npos);
            }
            return true;
        });
        Check(buffer.Pending() <= network::ViewerLineBuffer::kLineLimit);
    }
    return 0;
}
