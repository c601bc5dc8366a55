/*
 * Serves a synthetic logger stream over loopback TCP. Open binds the listener, and main calls
 * Accept whenever that listener is readable. Each client then gets a thread running Stream, which
 * sends Header's text once and then one timestamped line of Values every periodMs_. The atomic
 * stop_ is the only state these threads share with their owner, and the destructor sets it before
 * joining them.
 */
#include "SwitchLogger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "jobdata/HeaderText.h"
#include "jobdata/JobHeader.h"

// Stream checks stop_ every 20 ms, so each join waits about that long unless a send is blocked.
SwitchLogger::~SwitchLogger() {
    stop_ = true;
    for (std::thread& t : clients_) t.join();
    if (listen_ >= 0) ::close(listen_);
}

// Port 0 lets the system pick, and getsockname then reads back the port actually bound. On failure
// listen_ stays open until the destructor closes it.
int SwitchLogger::Open(int port, std::string& error) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listen_, 4) < 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        error = std::string("listening on 127.0.0.1: ") + std::strerror(errno);
        return -1;
    }
    return ntohs(a.sin_port);
}

std::string SwitchLogger::Header() {
    JobHeader h;
    // Column 0 is the pressure and columns 1 to 8 are the switches, in the order Values returns
    // them.
    h.varCount = 9;
    h.names[0] = "Pressure";
    h.units[0] = "psi";
    h.variableList[0] = 0;
    for (int n = 1; n <= 8; ++n) {
        h.names[static_cast<std::size_t>(n)] = "PresSwitch" + std::to_string(n);
        h.units[static_cast<std::size_t>(n)] = "on";
        h.variableList[static_cast<std::size_t>(n)] = n;
    }
    h.dialName = "Pressure";
    h.dialIndex = 0;
    h.dialMin = 0;
    h.dialMax = 15000;
    return FormatHeaderText(h);
}

std::vector<double> SwitchLogger::Values(long long i) const {
    // Up to the top and back down, over and over.
    const double cycle = 2 * kTop;
    double along = std::fmod(static_cast<double>(i) * ramp_, cycle);
    const double pressure = along <= kTop ? along : cycle - along;
    std::vector<double> v{pressure};
    // At 1000 psi, switches 1 and 2 (set points 400 and 800) read 0 and switches 3 to 8 read 1; at
    // 3500 psi all eight read 0.
    for (int n = 1; n <= 8; ++n) v.push_back(pressure >= n * kSetPointStep ? 0.0 : 1.0);
    return v;
}

void SwitchLogger::Accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Threads are joined only in the destructor, so clients_ grows by one with every connection.
    clients_.emplace_back([this, fd] { Stream(fd); });
}

void SwitchLogger::Stream(int fd) {
    auto send = [fd](const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    bool ok = send(Header());
    // i counts per client, so each new client's ramp starts again at 0 psi.
    for (long long i = 0; ok && !stop_; ++i) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char buf[64];
        // The date is month/day/year, and the hundredths are always ".00" because time() has
        // whole-second resolution.
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d.00", tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::string line = buf;
        for (double v : Values(i)) {
            std::snprintf(buf, sizeof buf, " %.2f", v);
            line += buf;
        }
        ok = send(line + "\r\n");
        // Sleeps in 20 ms steps so that a stop is noticed without waiting out the full period.
        for (int waited = 0; ok && waited < periodMs_ && !stop_; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
}
