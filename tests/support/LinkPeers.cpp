/*
 * Loopback peers for the link tests: a listening socket, a bound port that refuses connections,
 * helpers that connect, send and receive on a descriptor, a raw pseudo-terminal pair, and the
 * logger simulator started and waited on. The listener and the refusing port both use
 * BindLoopback, which lets the system choose the port. LoggerSimProcess reads the simulator's
 * announcements until every channel its arguments ask for has reported.
 */
#include "support/LinkPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

int BindLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    // port is written only after a successful bind; on failure it keeps its old value.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) return fd;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) {
    fd_ = BindLoopback(port_);
    if (fd_ >= 0) ::listen(fd_, backlog);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

int LoopbackListener::Accept(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // Returns -1 on time-out. The accepted socket is close-on-exec, like the listener.
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

RefusingPort::RefusingPort() {
    // The socket is bound but never listens, so connecting to port_ is refused, and holding it
    // keeps the system from giving the port to anything else.
    fd_ = BindLoopback(port_);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

bool SendAllBytes(int fd, const std::string& bytes) {
    std::size_t done = 0;
    bool socket = true;
    while (done < bytes.size()) {
        // A peer that has gone must fail the send, not raise SIGPIPE in the test's process; a
        // pseudo-terminal is not a socket and takes a plain write.
        ssize_t n = socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL) : -1;
        // On a non-socket such as a pseudo-terminal the first send fails with ENOTSOCK, and every
        // later chunk goes by write.
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket) n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A full non-blocking descriptor waits up to 1 s to become writable, then tries again,
        // with no limit on retries.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int ConnectLoopback(int port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The buffer size is set before connect so it holds from the start of the connection.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReceiveUntil(int fd, const std::string& until, int timeoutMs) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // An empty until is found at once, so nothing is read. The result may run past until, because
    // whole reads are kept.
    while (got.find(until) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[1024];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

PtyPair::PtyPair() {
    int slave = -1;
    char name[256] = "";
    if (::openpty(&master_, &slave, name, nullptr, nullptr) < 0) return;
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    // Kept open so that the master side never sees a hang-up between the test's own opens.
    slaveKeep_ = slave;
    path_ = name;
}

PtyPair::~PtyPair() {
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
    if (master_ >= 0) ::close(master_);
}

LoggerSimProcess::LoggerSimProcess(const std::vector<std::string>& args)
    : ChildProcess(HELMSCOPE_LOGGER_SIM, args) {
    bool wantTcp = true, wantSerial = false, wantConfig = false;
    // The "live" port is awaited by default. For example, {"--config", "--period", "200"} waits
    // for both the "live" and the "config" lines.
    for (const auto& a : args) {
        if (a == "--serial") wantSerial = true;
        if (a == "--config") wantConfig = true;
        if (a == "--no-tcp") wantTcp = false;
    }
    ReadAnnouncements(
        [this](const std::string& line) {
            if (line.rfind("live ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
            if (line.rfind("serial ", 0) == 0) serialPath_ = line.substr(7);
            if (line.rfind("config ", 0) == 0) configPort_ = std::atoi(line.c_str() + 7);
        },
        [&] {
            // This holds once every expected announcement has come. ReadAnnouncements may still
            // stop at 10 s with some missing, which leaves those at 0 or empty.
            return !((wantTcp && port_ == 0) || (wantSerial && serialPath_.empty()) ||
                     (wantConfig && configPort_ == 0));
        });
}
