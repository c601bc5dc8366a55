#include "support/CloudPeers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

CloudSimProcess::CloudSimProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) < 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(HELMSCOPE_CLOUD_SIM));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HELMSCOPE_CLOUD_SIM, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Started()) {
        const std::size_t nl = text.find('\n');
        if (nl != std::string::npos) {
            const std::string line = text.substr(0, nl);
            text.erase(0, nl + 1);
            if (line.rfind("directory ", 0) == 0) directoryPort_ = std::atoi(line.c_str() + 10);
            if (line.rfind("relay ", 0) == 0) relayPort_ = std::atoi(line.c_str() + 6);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        pollfd p{out_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

CloudSimProcess::~CloudSimProcess() {
    Terminate();
    if (out_ >= 0) ::close(out_);
}

std::string CloudSimProcess::DirectoryUrl() const {
    return "http://127.0.0.1:" + std::to_string(directoryPort_);
}

int CloudSimProcess::Terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
