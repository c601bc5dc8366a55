/*
 * Sits between libmosquitto and a plain-TCP broker as a loopback relay. It follows the broker's
 * MQTT framing and refuses any packet longer than a bound. Begin resolves the broker, starts a
 * non-blocking connect to it and opens a loopback listener for the client. The owner adds the
 * guard's descriptors to its own poll and calls Service after each wait. Service completes the
 * broker connect, accepts the client's one connection and moves bytes through two bounded buffers
 * with Pull and Push. A failure or close calls End, which closes every socket and empties both
 * buffers.
 */
#include "network/MqttGuard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SystemError.h"

namespace network {

namespace {

// Resetting fd to -1 lets End call this repeatedly on the same descriptors.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The port a socket's own end (local) or its peer's end has, 0 when it cannot be told.
int PortOf(int fd, bool local) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    const int r = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n)
                        : ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n);
    // 0 is also returned for address families other than IPv4 and IPv6.
    if (r != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

}  // namespace

// A byte-level state machine keeps its place across calls, because recv may split packets
// anywhere.
bool MqttFrameScanner::Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (!refused_ && i < bytes.size()) {
        switch (state_) {
            case State::kType:
                // The fixed header's type byte is skipped unread; only the length matters here.
                ++i;
                state_ = State::kLength;
                length_ = 0;
                multiplier_ = 1;
                lengthBytes_ = 0;
                break;
            case State::kLength: {
                const auto b = static_cast<unsigned char>(bytes[i++]);
                // A fifth length byte is malformed, and refusedLength_ stays unset, so the caller
                // reports a malformed length.
                if (++lengthBytes_ > 4) {
                    refused_ = true;  // a length field has at most 4 bytes
                    break;
                }
                // The remaining length is 7 bits per byte, lowest group first. Example: the bytes
                // 0xC1 0x02 give 65 + 2*128 = 321.
                length_ += (b & 127u) * multiplier_;
                multiplier_ *= 128;
                if (b & 128u) break;
                // The limit is checked only after the last length byte.
                if (length_ > limit_) {
                    refused_ = true;
                    refusedLength_ = length_;
                    break;
                }
                left_ = length_;
                state_ = State::kBody;
                // A zero-length body completes the packet without a kBody step.
                if (left_ == 0) {
                    ++packets_;
                    state_ = State::kType;
                }
                break;
            }
            case State::kBody: {
                // The body is skipped rather than stored, taking at most what this chunk holds.
                const std::size_t take = std::min<std::size_t>(left_, bytes.size() - i);
                i += take;
                left_ -= static_cast<std::uint32_t>(take);
                if (left_ == 0) {
                    ++packets_;
                    state_ = State::kType;
                }
                break;
            }
        }
    }
    // Once refused, the scanner stays refused on later calls.
    return !refused_;
}

MqttPacketGuard::~MqttPacketGuard() {
    End();
}

void MqttPacketGuard::End() {
    CloseFd(listener_);
    CloseFd(broker_);
    CloseFd(inner_);
    toBroker_.clear();
    toClient_.clear();
    brokerConnected_ = false;
}

bool MqttPacketGuard::Fail(std::string why) {
    error_ = std::move(why);
    End();
    return false;
}

bool MqttPacketGuard::Begin(const std::string& host, int port, std::uint32_t maxPacket) {
    // Begin first clears any earlier session and resets the scanner, so a guard can be reused.
    End();
    error_.clear();
    scanner_ = MqttFrameScanner(maxPacket);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0)
        return Fail(::gai_strerror(r));
    int lastError = 0;
    // Each resolved address is tried until a connect succeeds or is in progress; a pending connect
    // completes later in Service.
    for (addrinfo* a = found; a && broker_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            broker_ = fd;
        } else {
            lastError = errno;
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    // With no recorded errno, the text is the one for a refused connection.
    if (broker_ < 0) return Fail(platform::SystemErrorText(lastError ? lastError : ECONNREFUSED));

    // The listener binds loopback with port 0, so the system picks the port; a backlog of 1 serves
    // the single client.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 1) != 0)
        return Fail(platform::SystemErrorText(errno));
    // The port the system chose is read back for the client to connect to.
    clientPort_ = PortOf(listener_, true);
    return true;
}

void MqttPacketGuard::AddPollFds(std::vector<pollfd>& fds) const {
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    if (broker_ >= 0) {
        short events = 0;
        // Until the connect finishes, only writability is asked for, because that signals
        // completion.
        if (!brokerConnected_) {
            events = POLLOUT;
        } else {
            // A side stops being read while the buffer it fills is full, which caps memory at
            // kBufferBytes per direction.
            if (toClient_.size() < kBufferBytes) events |= POLLIN;
            if (!toBroker_.empty()) events |= POLLOUT;
        }
        fds.push_back({broker_, events, 0});
    }
    if (inner_ >= 0) {
        short events = 0;
        if (toBroker_.size() < kBufferBytes) events |= POLLIN;
        if (!toClient_.empty()) events |= POLLOUT;
        fds.push_back({inner_, events, 0});
    }
}

