#pragma once
// helmscope-cloud-sim run with arguments: the simulated cloud directory and relay on 127.0.0.1.
#include <string>
#include <vector>

#include "support/ChildProcess.h"

class CloudSimProcess : public ChildProcess {
public:
    // Waits (up to 10 s) for its "directory PORT" and "relay PORT" lines.
    explicit CloudSimProcess(const std::vector<std::string>& args);

    bool Started() const { return directoryPort_ > 0 && relayPort_ > 0; }
    int DirectoryPort() const { return directoryPort_; }
    int RelayPort() const { return relayPort_; }
    // "http://127.0.0.1:PORT".
    std::string DirectoryUrl() const;

private:
    int directoryPort_ = 0;
    int relayPort_ = 0;
};
