// helmscope-cloud-sim: a stand-in for the Stravik cloud, bound to loopback only. It serves the
// directory (HTTP, JSON answers: the companies and each company's boxes, and the page that names
// the directory) and the relay: a TCP port that checks a box's login line and then passes the
// live stream of a logger (a helmscope-logger-sim given by --logger) through, both ways.
//
// It prints "directory PORT" and "relay PORT" on standard output once it listens, and ends on
// SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CloudModel.h"

namespace {

// An eventfd that the signal handler writes and every wait in the process polls; it is never read,
// so once written it stays readable, and every accept loop and session sees the stop.
int g_stopFd = -1;
// The number of live connection threads: raised in AcceptLoop before a thread starts, lowered when
// the thread ends, and watched by main at exit.
std::atomic<int> g_sessions{0};
// Each connection has its own thread; beyond this many at once a new one is closed at once.
constexpr int kMaxSessions = 32;

// The handler does nothing but the 8-byte write an eventfd requires, and it touches no other
// state.
void OnSignal(int) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(g_stopFd, &one, sizeof one);
}

const char* kUsage =
    "Usage: helmscope-cloud-sim [options]\n"
    "  --logger HOST:PORT     the live stream the relay passes on after a login (127.0.0.1 or ::1);\n"
    "                         without it every box is reported as not connected\n"
    "  --password P           password of the boxes that are not samples (default \"secret\")\n"
    "  --directory-port N     directory port (default 0: the system assigns one)\n"
    "  --relay-port N         relay port (default 0: the system assigns one)\n"
    "  --object-bodies        answer with objects keyed by id or serial number instead of arrays\n"
    "  --status N             HTTP status of the companies and boxes answers (default 200)\n"
    "  --content-type TEXT    their content type (default application/json; charset=utf-8)\n"
    "  --broken-json          cut their bodies short\n"
    "  --delay-ms N           wait before each directory answer\n"
    "  --chunk-ms N           send bodies 16 bytes at a time, N ms apart\n"
    "The lookup page /pages/Cirrane.html names the directory's own address.\n";

// Accepts 0 to 1000000 in decimal with nothing after it; ports and statuses add their own bounds
// in main.
bool ParseInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

