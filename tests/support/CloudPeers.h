#pragma once
// helmscope-cloud-sim run with arguments: the simulated cloud directory and relay on 127.0.0.1.
#include <sys/types.h>

#include <string>
#include <vector>

class CloudSimProcess {
public:
    // Waits (up to 10 s) for its "directory PORT" and "relay PORT" lines.
    explicit CloudSimProcess(const std::vector<std::string>& args);
    ~CloudSimProcess();
    CloudSimProcess(const CloudSimProcess&) = delete;
    CloudSimProcess& operator=(const CloudSimProcess&) = delete;

    bool Started() const { return directoryPort_ > 0 && relayPort_ > 0; }
    int DirectoryPort() const { return directoryPort_; }
    int RelayPort() const { return relayPort_; }
    // "http://127.0.0.1:PORT".
    std::string DirectoryUrl() const;
    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
    int Terminate();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int directoryPort_ = 0;
    int relayPort_ = 0;
};
