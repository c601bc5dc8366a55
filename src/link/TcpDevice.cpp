/*
 * Implements the TCP device: Open resolves the host, skips every non-IPv4 result and, for each
 * IPv4 address in turn, makes a fresh non-blocking socket and connects within the connect
 * time-out. Connect and read waits go through PollWithWake, which also watches the device's wake
 * descriptor and the process-wide cancel descriptor, so Cancel (which sets stopped_, then signals
 * wake_) or that descriptor ends them at once with -2 or false. Write loops until every byte is
 * sent and waits for room under its own write time-out. Failures go into the device's error record
 * through SetError, and Open also copies them into the caller's record.
 */
#include "link/TcpDevice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/SystemError.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll (-1 without a deadline, never below 0).
int Remaining(Clock::time_point deadline, bool infinite) {
    // A negative poll time-out waits without limit.
    if (infinite) return -1;
    // Rounded up: a wait never ends before its time, so a caller may compare against the clock.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Past the deadline this gives 0, so poll returns at once and the caller sees a time-out; 2.3
    // ms left rounds up to 3.
    return left < 0 ? 0 : static_cast<int>(left);
}

// Shared by every TCP device in the process and loaded once per PollWithWake call, so a change
// reaches only waits that start after it.
std::atomic<int> g_processCancelFd{-1};

// Polls fd for events together with the wake fd and the process's cancel fd. Returns >0 when fd
// is ready, 0 on time-out, -2 when woken, -1 on failure (errno set).
int PollWithWake(int fd, short events, int wakeFd, int timeoutMs) {
    const bool infinite = timeoutMs < 0;
    // The deadline is fixed once, so a retry after EINTR waits only for the time still left, not
    // the whole time-out again.
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    const int cancelFd = g_processCancelFd.load();
    for (;;) {
        pollfd fds[3] = {{fd, events, 0}, {wakeFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        // Without a cancel descriptor only two entries are polled, so the third slot is never
        // looked at.
        const int r = ::poll(fds, cancelFd >= 0 ? 3 : 2, Remaining(deadline, infinite));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) return 0;
        // Wake and cancel win over readiness: a socket that is also ready still reports -2.
        if (fds[1].revents || (cancelFd >= 0 && fds[2].revents)) return -2;
        return 1;
    }
}

}  // namespace

void CTcpDevice::SetProcessCancelFd(int fd) {
    g_processCancelFd = fd;
}

CTcpDevice::CTcpDevice(const TcpOptions& options) : CDevice(options) {}

CTcpDevice::~CTcpDevice() {
    CTcpDevice::Close();
}

bool CTcpDevice::Open(platform::ErrorRecord& out) {
    const TcpOptions& o = Options();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(o.port);
    const int rc = ::getaddrinfo(o.host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // For EAI_SYSTEM the detail is in errno; any other resolver code becomes the error code
        // itself.
        const int code = rc == EAI_SYSTEM ? errno : rc;
        SetError(code, platform::FormatStepError("Address could not be resolved",
                                                 rc == EAI_SYSTEM ? platform::SystemErrorText(errno)
                                                                  : platform::ResolverErrorText(rc)));
        out = GetError();
        return false;
    }
    bool ok = false;
    bool tried = false;
    // Stops at the first address that connects, on Cancel, or when no socket can be made; out
    // keeps the error of the last address tried.
    for (addrinfo* a = list; a && !ok && !stopped_; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        tried = true;
        // A socket whose connect failed cannot be used for the next address.
        if (!CreateSocket()) {
            out = GetError();
            break;
        }
        ok = ConnectTo(*reinterpret_cast<const sockaddr_in*>(a->ai_addr));
        if (!ok) out = GetError();
    }
    ::freeaddrinfo(list);
    // tried stays false only when the resolver returned no AF_INET entry at all.
    if (!tried && !ok) {
        // Only IPv6 addresses: this link speaks IPv4.
        SetError(EAFNOSUPPORT, platform::FormatSystemError("Address could not be resolved", EAFNOSUPPORT));
        out = GetError();
    }
    if (ok)
        state_ = kOpen;
    else
        CloseHandle();
    return ok;
}

bool CTcpDevice::CreateSocket() {
    CloseHandle();
    // Non-blocking, so connect returns EINPROGRESS at once and the wait can go through
    // PollWithWake.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int code = errno;
        SetError(code, platform::SystemErrorText(code));
        return false;
    }
    handle_ = fd;
    return true;
}

