/*
 * Opens a serial port as a raw, exclusively locked, non-blocking termios descriptor and reads and
 * writes it with poll-based time-outs. OpenSteps closes any earlier handle, opens and locks the
 * port, flushes it, applies 8N1 raw settings at the chosen baud and drops DTR and RTS; a failing
 * step goes through Fail, which records errno with the step's words and closes again. Read and
 * WaitForData poll the port together with wake_, so Cancel, which sets stopped_ and signals wake_,
 * ends a wait at once. Read returns -2 when paused or cancelled and Write when paused; both return
 * -1 on a closed handle.
 */
#include "link/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/SerialPorts.h"
#include "platform/SystemError.h"

namespace {

using Clock = std::chrono::steady_clock;

// Maps a numeric rate to its termios constant; any rate not in the table gives false, which
// OpenSteps reports as EINVAL.
bool BaudConstant(int baud, speed_t& out) {
    static constexpr struct {
        int baud;
        speed_t speed;
    } kRates[] = {{50, B50},         {75, B75},         {110, B110},        {134, B134},
                  {150, B150},       {200, B200},       {300, B300},        {600, B600},
                  {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
                  {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
                  {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
                  {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    for (const auto& r : kRates)
        if (r.baud == baud) {
            out = r.speed;
            return true;
        }
    return false;
}

// Clamped at 0 because a passed deadline would otherwise give poll a negative time-out, which
// means wait forever.
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

CSerialDevice::CSerialDevice(const SerialOptions& options) : CDevice(options) {}

CSerialDevice::~CSerialDevice() {
    CSerialDevice::Close();
}

// errno is read first, before SetError or CloseHandle can change it; always false so a step can
// `return Fail(...)`.
bool CSerialDevice::Fail(const char* step) {
    const int code = errno;
    SetError(code, platform::FormatSystemError(step, code));
    CloseHandle();
    state_ = kClosed;
    return false;
}

bool CSerialDevice::Open(platform::ErrorRecord& out) {
    if (OpenSteps()) return true;
    out = GetError();
    return false;
}

// Closing first keeps a reopen from leaking the earlier descriptor.
bool CSerialDevice::OpenSteps() {
    CloseHandle();
    const std::string& port = Options().portName;
    const std::string path = platform::SerialDevicePath(port);
    char words[512];
    std::snprintf(words, sizeof words, "opening COM port %s", port.c_str());
    // O_NONBLOCK keeps open from waiting on the line and leaves every wait to poll; O_NOCTTY keeps
    // the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(words);
    handle_ = fd;
    // Exclusive use, as a port opened by one program is busy for every other.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        // flock reports a held lock as EWOULDBLOCK; it is turned into EBUSY so the message reads
        // as a busy port.
        if (errno == EWOULDBLOCK) errno = EBUSY;
        return Fail(words);
    }
    ::ioctl(fd, TIOCEXCL);

    // Purge reads handle_, so handle_ must be set before this call.
    if (!Purge()) return Fail("purging communication buffers");

    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) return Fail("baud rate and other DCB settings");
    speed_t speed;
    if (!BaudConstant(Options().baudRate, speed)) {
        errno = EINVAL;
        return Fail("baud rate and other DCB settings");
    }
    ::cfmakeraw(&tio);
    // Clears character size, parity, two stop bits, hardware flow control and hang-up on close;
    // the next line sets 8 bits, enables the receiver and ignores modem control lines.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_iflag |= INPCK;
    // VMIN and VTIME of 0 make read return at once with whatever is there; all timing lives in
    // Read's poll loop.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) < 0)
        return Fail("baud rate and other DCB settings");
    // DTR and RTS off; a line without modem signals (a pseudo-terminal) has nothing to switch.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);

    // Resets the cancel flag and any pending wake so a device cancelled earlier reads again after
    // reopening.
    stopped_ = false;
    wake_.Clear();
    endOfData_ = false;
    state_ = kOpen;
    return true;
}

// False when the port is not open or the flush fails.
bool CSerialDevice::Purge() {
    const int fd = handle_;
    return fd >= 0 && ::tcflush(fd, TCIOFLUSH) == 0;
}

void CSerialDevice::Close() {
    CloseHandle();
    state_ = kClosed;
}

// stopped_ makes every later Read return -2 at once; the wake signal ends a poll already in
// progress.
void CSerialDevice::Cancel(int code) {
    stopped_ = true;
    wake_.Signal();
    CDevice::Cancel(code);
}

// Returns the bytes read, 0 on a time-out with nothing, -1 on failure (with SetError) and -2 when
// paused, cancelled or woken before any byte. With a 3000 ms read time-out and a first byte at 200
// ms, each later wait is capped at 500 ms, so a short message ends the read 500 ms after its last
// byte.
int CSerialDevice::Read(void* buffer, int length) {
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
        return -1;
    }
    if (state_ == kPaused || stopped_) return -2;
    char* out = static_cast<char*>(buffer);
    int got = 0;
    // The total deadline is fixed once per call; readTimeout_ is atomic, so another thread may
    // change it between reads.
    const auto total = Clock::now() + std::chrono::milliseconds(readTimeout_.load());
    while (got < length) {
        // Before the first character the total time-out bounds the wait; after it, a quiet
        // interval ends the read as well.
        int wait = MsUntil(total);
        if (got > 0 && wait > kReadIntervalMs) wait = kReadIntervalMs;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        const int r = ::poll(fds, 2, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            SetError(code, platform::SystemErrorText(code));
            return -1;
        }
        // Either the total deadline or the quiet interval ran out; what arrived so far is
        // returned.
        if (r == 0) break;
        // A wake means Cancel; bytes already read are still handed back.
        if (fds[1].revents) {
            if (got == 0) return -2;
            break;
        }
        const ssize_t n = ::read(fd, out + got, static_cast<std::size_t>(length - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        // EAGAIN can follow a readable poll on a non-blocking descriptor; the loop polls again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The line went away (an error, or a hang-up: readable with nothing to read); hand over
        // what came before, and fail the next read.
        if (n < 0) {
            const int code = errno;
            SetError(code, platform::SystemErrorText(code));
        } else {
            SetError(EIO, "The serial line was closed.");
        }
        if (got == 0) return -1;
        break;
    }
    bytesRead_ += static_cast<std::uint64_t>(got);
    // Set only when the call returns 0, that is a time-out with nothing read (or a length of 0 or
    // less).
    endOfData_ = got == 0;
    return got;
}

// The deadline grows with length: 10 bytes with a 1000 ms write time-out give 10 × 200 + 1000 =
// 3000 ms. Returns the bytes written, fewer on a time-out, -1 on failure and -2 when paused.
int CSerialDevice::Write(const void* buffer, int length) {
    const int fd = handle_;
    if (fd < 0) {
        SetError(kInvalidHandleCode, "Sorry! Unable to write as handle not opened");
        return -1;
    }
    if (state_ == kPaused) return -2;
    const char* p = static_cast<const char*>(buffer);
    int done = 0;
    const auto deadline =
        Clock::now() +
        std::chrono::milliseconds(static_cast<long long>(length) * kWriteMsPerByte + writeTimeout_);
    while (done < length) {
        const ssize_t n = ::write(fd, p + done, static_cast<std::size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            const int code = errno;
            SetError(code, platform::SystemErrorText(code));
            return -1;
        }
        pollfd pw{fd, POLLOUT, 0};
        const int wait = MsUntil(deadline);
        // A poll interrupted or failing returns below 0 and falls through to another write
        // attempt.
        if (wait == 0 || ::poll(&pw, 1, wait) == 0) break;  // the write time-out: report what went out
    }
    return done;
}

bool CSerialDevice::PrepareWait() {
    return handle_ >= 0;
}

// 0 only when the port has input and no wake is pending; 1 for a closed handle, a time-out, a poll
// failure, a hang-up without input or a cancel.
int CSerialDevice::WaitForData() {
    const int fd = handle_;
    if (fd < 0) return 1;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    int r;
    do {
        r = ::poll(fds, 2, readTimeout_);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (fds[0].revents & POLLIN) && !fds[1].revents ? 0 : 1;
}