// Waits until fd is readable or the simulator stops; false on stop or time-out.
bool WaitReadable(int fd, int timeoutMs) {
    // Index 1 is the stop eventfd: a stop wins even when fd is readable too, and a timeoutMs of -1
    // waits without limit.
    pollfd p[2] = {{fd, POLLIN, 0}, {g_stopFd, POLLIN, 0}};
    if (::poll(p, 2, timeoutMs) <= 0) return false;
    // POLLHUP and POLLERR count as readable, so the following recv reports the close or the error
    // instead of waiting on.
    return !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; send may write fewer bytes than asked, so
// the loop runs until every byte is out or a send fails.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns true when the full ms passed without a stop; a stop or a poll error gives false.
bool SleepUnlessStopped(int ms) {
    pollfd p{g_stopFd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

// Reads until the end marker (kept) or limit bytes; empty on time-out, stop or close.
std::string ReadUntil(int fd, const std::string& marker, std::size_t limit, int timeoutMs) {
    // Reads one byte at a time, so nothing past the marker is consumed; whatever a relay client
    // sends after its login line stays in the socket for Pump. Reaching limit returns the text
    // without a marker.
    std::string text;
    char c;
    while (text.size() < limit) {
        if (!WaitReadable(fd, timeoutMs)) return {};
        if (::recv(fd, &c, 1, 0) != 1) return {};
        text.push_back(c);
        if (text.size() >= marker.size() &&
            text.compare(text.size() - marker.size(), marker.size(), marker) == 0)
            return text;
    }
    return text;
}

int Listen(int port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 16) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port actually bound, which matters when 0 was requested.
int PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int ConnectLoopback(const std::string& host, int port) {
    const bool v6 = host == "::1";
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ServeHttp(int fd, const cloudsim::Options& options, int directoryPort) {
    // Only the request head is read (up to 16384 bytes, within 10 s); any body is ignored, and a
    // slow or silent client gets no answer.
    const std::string request = ReadUntil(fd, "\r\n\r\n", 16384, 10000);
    if (request.empty()) return;
    // For "GET /getCompanies HTTP/1.1" the method is "GET" and the path "/getCompanies"; a head
    // with no space makes the whole head the method and the path empty.
    const std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    const std::string method = request.substr(0, sp1);
    const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    const cloudsim::Answer answer = cloudsim::MakeAnswer(options, method, path, directoryPort);
    // The answer is built before the delay, so the delay only holds back the bytes; a stop during
    // it drops the answer.
    if (options.delayMs > 0 && !SleepUnlessStopped(options.delayMs)) return;
    // Content-Length counts the body as it will be sent, after any brokenJson cut, and each
    // connection carries exactly one answer.
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + cloudsim::Reason(answer.status) +
                       "\r\nContent-Type: " + answer.contentType +
                       "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    if (!SendAll(fd, head)) return;
    if (options.chunkMs <= 0) {
        SendAll(fd, answer.body);
        return;
    }
    // With chunkMs set, 16-byte pieces go out chunkMs apart: a 40-byte body goes as 16, 16 and 8
    // bytes, with a pause after each.
    for (std::size_t i = 0; i < answer.body.size(); i += 16) {
        if (!SendAll(fd, answer.body.substr(i, 16))) return;
        if (!SleepUnlessStopped(options.chunkMs)) return;
    }
}

// Passes bytes both ways until either side closes or the simulator stops.
void Pump(int a, int b) {
    char buf[4096];
    for (;;) {
        // The array is rebuilt each round because poll overwrites revents; the stop fd is checked
        // first, so a stop ends the pump even with data pending.
        pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {g_stopFd, POLLIN, 0}};
        // On EINTR the freshly zeroed revents make this round do nothing, and the loop polls
        // again.
        if (::poll(p, 3, -1) < 0 && errno != EINTR) return;
        if (p[2].revents & POLLIN) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
            // Bytes from either side go to the other; a close (recv 0) or an error on either side,
            // or a failed send, ends both directions.
            if (n <= 0 || !SendAll(p[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)))) return;
        }
    }
}

void ServeRelay(int fd, const cloudsim::Options& options) {
    // The login line may be at most 1024 bytes and must arrive within 10 s; trailing CR and LF are
    // trimmed before CheckLogin.
    std::string line = ReadUntil(fd, "\n", 1024, 10000);
    if (line.empty()) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const cloudsim::Login login = cloudsim::CheckLogin(options, line);
    // The log names the box, never the password.
    std::fprintf(stderr, "relay login company %d box %s: %s\n", login.companyId, login.serial.c_str(),
                 login.answer.c_str());
    int upstream = -1;
    std::string answer = login.answer;
    // A good login is still answered with kNotConnected when no logger is configured (loggerPort
    // 0) or the connection to it fails.
    if (answer == "ok") {
        upstream = options.loggerPort > 0 ? ConnectLoopback(options.loggerHost, options.loggerPort) : -1;
        if (upstream < 0) answer = cloudsim::kNotConnected;
    }
    // The answer line is sent in every case; only with an open upstream does the relay go on to
    // Pump. upstream is closed here because the session thread closes only the client fd.
    if (!SendAll(fd, answer + "\n") || upstream < 0) {
        if (upstream >= 0) ::close(upstream);
        return;
    }
    Pump(fd, upstream);
    ::close(upstream);
}

// One listener per loop; each accepted fd is handed to serve on a detached thread, which closes
// the fd after serve returns.
template <typename Serve>
void AcceptLoop(int listener, Serve serve) {
    for (;;) {
        // Returns when the stop fd fires or poll fails, which lets main go on to join and shut
        // down.
        if (!WaitReadable(listener, -1)) return;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // fetch_add reserves a slot first; when the previous count was already kMaxSessions, the
        // slot is given back and the connection is closed unanswered, so the 33rd concurrent
        // connection is dropped.
        if (g_sessions.fetch_add(1) >= kMaxSessions) {
            --g_sessions;
            ::close(fd);
            continue;
        }
        // fd and serve are copied into the thread; shutdown before close ends both directions for
        // the peer, and g_sessions drops only after the fd is closed.
        std::thread([fd, serve] {
            serve(fd);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            --g_sessions;
        }).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Flags that take no value are matched before the hasValue test, so any other option given as
    // the last argument counts as bad.
    std::vector<std::string> args(argv + 1, argv + argc);
    cloudsim::Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string v = hasValue ? args[i + 1] : std::string();
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--object-bodies") {
            options.objectBodies = true;
        } else if (a == "--broken-json") {
            options.brokenJson = true;
        } else if (!hasValue) {
            ok = false;
        } else if (a == "--logger") {
            ok = cloudsim::ParseLoopbackEndpoint(v, options.loggerHost, options.loggerPort);
            ++i;
        } else if (a == "--password") {
            // The comma expressions skip the value argument; a --status outside 100 to 599 makes
            // ok false, and main exits with 2.
            options.password = v, ++i;
        } else if (a == "--content-type") {
            options.contentType = v, ++i;
        } else if (a == "--status") {
            ok = ParseInt(v, options.status) && options.status >= 100 && options.status <= 599, ++i;
        } else if (a == "--delay-ms") {
            ok = ParseInt(v, options.delayMs), ++i;
        } else if (a == "--chunk-ms") {
            ok = ParseInt(v, options.chunkMs), ++i;
        } else if (a == "--directory-port") {
            ok = ParseInt(v, options.directoryPort) && options.directoryPort <= 65535, ++i;
        } else if (a == "--relay-port") {
            ok = ParseInt(v, options.relayPort) && options.relayPort <= 65535, ++i;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(
                stderr,
                "helmscope-cloud-sim: bad option %s (--logger takes 127.0.0.1:PORT or [::1]:PORT)\n%s",
                a.c_str(), kUsage);
            return 2;
        }
    }

    // Created before the handlers are installed, so a signal always has an eventfd to write to.
    g_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // Together with MSG_NOSIGNAL in SendAll, this keeps a closed peer from ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    const int directory = Listen(options.directoryPort, error);
    // The relay listener is opened only if the directory listener was; either failure leaves error
    // set and exits with 1.
    const int relay = directory < 0 ? -1 : Listen(options.relayPort, error);
    if (relay < 0) {
        std::fprintf(stderr, "helmscope-cloud-sim: %s\n", error.c_str());
        return 1;
    }
    const int directoryPort = PortOf(directory);
    // Printed and flushed only once both listeners are bound, so a script reading stdout can
    // connect as soon as it sees the ports.
    std::printf("directory %d\nrelay %d\n", directoryPort, PortOf(relay));
    std::fflush(stdout);

    // The directory runs on its own thread and the relay on the main thread; both loops return
    // when the stop fd fires.
    std::thread http([&] { AcceptLoop(directory, [&](int fd) { ServeHttp(fd, options, directoryPort); }); });
    AcceptLoop(relay, [&](int fd) { ServeRelay(fd, options); });
    // join returns once the directory loop has seen the stop; the wait for sessions below lasts at
    // most 100 rounds of 20 ms, which is 2 s.
    http.join();
    // Sessions see the stop as well; give them a moment to end before the process does.
    for (int i = 0; i < 100 && g_sessions > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(directory);
    ::close(relay);
    return 0;
}
