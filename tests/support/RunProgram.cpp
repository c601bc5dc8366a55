/*
 * RunProgram starts a program with its three standard streams on pipes, writes the input while
 * collecting output and errors until both pipes close, then reaps the child and returns its exit
 * status. ProgramProcess starts a program with standard input from /dev/null and keeps the read
 * ends of its output pipes; Wait drains them into outText_ and errText_ until both close or the
 * deadline passes, then reaps the child. Its destructor kills and reaps a child that Wait has not
 * reaped.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "support/Poll.h"

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    ProgramResult result;
    int in[2], out[2], err[2];
    // No child is started when a pipe cannot be made.
    if (pipe(in) || pipe(out) || pipe(err)) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child closes every pipe end after dup2, so closing the parent's in[1] is what gives
        // the program end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A write to a program that already ended then fails with an error instead of ending the test,
    // and stdin is closed below.
    std::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so a large input is written a piece at a time while output is still read, and
    // neither side waits on the other.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    // Empty input: the program sees end of file at once.
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // Once stdin is closed only the two output pipes are polled.
        const int nfds = in[1] >= 0 ? 3 : 2;
        // Sixty seconds without any event, or a poll error, ends the reading.
        if (poll(fds, nfds, 60000) <= 0) break;
        if (nfds == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP alone still reads: read returns 0 and the stream is marked closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status of 127 also comes from a failed execv in the child.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramProcess::ProgramProcess(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out)) return;
    // The first pipe is closed here; pid_ stays -1, so Wait returns false.
    if (pipe(err)) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // A program reading standard input sees end of file at once.
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {devNull, out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // A peer of the test that writes to the program after it ended must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = pid;
    out_ = out[0];
    err_ = err[0];
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0) {
        // A program still running is ended and reaped; after a successful Wait pid_ is -1 and this
        // is skipped.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

bool ProgramProcess::Signal(int signal) const {
    return pid_ > 0 && kill(pid_, signal) == 0;
}

bool ProgramProcess::Wait(int ms, ProgramResult& result) {
    if (pid_ <= 0) return false;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    while (out_ >= 0 || err_ >= 0) {
        // Recomputed each pass so that several polls together stay within ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // A timeout or interrupted poll goes back to the deadline check above.
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? outText_ : errText_).append(buf, static_cast<std::size_t>(n));
            } else {
                // End of file or an error closes that stream; its descriptor becomes -1, which
                // poll ignores and the check above skips.
                close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
    }
    // Both pipes closed: the program is ending (a grandchild holding them is not expected here).
    int status = 0;
    pid_t r = 0;
    // Gets only the time left after draining, but WaitUntil still takes one look when none is
    // left.
    test_support::WaitUntil(
        [&] {
            r = waitpid(pid_, &status, WNOHANG);
            return r != 0;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    // 0 means still running at the deadline: pid_ is kept, so a later Wait or the destructor deals
    // with it.
    if (r != pid_) return false;
    pid_ = -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The text accumulates across calls, so a later successful Wait returns everything read so
    // far.
    result.out = outText_;
    result.err = errText_;
    return true;
}
