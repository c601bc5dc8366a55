/*
 * A blocking IPv4 TCP client whose waits all run through poll, so a per-operation time-out, an
 * overall deadline and an optional cancel descriptor can each end a wait with its own exception.
 * Connect does a non-blocking connect bounded by poll and then goes back to blocking; Send uses
 * MSG_DONTWAIT and polls for room; receives wait in WaitReadable before recv. ReadLine keeps
 * line_, fill_ and skipLf_ across calls and splits at LF, CR LF or a lone CR; CloseSocket resets
 * them, so buffered bytes never outlive a connection. SetDeadline starts a clock that WaitMs
 * checks before each wait.
 */
#include "link/SocketClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/SystemError.h"

// The private not-connected code takes ENOTCONN's text, while the exception keeps the private
// code.
socket_exception::socket_exception(int code)
    : message_(platform::SystemErrorText(code == CSocketClient::kNotConnectedCode ? ENOTCONN : code)),
      code_(code) {}

CSocketClient::~CSocketClient() {
    CloseSocket();
}

// Negative parts become 0; both 0 means no time-out.
void CSocketClient::SetTimeout(int seconds, int microseconds) {
    timeoutSeconds_ = seconds < 0 ? 0 : seconds;
    timeoutMicroseconds_ = microseconds < 0 ? 0 : microseconds;
}

// 0 or less switches the deadline off; otherwise it counts from now.
void CSocketClient::SetDeadline(int ms) {
    deadlineMs_ = ms > 0 ? ms : 0;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs_);
}

// The poll time-out of one wait. Without a deadline, 0 becomes -1 (no limit). With one, the time
// left rounded up wins when shorter: a 5000 ms time-out with 1200.3 ms left gives 1201. A passed
// deadline throws, which is why callers use WaitMs(1) after a zero poll to tell deadline from
// time-out.
int CSocketClient::WaitMs(int timeout) const {
    if (deadlineMs_ == 0) return timeout == 0 ? -1 : timeout;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
    if (left <= 0) throw deadline_exception(deadlineMs_);
    if (timeout == 0 || left < timeout) return static_cast<int>(left);
    return timeout;
}

// Microseconds round up: 2 s and 1500 µs give 2002 ms.
int CSocketClient::TimeoutMs() const {
    return timeoutSeconds_ * 1000 + (timeoutMicroseconds_ + 999) / 1000;
}

// Line-buffer state is reset with the descriptor.
void CSocketClient::CloseSocket() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    fill_ = 0;
    skipLf_ = false;
}

void CSocketClient::SetBlocking(bool blocking) {
    const int flags = ::fcntl(socket_, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket_, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) < 0)
        throw socket_exception(errno);
}

// The address must be dotted IPv4 and the port 0..65535, otherwise connect_exception(EINVAL) is
// thrown before any socket exists.
void CSocketClient::Connect(const std::string& address, int port) {
    if (socket_ >= 0) throw already_connected_exception();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        throw connect_exception(EINVAL);
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw connect_exception(errno);
    fill_ = 0;
    // Non-blocking so the connect can be bounded by poll rather than the system's own connect
    // time-out.
    SetBlocking(false);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 && errno != EINPROGRESS) {
        const int code = errno;
        CloseSocket();
        throw connect_exception(code);
    }
    int r;
    // Any socket_exception from the wait closes the socket before it propagates.
    try {
        do {
            r = PollSocket(POLLOUT, WaitMs(TimeoutMs()));
        } while (r < 0 && errno == EINTR);
        if (r == 0) WaitMs(1);  // the deadline's own exception when it was the deadline that ended the wait
    } catch (const socket_exception&) {
        CloseSocket();
        throw;
    }
    if (r <= 0) {
        CloseSocket();
        throw timeout_exception();
    }
    // Writable also means a connect that failed.
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the result of the connect; a failing getsockopt reports its own errno
    // instead.
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
    if (err != 0) {
        CloseSocket();
        throw connect_exception(err);
    }
    SetBlocking(true);
}

// Takes over an already connected descriptor, closing any previous one; its blocking mode is left
// as it is.
void CSocketClient::Adopt(int fd) {
    CloseSocket();
    socket_ = fd;
}

void CSocketClient::Send(const void* data, std::size_t length) {
    // Buffered line data is dropped before the send, so a reply read afterwards cannot begin with
    // bytes left from earlier.
    if (discardOnSend_) fill_ = 0;
    if (socket_ < 0) throw socket_exception(kNotConnectedCode);
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // Never blocked inside send: a peer that stops reading fills the buffer, and the wait for
        // room then watches the time-out, the deadline and the cancel descriptor as receives do.
        const ssize_t n = ::send(socket_, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) throw socket_exception(errno);
            int r;
            do {
                r = PollSocket(POLLOUT, WaitMs(TimeoutMs()));
            } while (r < 0 && errno == EINTR);
            if (r < 0) throw socket_exception(errno);
            if (r == 0) {
                WaitMs(1);  // the deadline's own exception when it was the deadline that ended the wait
                throw timeout_exception();
            }
            continue;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
}

