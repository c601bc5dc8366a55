#include "Interrupt.h"

#include "link/TcpDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
int g_pipe[2] = {-1, -1};

std::mutex& ActionsMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>*>& ActionFunctions() {
    static std::vector<std::function<void()>*> list;
    return list;
}

// Async-signal-safe: a flag and one write. The pipe is never read, so it stays readable.
void Handler(int) {
    if (g_interrupted) return;
    g_interrupted = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

void Watch() {
    pollfd p{g_pipe[0], POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(ActionsMutex());
    for (auto* action : ActionFunctions()) (*action)();
}

}  // namespace

void InstallInterruptHandling() {
    if (g_pipe[0] >= 0) return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR and looks again
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    CTcpDevice::SetProcessCancelFd(g_pipe[0]);
    // Blocked in poll until the interrupt; it ends with the process.
    std::thread(Watch).detach();
}

bool Interrupted() {
    return g_interrupted != 0;
}

int InterruptFd() {
    return g_pipe[0];
}

OnInterrupt::OnInterrupt(std::function<void()> action) : action_(std::move(action)) {
    {
        std::lock_guard lock(ActionsMutex());
        if (!g_interrupted) {
            ActionFunctions().push_back(&action_);
            return;
        }
    }
    action_();
}

OnInterrupt::~OnInterrupt() {
    std::lock_guard lock(ActionsMutex());
    auto& list = ActionFunctions();
    list.erase(std::remove(list.begin(), list.end(), &action_), list.end());
}

}  // namespace cli
