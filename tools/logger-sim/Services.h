#pragma once
// The simulator's services: the live stream on a loopback TCP port and on a pseudo-terminal.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommandLog.h"
#include "SessionThreads.h"
#include "SimOptions.h"
#include "ZeroCommands.h"

class SimServer {
public:
    // stopFd: readable once the simulator is to end. log (lines clients send on the live link)
    // and zero (the configuration service's zeroing) may be null; they outlive the server.
    SimServer(const SimOptions& options, int stopFd, CommandLog* log = nullptr,
              const ZeroCommands* zero = nullptr)
        : options_(options), stopFd_(stopFd), log_(log), zero_(zero) {}
    ~SimServer();

    // Binds 127.0.0.1 (the given port or one the system assigns); the port, or -1 with error set.
    int OpenTcp(std::string& error);
    // Opens a pseudo-terminal; the path of its serial side, or "" with error set.
    std::string OpenSerial(std::string& error);
    // Serves until the stop fd becomes readable, then ends every session.
    void Run();

private:
    void AcceptLoop();
    void SerialLoop();
    // What a client sent on the live link that has not yet ended in a line feed.
    struct LiveInput {
        int connection = 0;
        std::string pending;
    };
    void ServeClient(int fd, bool socket);
    bool RelayLogin(int fd);
    // Writes everything, waiting for room; false when the peer went away or the stop came.
    bool SendAll(int fd, const std::string& text, bool socket);
    // Waits ms or until the stop; false on the stop or when the peer hung up. What the client
    // sends meanwhile is read (and logged, with input).
    bool Sleep(int fd, int ms, bool socket, LiveInput* input = nullptr);
    void LogLiveInput(LiveInput& input, const char* bytes, std::size_t n);
    bool Stopping() const;

    SimOptions options_;
    int stopFd_;
    int listenFd_ = -1;
    int ptyMaster_ = -1;
    std::mutex liveLogMutex_;  // appends of the live link's input (--live-log)
    CommandLog* log_;
    const ZeroCommands* zero_;
    std::atomic<int> liveConnections_{0};
    SessionThreads sessions_;
};
