/*
 * Runs a program with its standard output on a pipe and returns that output as lines. ReadMore is
 * the only call that blocks: it appends raw bytes to pending_, and WaitForLine and
 * ReadAnnouncements cut whole lines off its front, so bytes read by one call are kept for the
 * next. The destructor calls Terminate, which clears pid_ so a second call does nothing.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    // If the pipe cannot be made, pid_ and out_ stay -1, so every later read gives up at once and
    // Terminate returns -1.
    if (::pipe2(out, O_CLOEXEC) < 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        return;
    }
    out_ = out[0];
}

ChildProcess::~ChildProcess() {
    Terminate();
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::ReadMore(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{out_, POLLIN, 0};
    if (out_ < 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[512];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::string ChildProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::size_t nl;
        while ((nl = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            // This is a starts-with test: prefix "config " and line "config 4100" give "4100". A
            // half line with no newline yet stays in pending_.
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
    } while (ReadMore(end));
    return {};
}

void ChildProcess::ReadAnnouncements(const std::function<void(const std::string&)>& onLine,
                                     const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        const std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            onLine(line);
        } else if (!ReadMore(end)) {
            break;
        }
    }
}

int ChildProcess::Terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child killed by the SIGTERM itself did not exit normally, so the result is -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
