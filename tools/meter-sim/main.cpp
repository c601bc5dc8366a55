// helmscope-meter-sim: bench instruments on pseudo-terminals for demos and tests. Prints one line
// "KIND PATH" per meter (in the order given), then serves until SIGINT or SIGTERM.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MeterSim.h"
#include "SwitchLogger.h"

namespace {

// The signal handler writes to this eventfd. poll watches it as fds[0], so a signal ends the serve
// loop.
int g_stopFd = -1;

// Each signal adds 1 to the eventfd counter, which makes it readable; write is one of the calls
// permitted inside a signal handler.
void OnSignal(int) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(g_stopFd, &one, sizeof one);
}

const char* kUsage =
    "usage: helmscope-meter-sim --meter KIND[:FAULT[@N]][=START] [--meter ...]\n"
    "Serves simulated bench instruments, each on its own pseudo-terminal, and prints one line\n"
    "\"KIND PATH\" per meter. KIND: pressure (a gauge answering in psi), multimeter, multimeter-5491b\n"
    "(a multimeter identifying itself as a 5491B), temp (a temperature meter). FAULT, from the\n"
    "meter's Nth answered command on (0 by default): silent, garbage, bar (the gauge reports bar),\n"
    "long (the gauge talks on without its end byte), vanish (the pseudo-terminal closes). START is\n"
    "the first reading (psi, A or degrees C); each reply moves it on by a small step.\n"
    "--switch-logger also serves a logger for pressure-switch calibrations on 127.0.0.1 and prints\n"
    "\"logger PORT\": Pressure and PresSwitch1..PresSwitch8, the pressure ramping up to 4000 psi and\n"
    "back by --ramp PSI (100) a line, one line every --period MS (1000); switch n opens at n x 400 psi.\n"
    "--logger-port N listens on that port instead of one the system chooses.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<MeterSetup> setups;
    bool switchLogger = false;
    int loggerPort = 0, periodMs = 1000;
    double ramp = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A --meter with no following argument falls through to the unknown-argument error.
        if (a == "--meter" && i + 1 < argc) {
            MeterSetup setup;
            std::string error;
            if (!ParseMeterSetup(argv[++i], setup, error)) {
                std::fprintf(stderr, "helmscope-meter-sim: %s\n", error.c_str());
                return 2;
            }
            setups.push_back(setup);
            continue;
        }
        if (a == "--switch-logger") {
            switchLogger = true;
            continue;
        }
        // All three values are parsed as doubles and then checked. The port and the period must be
        // whole numbers, the port at most 65535 and the period at least 1 ms. Only --ramp may be
        // fractional, e.g. "--ramp 2.5".
        if ((a == "--logger-port" || a == "--period" || a == "--ramp") && i + 1 < argc) {
            const std::string v = argv[++i];
            char* end = nullptr;
            const double n = std::strtod(v.c_str(), &end);
            const bool whole = n == static_cast<int>(n);
            if (end == v.c_str() || *end != '\0' || n < 0 || (a != "--ramp" && !whole) ||
                (a == "--logger-port" && n > 65535) || (a == "--period" && n < 1)) {
                std::fprintf(stderr, "helmscope-meter-sim: %s takes a number\n", a.c_str());
                return 2;
            }
            if (a == "--logger-port") loggerPort = static_cast<int>(n);
            if (a == "--period") periodMs = static_cast<int>(n);
            if (a == "--ramp") ramp = n;
            continue;
        }
        std::fprintf(stderr, "helmscope-meter-sim: unknown argument %s\n%s", a.c_str(), kUsage);
        return 2;
    }
    // Usage errors exit with 2; failures to open a meter or the logger exit with 1.
    if (setups.empty() && !switchLogger) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The handlers are installed after argument parsing and before any pseudo-terminal is opened.
    g_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    std::vector<std::unique_ptr<SimMeter>> meters;
    for (const MeterSetup& setup : setups) {
        auto meter = std::make_unique<SimMeter>(setup);
        std::string error;
        const std::string path = meter->Open(error);
        if (path.empty()) {
            std::fprintf(stderr, "helmscope-meter-sim: %s\n", error.c_str());
            return 1;
        }
        // Paths are printed in --meter order as each meter opens, so on a later failure the
        // earlier lines are already out.
        std::printf("%s %s\n", MeterKindName(setup.kind), path.c_str());
        meters.push_back(std::move(meter));
    }
    std::unique_ptr<SwitchLogger> logger;
    if (switchLogger) {
        logger = std::make_unique<SwitchLogger>(periodMs, ramp);
        std::string error;
        const int port = logger->Open(loggerPort, error);
        if (port < 0) {
            std::fprintf(stderr, "helmscope-meter-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("logger %d\n", port);
    }
    // Flushing makes the "KIND PATH" and "logger PORT" lines reach a reader on a pipe before the
    // program blocks in poll.
    std::fflush(stdout);

    for (;;) {
        // The descriptor list is rebuilt every round, so a vanished meter (MasterFd -1) drops out.
        // order maps poll slots from first onward back to their meters. With a logger, its
        // listener is fds[1] and the meters begin at index 2.
        std::vector<pollfd> fds{{g_stopFd, POLLIN, 0}};
        if (logger) fds.push_back({logger->ListenFd(), POLLIN, 0});
        const std::size_t first = fds.size();
        std::vector<SimMeter*> order;
        for (auto& m : meters)
            if (m->MasterFd() >= 0) {
                fds.push_back({m->MasterFd(), POLLIN, 0});
                order.push_back(m.get());
            }
        const int r = ::poll(fds.data(), fds.size(), -1);
        // When a signal interrupts poll, the loop goes round again, and the now-readable eventfd
        // ends it.
        if (r < 0 && errno != EINTR) return 1;
        if (fds[0].revents) break;
        if (logger && (fds[1].revents & POLLIN)) logger->Accept();
        for (std::size_t i = first; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) order[i - first]->Serve();
    }
    return 0;
}
