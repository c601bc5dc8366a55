#pragma once
// The logger's side of a socketpair for the fuzz targets of the configuration client: it holds the
// reply bytes and then closes, so every reply loop also meets an end it did not expect.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace fuzz {

// A socketpair whose logger side has sent `reply` (as much as the socket buffers take) and shut
// down its writing side. The logger side stays open, so the client's commands are still taken,
// until this object goes.
class ReplyingPeer {
public:
    explicit ReplyingPeer(std::string_view reply) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        client_ = fds[0];
        peer_ = fds[1];
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = ::send(peer_, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(peer_, SHUT_WR);
    }
    ~ReplyingPeer() {
        if (peer_ >= 0) ::close(peer_);
    }
    ReplyingPeer(const ReplyingPeer&) = delete;
    ReplyingPeer& operator=(const ReplyingPeer&) = delete;

    // The client's end (-1 when no socketpair could be made); whoever adopts it closes it.
    int ClientFd() const { return client_; }

private:
    int client_ = -1;
    int peer_ = -1;
};

}  // namespace fuzz