bool MqttPacketGuard::AcceptClient(int clientSocket) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A failed accept is ignored, and the listener stays open for another try.
    if (fd < 0) return true;  // nothing after all
    // Only the client's own connection is relayed, not another program's on this computer.
    if (clientSocket < 0 || PortOf(fd, false) != PortOf(clientSocket, true)) {
        ::close(fd);
        return true;
    }
    // Once the client is taken, the listener closes, so no second connection is relayed.
    inner_ = fd;
    CloseFd(listener_);
    return true;
}

bool MqttPacketGuard::Pull(int from, std::string& to, bool fromBroker) {
    char buf[16384];
    // Reads until the buffer reaches kBufferBytes or the socket has nothing more to give.
    while (to.size() < kBufferBytes) {
        const std::size_t room = std::min(sizeof buf, kBufferBytes - to.size());
        const ssize_t n = ::recv(from, buf, room, 0);
        if (n > 0) {
            // Only broker bytes are scanned, and they are checked before buffering, so a refused
            // chunk never reaches the client.
            if (fromBroker && !scanner_.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
                return Fail(scanner_.RefusedLength() > 0
                                ? "it sent a packet of " + std::to_string(scanner_.RefusedLength()) +
                                      " bytes, more than the " + std::to_string(kMaxPacketBytes) +
                                      " this program takes"
                                : "it sent a packet with a malformed length");
            }
            to.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Would-block means everything is read for now. A zero return (peer closed) or another
        // error gives false.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // closed, or failed
    }
    return true;
}

bool MqttPacketGuard::Push(int to, std::string& buffer) {
    while (!buffer.empty()) {
        const ssize_t n = ::send(to, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // After a partial send, the rest stays at the front of the buffer for the next call.
            buffer.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Would-block leaves data queued and counts as success; zero or another error counts as
        // failure.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

bool MqttPacketGuard::Service(int clientSocket) {
    if (!Active()) return false;
    std::vector<pollfd> fds;
    AddPollFds(fds);
    // POLLIN is added even where a buffer is full, only so hang-ups show; the poll does not wait.
    for (pollfd& p : fds) p.events |= POLLIN;  // also learn of a hang-up
    if (::poll(fds.data(), fds.size(), 0) < 0 && errno != EINTR)
        return Fail(platform::SystemErrorText(errno));
    auto revents = [&](int fd) {
        for (const pollfd& p : fds)
            if (p.fd == fd) return p.revents;
        return static_cast<short>(0);
    };
    if (listener_ >= 0 && (revents(listener_) & POLLIN)) AcceptClient(clientSocket);
    // This completes the non-blocking connect, whose outcome SO_ERROR holds.
    if (broker_ >= 0 && !brokerConnected_ && (revents(broker_) & (POLLOUT | POLLERR | POLLHUP))) {
        int code = 0;
        socklen_t n = sizeof code;
        if (::getsockopt(broker_, SOL_SOCKET, SO_ERROR, &code, &n) != 0) code = errno;
        if (code != 0) return Fail(platform::SystemErrorText(code));
        brokerConnected_ = true;
    }
    if (brokerConnected_ && (revents(broker_) & (POLLIN | POLLHUP | POLLERR))) {
        if (!Pull(broker_, toClient_, true)) {
            if (!Active()) return false;  // refused: Fail closed everything
            // The broker closed: what it said last still reaches the client, then the client's
            // side closes too.
            if (inner_ >= 0) Push(inner_, toClient_);
            End();
            return false;
        }
    }
    // Queued broker bytes are pushed on every call, even without new input, draining what a full
    // socket left earlier.
    if (inner_ >= 0 && !Push(inner_, toClient_)) {
        End();
        return false;
    }
    if (inner_ >= 0 && (revents(inner_) & (POLLIN | POLLHUP | POLLERR))) {
        if (!Pull(inner_, toBroker_, false)) {
            // The client closed (a DISCONNECT went first): it reaches the broker, then all closes.
            if (brokerConnected_) Push(broker_, toBroker_);
            End();
            return false;
        }
    }
    // Likewise, queued client bytes go to the broker on every call once it is connected.
    if (brokerConnected_ && !Push(broker_, toBroker_)) {
        End();
        return false;
    }
    return true;
}

}  // namespace network
