/*
 * Starts a simulator program as a child whose standard output goes into a pipe, hands the lines it
 * prints to a caller-supplied callback until a condition holds, and stops it with SIGTERM. The
 * constructor sets pid_ and out_ only on success, so a failed pipe or fork leaves both at -1, and
 * ReadAnnouncements and Terminate then do nothing. The destructor calls Terminate before closing
 * the read end of the pipe.
 */
#include "support/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

SimProcess::SimProcess(const char* program, const std::vector<std::string>& args) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 below gives it a descriptor
    // 1 without that flag, so only its standard output stays open.
    if (::pipe2(out, O_CLOEXEC) < 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // When fork fails, pid_ stays negative, so Terminate later returns -1 without signalling
    // anything.
    if (pid_ < 0) {
        ::close(out[0]);
        return;
    }
    out_ = out[0];
}

SimProcess::~SimProcess() {
    Terminate();
    if (out_ >= 0) ::close(out_);
}

void SimProcess::ReadAnnouncements(const std::function<void(const std::string&)>& onLine,
                                   const std::function<bool()>& done) {
    if (out_ < 0) return;
    std::string text;
    // One 10 s deadline covers the whole call, not each line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // Lines already buffered go out before anything more is read; a partial last line is
        // dropped when the call returns.
        const std::size_t nl = text.find('\n');
        if (nl != std::string::npos) {
            onLine(text.substr(0, nl));
            text.erase(0, nl + 1);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        pollfd p{out_, POLLIN, 0};
        // A time-out, a poll error or the deadline passing ends the reading.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

int SimProcess::Terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