bool CTcpDevice::ConnectTo(const sockaddr_in& address) {
    connected_ = false;
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, platform::SystemErrorText(EBADF));
        return false;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    // EINPROGRESS means the connect goes on in the background; any other failure ends this
    // address.
    if (rc < 0 && errno != EINPROGRESS) {
        const int code = errno;
        SetError(code, platform::SystemErrorText(code));
        return false;
    }
    if (rc < 0) {
        const int r = PollWithWake(fd, POLLOUT, wake_.fd(), connectTimeout_);
        if (r == 0) {
            char text[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            std::string message = std::string("Timeout occurred while connecting to IP: ") + text;
            if (!quietTimeoutMessage_)
                message += "\r\n\r\nYou can change Stravik address using the Stravik Hardware menu.";
            SetError(1, std::move(message));
            return false;
        }
        // A cancelled connect returns without setting an error, so the record keeps whatever it
        // held before.
        if (r == -2 || stopped_) return false;
        if (r < 0) {
            const int code = errno;
            SetError(code, platform::SystemErrorText(code));
            return false;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // Once the socket is writable, SO_ERROR holds the result of the pending connect.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        if (err != 0) {
            SetError(err, platform::SystemErrorText(err));
            return false;
        }
    }
    // A dead link is noticed even while the logger has nothing to say.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    connected_ = true;
    return true;
}

int CTcpDevice::Read(void* buffer, int length) {
    if (stopped_) return -2;
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
        return -1;
    }
    for (;;) {
        const int r = PollWithWake(fd, POLLIN, wake_.fd(), receiveTimeout_);
        if (r == -2 || stopped_) return -2;
        if (r == 0) {
            SetError(0, "A timeout occurred waiting to receive data.");
            return -1;
        }
        if (r < 0) {
            SetError(2, "Timeout occurred waiting for data");
            return -1;
        }
        // A negative length is passed on as 0.
        const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(length < 0 ? 0 : length), 0);
        if (n > 0) {
            bytesRead_ += static_cast<std::uint64_t>(n);
            endOfData_ = false;
            return static_cast<int>(n);
        }
        // A closed peer returns 0 rather than -1 and sets endOfData_, which callers can tell apart
        // from a failure.
        if (n == 0) {
            endOfData_ = true;
            SetError(0, "The connection was closed by the remote end.");
            return 0;
        }
        // Readiness from poll can still meet EAGAIN; the loop polls again under a fresh receive
        // time-out.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        const int code = errno;
        SetError(code, platform::SystemErrorText(code));
        return -1;
    }
}

int CTcpDevice::Write(const void* buffer, int length) {
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, "Sorry! Unable to write as handle not opened");
        return -1;
    }
    const char* p = static_cast<const char*>(buffer);
    int left = length < 0 ? 0 : length;
    while (left > 0) {
        // MSG_NOSIGNAL makes a vanished peer fail with an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, p, static_cast<std::size_t>(left), MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= static_cast<int>(n);
            continue;
        }
        int code = errno;
        if (n < 0 && code == EINTR) continue;
        if (n < 0 && (code == EAGAIN || code == EWOULDBLOCK)) {
            // The send buffer is full: wait for room, but no longer than the write time-out.
            pollfd p1{fd, POLLOUT, 0};
            int r;
            do {
                // Unlike the read and connect waits, this one watches neither the wake nor the
                // cancel descriptor; it ends only on room or writeTimeout_.
                r = ::poll(&p1, 1, writeTimeout_);
            } while (r < 0 && errno == EINTR);
            if (r > 0) continue;
            code = r == 0 ? ETIMEDOUT : errno;
        }
        SetError(code, platform::FormatSystemError("Sending data", code));
        return -1;
    }
    return length;
}

void CTcpDevice::Cancel(int code) {
    // stopped_ is set before the signal, so a wait woken by it already sees the stop when it
    // checks.
    stopped_ = true;
    wake_.Signal();
    CDevice::Cancel(code);
}

void CTcpDevice::Close() {
    // Also run from the destructor; it leaves the device disconnected and in kClosed.
    CloseHandle();
    connected_ = false;
    state_ = kClosed;
}
