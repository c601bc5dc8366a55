// helmscope-logger-sim: a stand-in for the Stravik field logger, bound to loopback only.
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandLog.h"
#include "ConfigService.h"
#include "Services.h"
#include "SimOptions.h"
#include "Version.h"
#include "ZeroCommands.h"

namespace {

// Global so the signal handler can reach it. It is set before the handlers are installed.
int g_stopFd = -1;

// Only calls write on the eventfd, which is allowed inside a signal handler. Adding 1 to the count
// wakes every poll that watches the fd.
void OnSignal(int) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(g_stopFd, &one, sizeof one);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Checked before parsing, anywhere in the arguments, so --version works even next to options
    // that are invalid.
    for (const auto& a : args)
        if (a == "--version") {
            std::printf("%s\n", HELMSCOPE_VERSION);
            return 0;
        }
    SimOptions options;
    std::string error;
    bool help = false;
    if (!ParseSimOptions(args, options, error, help)) {
        if (help) {
            std::fputs(SimUsage().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "helmscope-logger-sim: %s (see --help)\n", error.c_str());
        // Exit code 2 means bad arguments; code 1 means a log or a service could not be opened.
        return 2;
    }

    g_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // A write to a pseudo-terminal that was closed, or to any peer without MSG_NOSIGNAL, then
    // returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // One log for both services: the configuration service's commands and the lines clients send
    // on the live link (comments). Kept whenever there is a configuration service or a file.
    CommandLog log;
    if ((options.config || !options.commandLog.empty()) && !log.Open(options.commandLog, error)) {
        std::fprintf(stderr, "helmscope-logger-sim: %s\n", error.c_str());
        return 1;
    }
    ZeroCommands zero;
    // The command log is handed over only when it was opened, so the live link logs nothing
    // otherwise.
    SimServer server(options, g_stopFd, log.IsOpen() ? &log : nullptr, &zero);
    if (options.tcp) {
        const int port = server.OpenTcp(error);
        if (port < 0) {
            std::fprintf(stderr, "helmscope-logger-sim: %s\n", error.c_str());
            return 1;
        }
        // Flushed at once so a parent process reading standard output learns the port before any
        // connection is made.
        std::printf("live %d\n", port);
        std::fflush(stdout);
    }
    if (options.serial) {
        const std::string path = server.OpenSerial(error);
        if (path.empty()) {
            std::fprintf(stderr, "helmscope-logger-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("serial %s\n", path.c_str());
        std::fflush(stdout);
    }
    std::unique_ptr<ConfigServer> config;
    std::thread configThread;
    if (options.config) {
        config = std::make_unique<ConfigServer>(options, g_stopFd, log, zero);
        const int port = config->Open(error);
        if (port < 0) {
            std::fprintf(stderr, "helmscope-logger-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("config %d\n", port);
        std::fflush(stdout);
        // The configuration service runs on its own thread while the main thread runs the live
        // services. Both end on the same stop fd, so the join below returns after a signal.
        configThread = std::thread([&config] { config->Run(); });
    }
    server.Run();
    if (configThread.joinable()) configThread.join();
    return 0;
}
