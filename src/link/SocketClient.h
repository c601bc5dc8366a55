#pragma once
// A small blocking TCP client for request-and-reply protocols (the logger's configuration
// service). Every failure raises one of the exceptions below; callers catch them at the edge of
// their operation.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

class socket_exception : public std::exception {
public:
    // The message is the system's text for the code.
    explicit socket_exception(int code);
    socket_exception(std::string message, int code) : message_(std::move(message)), code_(code) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    int code() const { return code_; }

private:
    std::string message_;
    int code_;
};

class connect_exception : public socket_exception {
public:
    using socket_exception::socket_exception;
};

class timeout_exception : public socket_exception {
public:
    timeout_exception()
        : socket_exception("A timeout occurred while waiting for an operation to complete", 0) {}

protected:
    explicit timeout_exception(std::string message) : socket_exception(std::move(message), 0) {}
};

// The whole exchange ran past its deadline (a peer that drips bytes or never ends a line).
class deadline_exception : public timeout_exception {
public:
    explicit deadline_exception(int ms)
        : timeout_exception("The logger did not finish the exchange within " +
                            std::to_string((ms + 999) / 1000) + " s") {}
};

// The exchange was stopped from outside (the cancel descriptor became readable).
class cancelled_exception : public socket_exception {
public:
    cancelled_exception() : socket_exception("The operation was interrupted", 0) {}
};

class already_connected_exception : public socket_exception {
public:
    already_connected_exception() : socket_exception("Socket handle is already connected", 0) {}
};

class password_exception : public socket_exception {
public:
    explicit password_exception(std::string message, int code = 0)
        : socket_exception(std::move(message), code) {}
};

class protocol_exception : public std::exception {
public:
    explicit protocol_exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class CSocketClient {
public:
    static constexpr std::size_t kLineBufferSize = 4096;
    static constexpr std::size_t kCaptureLimit = 4194304;
    // The code of a receive that found the connection closed.
    static constexpr int kNotConnectedCode = 10057;

    CSocketClient() = default;
    ~CSocketClient();
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    // Connects to a dotted IPv4 address within the time-out.
    void Connect(const std::string& address, int port);
    // Takes over a connected stream socket (one end of a socketpair, in the fuzz targets and
    // tests), closing an earlier one.
    void Adopt(int fd);
    void Send(const void* data, std::size_t length);
    void Send(const std::string& text) { Send(text.data(), text.size()); }
    // Exactly length bytes.
    void Receive(void* buffer, std::size_t length);
    // One receive of up to length bytes; returns the count (at least 1).
    std::size_t ReceiveSome(void* buffer, std::size_t length);
    // Discards whatever has arrived and empties the line buffer.
    void Drain();
    // The next line without its line end (LF, CR LF or a lone CR), cut to size - 1 bytes and
    // terminated; returns its length. A line longer than the line buffer is dropped whole and
    // counted (DroppedLines).
    int ReadLine(char* buffer, std::size_t size);
    // Lines dropped for their length since this client was made.
    long long DroppedLines() const { return droppedLines_; }
    // Shuts the connection down and closes it (waits 100 ms for the peer to notice).
    void Close();
    bool IsConnected() const { return socket_ >= 0; }

    // The time-out of connects, receive waits and waits for room to send.
    void SetTimeout(int seconds, int microseconds = 0);
    // An overall deadline ms milliseconds from now for every wait that follows (connect and
    // receive), whatever arrives in between; past it they throw deadline_exception. 0 clears it.
    // The per-wait time-out alone cannot end an exchange with a peer that sends a byte now and then.
    void SetDeadline(int ms);
    int TimeoutMs() const;
    // A descriptor that becomes readable when the exchange must stop (-1: none); every connect,
    // receive and send wait watches it and throws cancelled_exception. It is only polled, never read.
    void SetCancelFd(int fd) { cancelFd_ = fd; }
    // 0: wait for readability only when the time-out is not 0; positive: always; negative: never.
    void SetWaitMode(int mode) { waitMode_ = mode; }
    void SetCapture(bool on) { capture_ = on; }
    const std::string& CaptureText() const { return captureText_; }
    void ClearCapture() { captureText_.clear(); }
    void SetDiscardOnSend(bool on) { discardOnSend_ = on; }

private:
    void WaitReadable();
    // poll() on the socket for events and on the cancel descriptor; throws cancelled_exception
    // when the latter is readable. Returns poll's result for the socket (0: time-out).
    int PollSocket(short events, int timeoutMs);
    // The wait in ms for one poll under the time-out and the deadline (-1: for ever); throws
    // deadline_exception when the deadline has passed.
    int WaitMs(int timeout) const;
    void SetBlocking(bool blocking);
    void CloseSocket();
    void Captured(const char* data, std::size_t n);

    int socket_ = -1;
    int cancelFd_ = -1;
    int timeoutSeconds_ = 5;
    int timeoutMicroseconds_ = 0;
    int waitMode_ = 0;
    int deadlineMs_ = 0;  // 0: none
    std::chrono::steady_clock::time_point deadline_;
    char line_[kLineBufferSize];
    std::size_t fill_ = 0;
    bool skipLf_ = false;
    long long droppedLines_ = 0;
    bool capture_ = false;
    std::string captureText_;
    bool discardOnSend_ = false;
};
