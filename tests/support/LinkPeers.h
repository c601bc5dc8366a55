#pragma once
// Real peers for link tests: a loopback TCP listener, a pseudo-terminal pair, and the logger
// simulator run as a child process. Everything binds to 127.0.0.1 on ports the system assigns.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

// A listening socket on 127.0.0.1 with a system-assigned port.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    int fd() const { return fd_; }
    // The next connection (blocking, up to timeoutMs), or -1.
    int Accept(int timeoutMs = 5000);

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections (bound, never listening, closed on destruction).
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A TCP connection to 127.0.0.1:port (a receive buffer of that many bytes when positive); -1 when
// it could not be made.
int ConnectLoopback(int port, int receiveBuffer = 0);
// Sends every byte on a socket or file descriptor; false on failure.
bool SendAllBytes(int fd, const std::string& bytes);
// Reads from fd until `until` appears or timeoutMs passes; returns what arrived.
std::string ReceiveUntil(int fd, const std::string& until, int timeoutMs = 5000);

// A pseudo-terminal: the master side stays with the test, the serial side is opened by name.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    int Master() const { return master_; }
    const std::string& SlavePath() const { return path_; }

private:
    int master_ = -1;
    int slaveKeep_ = -1;
    std::string path_;
};

// helmscope-logger-sim run with arguments; waits for its "live PORT" (and "serial PATH", "config PORT")
// lines.
class LoggerSimProcess : public ChildProcess {
public:
    explicit LoggerSimProcess(const std::vector<std::string>& args);

    bool Started() const { return port_ > 0 || !serialPath_.empty(); }
    int Port() const { return port_; }
    // The configuration service's port (with --config), else 0.
    int ConfigPort() const { return configPort_; }
    const std::string& SerialPath() const { return serialPath_; }

private:
    int port_ = 0;
    int configPort_ = 0;
    std::string serialPath_;
};
