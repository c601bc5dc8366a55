#pragma once
// A TCP server that sends the same texts to every connected viewer and reads comment lines back.
// Standalone Asio with an io_context run by two worker threads; each connection has one write in
// flight and a queue of whole texts behind it.
//
// Bounds and rules:
// - A viewer's queue holds at most maxBacklogBytes; a viewer that stops reading past that is
//   disconnected (reported like any disconnect and counted in DroppedViewers), so it slows neither
//   the other viewers nor the caller of Broadcast, which only queues.
// - With a password, a viewer must send "password:TEXT" first (within loginTimeoutMs); it is then
//   answered "ok" and gets the stream, or "err401 wrong password" and is closed. Without a password
//   a viewer gets the stream as soon as it connects.
// - A viewer that connects mid-job first receives the last header and the last data line.
// - Received lines are at most 4,095 bytes (older bytes of a longer line are dropped); "##" lines
//   go to the comment handler, whose reply goes to that viewer only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobdata/Data.h"
#include "platform/ErrorRecord.h"

namespace network {

struct ServerOptions {
    std::string bindAddress;  // dotted IPv4; "ALL" or "" binds every local address
    int port = 0;             // 0: the system chooses (see Port())
    std::string password;     // empty: no login
    std::size_t maxBacklogBytes = std::size_t{1} << 20;
    int loginTimeoutMs = 10000;
};

class ConnectionServer {
public:
    static constexpr int kWorkers = 2;
    static constexpr int kBacklog = 20;
    static constexpr std::size_t kLineLimit = 4095;
    static constexpr int kSendBuffer = 64 * 1024;  // each viewer's kernel send buffer
    // A comment a viewer sent, and how to answer that viewer (any thread, any time).
    using CommentHandler = std::function<void(std::string comment, std::function<void(std::string)> reply)>;
    // A viewer was admitted (connected true) or left; any worker thread.
    using Notice = std::function<void(int port, bool connected)>;

    ConnectionServer(ServerOptions options, CommentHandler onComment, Notice notice);
    ~ConnectionServer();
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Binds, listens and starts the workers. On failure nothing runs and the record holds the
    // system's code and text (EADDRINUSE when the port is taken).
    platform::ErrorRecord Start();
    // Closes every connection and ends the workers (waits for them).
    void Shutdown();

    // Queues text to every admitted viewer.
    void Broadcast(const std::string& text);
    // Stores the header or data line that a later viewer gets first, then broadcasts it.
    void BroadcastHeader(const std::string& text);
    void BroadcastLine(const std::string& text);
    // The same for a data line given as its record: with no viewer admitted, the record is only
    // kept and formatted when a viewer is admitted (a replay would otherwise spend most of its
    // time writing lines nobody receives).
    using LineFormatter = std::string (*)(const Data& record);
    void BroadcastRecordLine(const Data& record, LineFormatter format);
    void SetPassword(const std::string& password);

    int ClientCount() const;
    int Port() const { return port_.load(); }
    std::uint64_t DroppedViewers() const { return dropped_.load(); }

private:
    class Session;
    struct Io;
    void Accept();
    // Admits a viewer and gives the texts it gets first.
    void Admit(const std::shared_ptr<Session>& session, std::string& header, std::string& line);
    void Closed(Session* session, bool wasAdmitted);
    std::string Password() const;
    // Which last text a broadcast replaces, for viewers that join later.
    enum class Last { None, Header, Line };
    void Send(const std::string& text, Last keep);

    ServerOptions options_;
    CommentHandler onComment_;
    Notice notice_;
    std::unique_ptr<Io> io_;
    std::vector<std::thread> workers_;
    std::atomic<int> port_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // sessions, last texts, password
    std::set<std::shared_ptr<Session>> admitted_;
    std::set<std::shared_ptr<Session>> pending_;  // connected, not yet logged in
    std::string lastHeader_;
    std::string lastLine_;
    // A last data line not formatted yet (no viewer was there); replaces lastLine_ when set.
    LineFormatter pendingFormat_ = nullptr;
    Data pendingRecord_;
};

// Whether a start failed because the address and port are in use by another server.
bool IsAddressInUse(const platform::ErrorRecord& error);

}  // namespace network