// When none of the conditions holds, no poll is made and the recv that follows waits on its own
// without any limit.
void CSocketClient::WaitReadable() {
    const int timeout = TimeoutMs();
    const bool wait = waitMode_ > 0 || (waitMode_ == 0 && timeout != 0) || deadlineMs_ > 0 || cancelFd_ >= 0;
    if (!wait) return;
    int r;
    do {
        r = PollSocket(POLLIN, WaitMs(timeout));
    } while (r < 0 && errno == EINTR);
    if (r < 0) throw socket_exception(errno);
    if (r == 0) {
        WaitMs(1);  // the deadline's own exception when it was the deadline that ended the wait
        throw timeout_exception();
    }
}

// A readable cancel descriptor throws even when the socket is ready too. Socket revents are not
// checked, so an error or hang-up counts as ready and surfaces from the next recv or send.
int CSocketClient::PollSocket(short events, int timeoutMs) {
    pollfd p[2] = {{socket_, events, 0}, {cancelFd_, POLLIN, 0}};
    const int r = ::poll(p, cancelFd_ >= 0 ? 2 : 1, timeoutMs);
    if (r > 0 && cancelFd_ >= 0 && p[1].revents != 0) throw cancelled_exception();
    return r;
}

// Keeps at most kCaptureLimit bytes in all; later data is ignored.
void CSocketClient::Captured(const char* data, std::size_t n) {
    if (!capture_ || captureText_.size() >= kCaptureLimit) return;
    captureText_.append(data, std::min(n, kCaptureLimit - captureText_.size()));
}

std::size_t CSocketClient::ReceiveSome(void* buffer, std::size_t length) {
    if (socket_ < 0) throw socket_exception(kNotConnectedCode);
    WaitReadable();
    ssize_t n;
    do {
        n = ::recv(socket_, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw socket_exception(errno);
    // A recv of 0 means the peer closed; it is reported with the not-connected code.
    if (n == 0) throw socket_exception(kNotConnectedCode);
    Captured(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

// Fills exactly length bytes or throws; bytes already taken before the throw are consumed.
void CSocketClient::Receive(void* buffer, std::size_t length) {
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        const std::size_t n = ReceiveSome(p, length);
        p += n;
        length -= n;
    }
}

// Drops the line buffer and whatever can be read without waiting, stopping at the first EAGAIN,
// end of stream or error, all silently; drained bytes are still captured.
void CSocketClient::Drain() {
    fill_ = 0;
    skipLf_ = false;
    if (socket_ < 0) return;
    SetBlocking(false);
    char piece[512];
    for (;;) {
        const ssize_t n = ::recv(socket_, piece, sizeof piece, 0);
        if (n > 0) {
            Captured(piece, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    SetBlocking(true);
}

// Returns the length of the line copied, without its terminator, NUL-terminated and cut to size -
// 1; size 0 consumes the line and returns 0. A line that fills line_ without a terminator is
// discarded whole, counted in droppedLines_, and the next line is returned.
int CSocketClient::ReadLine(char* buffer, std::size_t size) {
    bool dropping = false;  // the rest of a line too long for the buffer is dropped with it
    for (;;) {
        // The LF of a CR LF whose CR ended the previous line as the last byte then received.
        if (skipLf_ && fill_ > 0) {
            skipLf_ = false;
            if (line_[0] == '\n') {
                std::memmove(line_, line_ + 1, fill_ - 1);
                --fill_;
            }
        }
        const char* end = std::find_if(line_, line_ + fill_, [](char c) { return c == '\n' || c == '\r'; });
        if (end != line_ + fill_) {
            // A line ends at LF, CR LF or a CR that no LF follows.
            std::size_t len = static_cast<std::size_t>(end - line_);
            std::size_t used = len + 1;
            // For "ab\r\ncd", the CR at 2 gives len 2 and used 3; the LF at 3 makes used 4,
            // leaving "cd" buffered.
            if (*end == '\r') {
                if (used < fill_) {
                    if (line_[used] == '\n') ++used;
                } else {
                    skipLf_ = true;  // never wait for the next byte to tell
                }
            }
            // This terminator ends the tail of an overlong line, which is thrown away with it.
            if (dropping) {
                ++droppedLines_;
                dropping = false;
                std::memmove(line_, line_ + used, fill_ - used);
                fill_ -= used;
                continue;
            }
            if (size > 0) {
                // size 4 and the line "hello" give "hel" and 3.
                if (len > size - 1) len = size - 1;
                std::memcpy(buffer, line_, len);
                buffer[len] = '\0';
            } else {
                len = 0;
            }
            std::memmove(line_, line_ + used, fill_ - used);
            fill_ -= used;
            return static_cast<int>(len);
        }
        // A full buffer with no terminator is discarded and the rest of that line marked for
        // dropping.
        if (fill_ >= kLineBufferSize - 1) {
            dropping = true;
            fill_ = 0;
        }
        // Reads only into the room left, one byte short of kLineBufferSize.
        fill_ += ReceiveSome(line_ + fill_, kLineBufferSize - 1 - fill_);
    }
}

// Shuts both directions down before closing, then pauses 100 ms; does nothing when not connected.
void CSocketClient::Close() {
    if (socket_ < 0) return;
    ::shutdown(socket_, SHUT_RDWR);
    CloseSocket();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
