// helmscope-wits-gen: WITS0 frames of a cementing job for demos and tests, on loopback TCP
// sources and on a pseudo-terminal, at a chosen rate, with frames dropped, lines garbled and
// connections cut on request. Binds 127.0.0.1 only, on ports the system assigns; prints
// "wits-tcp PORT" for each source and "wits-serial PATH" for the pseudo-terminal, then runs until
// SIGINT/SIGTERM or --seconds. --bad-dates garbles date items the way failing links and rig systems
// do (letters, zeros, impossible and far-off dates).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/Numbers.h"
#include "wits/WitsFrame.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

struct Options {
    int tcp = 0;
    bool serial = false;
    double rate = 1.0;  // frames a second on every output
    double seconds = 0;
    double drop = 0;             // probability that a frame is not sent
    double garble = 0;           // probability that an item line is garbled
    double badDates = 0;         // probability that a frame's date item is garbled
    double disconnectAfter = 0;  // seconds after which a TCP client is cut (then the source listens again)
    int disconnectSource = -1;   // only this source is cut (-1: all)
    unsigned seed = 1;
};

void Usage() {
    std::fprintf(
        stderr,
        "usage: helmscope-wits-gen [--tcp N] [--serial] [--rate FRAMES_PER_SECOND] [--seconds S]\n"
        "       [--drop P] [--garble P] [--bad-dates P] [--disconnect-after S [--disconnect-source K]]\n"
        "       [--seed N]\n"
        "Sends WITS0 frames of a cementing job (record 17 and the date and time) on N loopback TCP\n"
        "sources (source K's values are offset by K so that merged columns differ) and/or a\n"
        "pseudo-terminal. P is a probability (0..1): of a frame being dropped, of an item line being\n"
        "garbled, of a frame's date being garbled (ZZZZZZ, 000000, an impossible or a far-off date).\n");
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](double& out) {
            if (i + 1 >= argc) return false;
            std::size_t used = 0;
            const std::string v = argv[++i];
            out = platform::LeadingDouble(v, &used);
            return used == v.size() && out >= 0;
        };
        double v = 0;
        if (a == "--tcp" && number(v) && v <= 16) {
            o.tcp = static_cast<int>(v);
        } else if (a == "--serial") {
            o.serial = true;
        } else if (a == "--rate" && number(o.rate) && o.rate > 0) {
        } else if (a == "--seconds" && number(o.seconds)) {
        } else if (a == "--drop" && number(o.drop) && o.drop <= 1) {
        } else if (a == "--garble" && number(o.garble) && o.garble <= 1) {
        } else if (a == "--bad-dates" && number(o.badDates) && o.badDates <= 1) {
        } else if (a == "--disconnect-after" && number(o.disconnectAfter)) {
        } else if (a == "--disconnect-source" && number(v)) {
            o.disconnectSource = static_cast<int>(v);
        } else if (a == "--seed" && number(v)) {
            o.seed = static_cast<unsigned>(v);
        } else {
            return false;
        }
    }
    return o.tcp > 0 || o.serial;
}

struct TcpSource {
    int listener = -1;
    int port = 0;
    int client = -1;
    std::chrono::steady_clock::time_point connectedAt;
};

