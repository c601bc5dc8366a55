#pragma once
// What a data server's viewer sends, as pure code over bytes: the lines cut from its stream and
// what its first line means where a password is asked. The server's sessions use these, and the
// fuzz target viewer_lines drives them with any bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "link/LoggerProtocol.h"

namespace network {

// Cuts a viewer's bytes into lines as they come: each line ends at LF (a CR before it stays; the
// readers of a line drop it). What waits for its LF is at most kLineLimit bytes: of a longer line
// only its last kLineLimit bytes are kept.
class ViewerLineBuffer {
public:
    static constexpr std::size_t kLineLimit = 4095;

    // Calls onLine(std::string_view) for every line the bytes complete, until it returns false
    // (the connection is done with); then the rest is dropped.
    template <typename F>
    void Feed(std::string_view bytes, F onLine) {
        pending_.append(bytes);
        std::size_t start = 0;
        for (std::size_t lf; (lf = pending_.find('\n', start)) != std::string::npos; start = lf + 1) {
            if (!onLine(std::string_view(pending_).substr(start, lf - start))) {
                pending_.clear();
                return;
            }
        }
        pending_.erase(0, start);
        if (pending_.size() > kLineLimit) pending_.erase(0, pending_.size() - kLineLimit);
    }
    std::size_t Pending() const { return pending_.size(); }

private:
    std::string pending_;
};

// A viewer's first line where the server asks for a password: a login with a password to
// compare, or not (an empty password, or another line: the viewer is told a password is
// required).
struct ViewerLoginLine {
    bool compare = false;
    std::string password;
};
inline ViewerLoginLine ReadViewerLoginLine(std::string_view line) {
    auto password = PasswordOfViewerLogin(line);
    if (!password || password->empty()) return {};
    return {true, std::move(*password)};
}

}  // namespace network
