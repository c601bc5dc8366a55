#pragma once
// What the kernel says a thread is doing, for tests that must act while a call is blocked inside
// (a cancel, a stop, a signal): a thread that is asleep ('S' in /proc) waits on something, a
// thread that has not got there yet is still running. Polled with test_support::WaitUntil.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The kernel's one-letter state of a thread (R running, S asleep, D in a disk wait...); '?' when
// there is no such thread.
inline char ThreadStateOf(pid_t pid, pid_t tid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return '?';
    return text[close + 2];
}

// A thread of this process: the thread marks itself, the test asks whether it is asleep.
class ThreadWatch {
public:
    // On the thread to watch.
    void Mark() { tid_ = static_cast<pid_t>(::syscall(SYS_gettid)); }
    // Marked and now asleep: blocked in a wait.
    bool Asleep() const {
        const pid_t tid = tid_.load();
        return tid > 0 && ThreadStateOf(::getpid(), tid) == 'S';
    }

private:
    std::atomic<pid_t> tid_{0};
};

// Whether every thread of another process is asleep: nothing in it runs, it waits (on a peer, a
// time-out, a signal). False when the process has gone.
inline bool AllThreadsAsleep(pid_t pid) {
    std::error_code error;
    int threads = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ++threads;
        if (ThreadStateOf(pid, static_cast<pid_t>(std::stol(task.path().filename().string()))) != 'S')
            return false;
    }
    return !error && threads > 0;
}

}  // namespace test_support