int Listen(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// The job at t seconds: a cementing job's pressure, rate, density and volume curves.
Data JobRecord(double t, int offset) {
    Data d;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    d.tm.sec = tm.tm_sec;
    d.tm.min = tm.tm_min;
    d.tm.hour = tm.tm_hour;
    d.tm.mday = tm.tm_mday;
    d.tm.mon = tm.tm_mon;
    d.tm.year = tm.tm_year;
    d.time = static_cast<std::int64_t>(now);
    const double rate = 4.0 + 2.0 * std::sin(t / 60.0);
    d.values[0] = 2450.0 + offset;                                      // depth of the hole, m
    d.values[1] = 1500.0 + 800.0 * std::sin(t / 45.0) + 50.0 * offset;  // cement pump pressure
    d.values[2] = rate + offset;                                        // flow rate in
    d.values[3] = 1.85 + 0.05 * std::sin(t / 120.0);                    // density in
    d.values[4] = 1 + static_cast<int>(t / 600.0);                      // stage number
    d.count = 5;
    return d;
}

std::string Garble(std::string frame, std::mt19937& rng, double p) {
    if (p <= 0) return frame;
    std::uniform_real_distribution<double> u(0, 1);
    std::string out;
    std::size_t start = 0;
    while (start < frame.size()) {
        std::size_t end = frame.find('\n', start);
        end = end == std::string::npos ? frame.size() : end + 1;
        std::string line = frame.substr(start, end - start);
        const bool item = line.size() > 6 && line[0] != '&' && line[0] != '!';
        if (item && u(rng) < p) {
            switch (rng() % 3) {
                case 0:
                    line = line.substr(0, 4) + "x#?\r\n";
                    break;  // not a number
                case 1:
                    line = line.substr(0, 3) + "\r\n";
                    break;  // too short
                default:
                    line = line.substr(0, 4) + "nan\r\n";
                    break;  // NaN
            }
        }
        out += line;
        start = end;
    }
    return out;
}

// Replaces the value of the frame's date item (RRII 1705) with a garbled one, with probability p.
std::string GarbleDate(std::string frame, std::mt19937& rng, double p) {
    std::uniform_real_distribution<double> u(0, 1);
    if (p <= 0 || u(rng) >= p) return frame;
    const std::size_t at = frame.find("\n1705");
    if (at == std::string::npos || at + 11 > frame.size()) return frame;
    static const char* const kBad[] = {"ZZZZZZ", "000000", "130101", "251341", "991232"};
    std::string value;
    const unsigned pick = rng() % 6;
    if (pick < 5) {
        value = kBad[pick];
    } else {
        for (int i = 0; i < 6; ++i) value += static_cast<char>('0' + rng() % 10);
    }
    frame.replace(at + 5, 6, value);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        Usage();
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<TcpSource> tcp(static_cast<std::size_t>(o.tcp));
    for (TcpSource& s : tcp) {
        s.listener = Listen(s.port);
        if (s.listener < 0) {
            std::perror("helmscope-wits-gen: listen");
            return 1;
        }
        std::printf("wits-tcp %d\n", s.port);
    }
    int master = -1;
    if (o.serial) {
        int slave = -1;
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("helmscope-wits-gen: openpty");
            return 1;
        }
        // Raw, so the line discipline passes the frames unchanged; the slave stays open so that the
        // reader may come and go.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        std::printf("wits-serial %s\n", name);
    }
    std::fflush(stdout);

    wits::WitsFrameLayout layout;
    layout.dateId = wits::MakeWitsId(17, 5);
    layout.timeId = wits::MakeWitsId(17, 6);
    const int items[] = {8, 12, 16, 19, 24};
    for (std::size_t i = 0; i < 5; ++i) layout.valueIds[i] = wits::MakeWitsId(17, items[i]);

    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> u(0, 1);
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(1.0 / o.rate);
    auto next = start;
    while (!g_stop) {
        const auto now = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(now - start).count();
        if (o.seconds > 0 && t >= o.seconds) break;
        // Accept and cut while waiting for the next frame.
        std::vector<pollfd> fds;
        for (const TcpSource& s : tcp) fds.push_back({s.client < 0 ? s.listener : -1, POLLIN, 0});
        const int waitMs =
            static_cast<int>(std::max(0.0, std::chrono::duration<double, std::milli>(next - now).count()));
        poll(fds.data(), fds.size(), waitMs);
        for (std::size_t i = 0; i < tcp.size(); ++i) {
            TcpSource& s = tcp[i];
            if (s.client < 0 && (fds[i].revents & POLLIN)) {
                s.client = accept(s.listener, nullptr, nullptr);
                s.connectedAt = std::chrono::steady_clock::now();
            }
            const bool cut = o.disconnectAfter > 0 &&
                             (o.disconnectSource < 0 || o.disconnectSource == static_cast<int>(i)) &&
                             s.client >= 0 &&
                             std::chrono::steady_clock::now() - s.connectedAt >=
                                 std::chrono::duration<double>(o.disconnectAfter);
            if (cut) {
                close(s.client);
                s.client = -1;
                std::printf("disconnected %zu\n", i);
                std::fflush(stdout);
            }
        }
        if (std::chrono::steady_clock::now() < next) continue;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        for (std::size_t i = 0; i < tcp.size(); ++i) {
            TcpSource& s = tcp[i];
            if (s.client < 0 || u(rng) < o.drop) continue;
            std::string frame = wits::BuildWitsFrame(layout, JobRecord(t, static_cast<int>(i)));
            frame.insert(4, "1701CEMENT-JOB-1\r\n");
            frame = GarbleDate(Garble(frame, rng, o.garble), rng, o.badDates);
            if (send(s.client, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) {
                close(s.client);
                s.client = -1;
            }
        }
        if (master >= 0 && u(rng) >= o.drop) {
            const std::string frame = GarbleDate(
                Garble(wits::BuildWitsFrame(layout, JobRecord(t, 0)), rng, o.garble), rng, o.badDates);
            // Nobody reading: the frame is dropped rather than waited for.
            [[maybe_unused]] const ssize_t n = write(master, frame.data(), frame.size());
        }
    }
    for (TcpSource& s : tcp) {
        if (s.client >= 0) close(s.client);
        close(s.listener);
    }
    if (master >= 0) close(master);
    return 0;
}
