#pragma once
// Peers of the configuration-service tests: the logger simulator's configuration service with its
// command log, and a real FTP server (Debian's pyftpdlib) on loopback. Both bind 127.0.0.1 on ports
// the system assigns.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

// helmscope-logger-sim serving only its configuration service, logging commands to a file.
class ConfigSim {
public:
    ConfigSim(const std::string& folder, const std::vector<std::string>& extraArgs);
    int Port() const { return port_; }
    const std::string& FilesDir() const { return files_; }
    // Every command logged so far.
    std::vector<nlohmann::json> Commands() const;
    // Waits until at least n commands are logged; returns them.
    std::vector<nlohmann::json> WaitForCommands(std::size_t n, int timeoutMs = 20000) const;
    // The texts of the logged commands whose name is one of names, in order.
    std::vector<std::string> Texts(const std::vector<std::string>& names) const;

private:
    std::string files_;
    std::string log_;
    ChildProcess process_;
    int port_ = 0;
};

// pyftpdlib serving folder anonymously with write permission; Port() 0 when Python or pyftpdlib
// is missing (SkipReason() says which). sendLimit > 0 sends downloads at that many bytes a second
// (a slow card, to catch a transfer half-way).
class FtpServer {
public:
    explicit FtpServer(const std::string& folder, long sendLimit = 0);
    int Port() const { return port_; }
    const std::string& SkipReason() const { return skip_; }

private:
    std::string skip_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};
