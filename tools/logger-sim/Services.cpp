/*
 * Serves a simulated live data stream on a loopback TCP listener, on a pseudo-terminal, or on
 * both, and every wait also watches stopFd_ so that a stop ends it. OpenTcp and OpenSerial have to
 * run before Run, because Run chooses its loops by whether listenFd_ and ptyMaster_ are open. Run
 * serves the serial side on its own thread and accepts sockets on the calling thread, and it hands
 * each socket to sessions_, which gives it a thread. ServeClient can first check a relay login,
 * then sends the header and sends records on a schedule. Between records, Sleep reads what the
 * client sends and passes it to the command log and to the live-log file.
 */
#include "Services.h"

#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "LiveStream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when it is called, so it has to run right after the failing call, before anything
// else can change errno.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

SimServer::~SimServer() {
    sessions_.JoinAll();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (ptyMaster_ >= 0) ::close(ptyMaster_);
}

// A zero timeout makes this a check that never blocks. Polling does not consume the eventfd's
// count, so one signal is seen by every loop that checks it.
bool SimServer::Stopping() const {
    pollfd p{stopFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

int SimServer::OpenTcp(std::string& error) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = ErrnoText("socket");
        return -1;
    }
    // Lets a restarted simulator bind the same port again while connections from an earlier run
    // are still closing.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    a.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        error = ErrnoText("bind 127.0.0.1:" + std::to_string(options_.port));
        return -1;
    }
    if (::listen(listenFd_, 16) < 0) {
        error = ErrnoText("listen");
        return -1;
    }
    // With port 0 the kernel picks a port at bind, so the real number is read back here and
    // returned for the caller to print.
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::string SimServer::OpenSerial(std::string& error) {
    int slave = -1;
    char name[256] = "";
    // openpty writes the path of the serial side into name, and that path is what the caller
    // prints.
    if (::openpty(&ptyMaster_, &slave, name, nullptr, nullptr) < 0) {
        error = ErrnoText("openpty");
        return {};
    }
    // A raw line, as a logger's serial port; the side stays closed until a program opens it.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);
    ::fcntl(ptyMaster_, F_SETFD, FD_CLOEXEC);
    ::fcntl(ptyMaster_, F_SETFL, ::fcntl(ptyMaster_, F_GETFL) | O_NONBLOCK);
    // The master was made non-blocking above, so the drain loop in SerialLoop ends when no input
    // is left instead of blocking.
    return name;
}

void SimServer::Run() {
    std::thread serial;
    // The serial line serves one opener at a time on the master fd itself, outside sessions_, so
    // the fd is never closed between openers.
    if (ptyMaster_ >= 0) serial = std::thread([this] { SerialLoop(); });
    if (listenFd_ >= 0) {
        AcceptLoop();
    } else {
        // Without a TCP service the calling thread just blocks until the stop fd becomes readable,
        // and it retries the poll when a signal interrupts it.
        pollfd p{stopFd_, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    if (serial.joinable()) serial.join();
    sessions_.JoinAll();
}

void SimServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // A stop or a poll error ends accepting; each accepted fd is closed by sessions_ once
        // ServeClient returns.
        if (r < 0 || fds[0].revents) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        sessions_.Start(fd, [this](int client) { ServeClient(client, true); });
    }
}

void SimServer::SerialLoop() {
    while (!Stopping()) {
        // While no program has the serial side open, the master side reports a hang-up.
        pollfd p{ptyMaster_, 0, 0};
        ::poll(&p, 1, 0);
        // POLLHUP is reported even with no events asked for, and here it means no program has the
        // serial side open yet.
        if (p.revents & POLLHUP) {
            pollfd s{stopFd_, POLLIN, 0};
            ::poll(&s, 1, 50);
            continue;
        }
        // Give the opener time to set the line up and purge it before the header goes out.
        if (!Sleep(-1, 250, false)) return;
        // socket is false, so writes use write() and Sleep reads no input; an opener that closes
        // the line still ends the stream through POLLHUP.
        ServeClient(ptyMaster_, false);
        // Wait for the serial side to be closed before serving the next opener.
        for (;;) {
            if (Stopping()) return;
            pollfd h{ptyMaster_, 0, 0};
            ::poll(&h, 1, 50);
            if (h.revents & POLLHUP) break;
            char drain[256];
            // Throws away what the opener writes so the pseudo-terminal's buffer never fills. The
            // read fails with EAGAIN once the buffer is empty.
            while (::read(ptyMaster_, drain, sizeof drain) > 0) {
            }
        }
    }
}

