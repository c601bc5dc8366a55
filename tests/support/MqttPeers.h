#pragma once
// Peers of the MQTT relay's tests: a mosquitto broker on 127.0.0.1 (a port the system chose) that
// can be stopped and started again, and child programs (mosquitto_sub, the command line) whose
// output goes to a file read as it grows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace mqtt_test {

inline bool Have(const char* program) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"})
        if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
    return false;
}

inline std::string Which(const char* program) {
    for (const char* dir : {"/usr/sbin/", "/usr/local/sbin/", "/usr/bin/", "/usr/local/bin/"})
        if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return std::string(dir) + program;
    return program;
}

#define REQUIRE_MOSQUITTO()                                                   \
    if (!mqtt_test::Have("mosquitto") || !mqtt_test::Have("mosquitto_sub") || \
        !mqtt_test::Have("mosquitto_passwd"))                                 \
    GTEST_SKIP()                                                              \
        << "mosquitto and mosquitto-clients are not installed (scripts/install-deps.sh installs them)"

// A child program whose standard output goes to a file, read as it grows.
class Spawned {
public:
    Spawned(const std::string& program, const std::vector<std::string>& args, std::string outFile)
        : out_(std::move(outFile)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open((out_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Spawned() { Terminate(); }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // SIGTERM, then the exit status (-1 when it did not exit normally).
    int Terminate() {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        return Wait(10000);
    }
    // Waits for the exit; -1 when it did not end in time (still running) or not normally.
    int Wait(int timeoutMs) {
        const bool ended = test_support::WaitUntil(
            [&] {
                int status = 0;
                if (pid_ <= 0) return true;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            },
            std::chrono::milliseconds(timeoutMs));
        return ended ? status_ : -1;
    }
    bool Running() const { return pid_ > 0; }
    std::string Output() const { return ReadFileBytes(out_); }
    std::string Errors() const { return ReadFileBytes(out_ + ".err"); }
    // The output's JSON lines (others skipped).
    std::vector<nlohmann::json> JsonLines() const {
        std::vector<nlohmann::json> out;
        std::istringstream in(Output());
        std::string line;
        while (std::getline(in, line)) {
            nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.is_object()) out.push_back(std::move(j));
        }
        return out;
    }
    // The first JSON line for which match holds, waiting up to timeoutMs.
    std::optional<nlohmann::json> WaitFor(const std::function<bool(const nlohmann::json&)>& match,
                                          int timeoutMs = 20000) const {
        std::optional<nlohmann::json> found;
        test_support::WaitUntil(
            [&] {
                for (const nlohmann::json& j : JsonLines())
                    if (match(j)) {
                        found = j;
                        return true;
                    }
                return false;
            },
            std::chrono::milliseconds(timeoutMs), test_support::Every(std::chrono::milliseconds(50)));
        return found;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_;
};

inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// mosquitto on 127.0.0.1 with a port the system chose, persistence in the test's folder (so a
// restart keeps retained messages and the subscribers' sessions, as a production broker does). It
// logs every subscription, so that a test can wait until its subscriber is listening.
class Broker {
public:
    Broker(const TempDir& dir, const std::string& extra = "allow_anonymous true\n")
        : folder_(dir.File("broker")), port_(FreeLoopbackPort()) {
        std::filesystem::create_directories(folder_);
        WriteFileBytes(folder_ + "/mosquitto.conf", "listener " + std::to_string(port_) +
                                                        " 127.0.0.1\n"
                                                        "user root\n"
                                                        "persistence true\n"
                                                        "persistence_location " +
                                                        folder_ +
                                                        "/\n"
                                                        "max_queued_messages 100000\n"
                                                        "log_type error\nlog_type warning\n"
                                                        "log_type notice\nlog_type information\n"
                                                        "log_type subscribe\n" +
                                                        extra);
        Start();
    }
    bool Start() {
        process_ = std::make_unique<Spawned>(Which("mosquitto"),
                                             std::vector<std::string>{"-c", folder_ + "/mosquitto.conf"},
                                             folder_ + "/log." + std::to_string(++starts_));
        return test_support::WaitUntil([&] {
            const int fd = ConnectLoopback(port_);
            if (fd < 0) return false;
            ::close(fd);
            return true;
        });
    }
    // Waits until the client (by its id, mosquitto_sub -i) has subscribed to every filter since
    // the broker last started. The broker logs a subscription while it handles it and handles one
    // packet at a time, so whatever it receives after that line reaches the subscriber.
    bool WaitSubscribed(const std::string& clientId, const std::vector<std::string>& filters) const {
        return test_support::WaitUntil(
            [&] {
                const std::string log = process_ ? process_->Errors() : std::string();
                for (const std::string& filter : filters) {
                    bool seen = false;
                    std::istringstream lines(log);
                    std::string line;
                    while (!seen && std::getline(lines, line))
                        seen = line.find(": " + clientId + " ") != std::string::npos &&
                               line.size() > filter.size() &&
                               line.compare(line.size() - filter.size() - 1, std::string::npos,
                                            " " + filter) == 0;
                    if (!seen) return false;
                }
                return true;
            },
            std::chrono::milliseconds(test_support::kPatience),
            test_support::Every(std::chrono::milliseconds(50)));
    }
    void Stop() { process_.reset(); }
    int Port() const { return port_; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    int port_;
    int starts_ = 0;
    std::unique_ptr<Spawned> process_;
};

}  // namespace mqtt_test