bool SimServer::Sleep(int fd, int ms, bool socket, LiveInput* input) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The time left is worked out again on each pass, so an interrupted poll or input that
        // arrives does not stretch the wait. A negative value is clamped to 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, static_cast<short>(socket ? POLLIN | POLLRDHUP : 0), 0}};
        const int r = ::poll(fds, fd >= 0 ? 2 : 1, left < 0 ? 0 : static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || fds[0].revents) return false;
        // A hang-up is checked before the timeout, so a peer that left is reported even if the
        // wait has just run out.
        if (fd >= 0 && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR))) return false;
        if (r == 0) return true;
        if (socket && (fds[1].revents & POLLIN)) {
            // Whatever a client sends on the live link (comment lines) is read, and logged when
            // asked, so tests can see what reached the logger.
            char drop[512];
            const ssize_t n = ::recv(fd, drop, sizeof drop, 0);
            // A recv of 0 is an orderly close by the client.
            if (n == 0) return false;
            if (n > 0 && input) LogLiveInput(*input, drop, static_cast<std::size_t>(n));
            if (n > 0 && !options_.liveLog.empty()) {
                std::lock_guard lock(liveLogMutex_);
                // The file is opened and closed for each chunk, under the mutex, so chunks from
                // several sessions never interleave.
                if (std::FILE* f = std::fopen(options_.liveLog.c_str(), "ab")) {
                    std::fwrite(drop, 1, static_cast<std::size_t>(n), f);
                    std::fclose(f);
                }
            }
        }
    }
}

void SimServer::LogLiveInput(LiveInput& input, const char* bytes, std::size_t n) {
    if (!log_) return;
    input.pending.append(bytes, n);
    // With pending "a\nb" this logs "a\n" and keeps "b" for the next chunk.
    for (std::size_t nl; (nl = input.pending.find('\n')) != std::string::npos;) {
        log_->LiveLine(input.connection, input.pending.substr(0, nl + 1));
        input.pending.erase(0, nl + 1);
    }
    // A client that never ends its line is logged in pieces rather than held without bound.
    if (input.pending.size() >= 4096) {
        log_->LiveLine(input.connection, input.pending);
        input.pending.clear();
    }
}

bool SimServer::SendAll(int fd, const std::string& text, bool socket) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = socket ? ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL)
                                 : ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // When n is 0 or errno is EAGAIN, it waits up to 5 s for room to write; a timeout, the
        // stop or a hang-up counts as failure.
        if (n < 0 && errno != EAGAIN) return false;
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, POLLOUT, 0}};
        if (::poll(fds, 2, 5000) <= 0 || fds[0].revents || (fds[1].revents & (POLLHUP | POLLERR)))
            return false;
    }
    return true;
}

bool SimServer::RelayLogin(int fd) {
    std::string line;
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Reads until a line feed or 1024 bytes, with a 10 s deadline for the whole line. Bytes that
    // arrive after the line feed are erased below along with it.
    while (line.find('\n') == std::string::npos && line.size() < 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) <= 0 || fds[0].revents) return false;
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        line.append(buf, static_cast<std::size_t>(n));
    }
    line.erase(line.find('\n') == std::string::npos ? line.size() : line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();

    // "box:<company id>/<box name>,password:<password>"
    std::string answer;
    const std::string& forced = options_.relayAnswer;
    // A forced answer is used whatever the line holds.
    if (forced == "ok")
        answer = "ok";
    else if (forced == "401")
        answer = "err401 wrong password";
    else if (forced == "403")
        answer = "err403 box offline";
    else if (forced == "404")
        answer = "err404 box unknown";
    else if (!forced.empty())
        answer = "err500 " + forced;
    else {
        // 10 is the length of ",password:". For example "box:7/a,password:secret" gives "secret",
        // which matches the default password and is answered "ok".
        const std::size_t p = line.find(",password:");
        const bool wellFormed = line.rfind("box:", 0) == 0 && p != std::string::npos;
        answer = wellFormed && line.substr(p + 10) == options_.relayPassword ? "ok" : "err401 wrong password";
    }
    // A refused login still gets its answer line, but the stream starts only after "ok" has been
    // sent.
    return SendAll(fd, answer + "\r\n", true) && answer == "ok";
}

void SimServer::ServeClient(int fd, bool socket) {
    if (socket && options_.relay && !RelayLogin(fd)) return;
    // Without --start, each connection takes its own connect time as the time of record 0.
    const std::int64_t start =
        options_.start ? *options_.start : static_cast<std::int64_t>(std::time(nullptr));
    LiveStream stream(options_, start, zero_);
    LiveInput input;
    // Numbers count from 1 and are shared by TCP and serial connections.
    input.connection = ++liveConnections_;
    if (!SendAll(fd, stream.Header(), socket)) return;
    const auto t0 = Clock::now();
    for (long long i = 0; options_.records == 0 || i < options_.records; ++i) {
        // Due times are counted from t0, so a late send does not push later records back. When the
        // stream is behind, wait is ≤ 0 and the record goes out at once.
        const auto due = t0 + std::chrono::milliseconds(stream.DueMs(i));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (wait > 0 && !Sleep(fd, static_cast<int>(wait), socket, &input)) return;
        if (!SendAll(fd, stream.Record(i), socket)) return;
    }
    // Shuts the write side so the client sees the end of the stream; the session thread closes the
    // fd afterwards.
    if (socket) ::shutdown(fd, SHUT_WR);
}
