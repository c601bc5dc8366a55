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
//   answered "ok" and gets the stream, or "err401 wrong password" and is closed; an empty
//   password, another line or none at all within the time is answered "err401 password required"
//   before the connection closes. Wrong passwords slow the next ones from the same address (see
//   LoginGuard); each is reported to the login-failure handler. Without a password a viewer gets
//   the stream as soon as it connects.
// - At most maxViewers viewers are served and at most maxPendingLogins connections wait for their
//   login; a connection beyond that is answered "err503 ..." and closed at once. A connection that
//   would leave fewer than reserveDescriptors of the process's descriptors free (counted below
//   FD_SETSIZE, see Start) is closed the same way, so the recording can always open its files;
//   accepting then pauses briefly, as after a failed accept (50 ms, doubling up to 1 s), so a
//   flood cannot keep a processor busy.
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
#include "network/ViewerLines.h"
#include "platform/ErrorRecord.h"

namespace network {

class LoginGuard;

struct ServerOptions {
    static constexpr int kDefaultMaxViewers = 64;
    static constexpr int kDefaultMaxPendingLogins = 16;
    static constexpr int kDefaultReserveDescriptors = 64;
    std::string bindAddress;  // dotted IPv4; "ALL" or "" binds every local address
    int port = 0;             // 0: the system chooses (see Port())
    std::string password;     // empty: no login
    std::size_t maxBacklogBytes = std::size_t{1} << 20;
    int loginTimeoutMs = 10000;
    int maxViewers = kDefaultMaxViewers;
    int maxPendingLogins = kDefaultMaxPendingLogins;
    int reserveDescriptors = kDefaultReserveDescriptors;
    // Shared by the servers that ask the same password; null: the server keeps its own.
    std::shared_ptr<LoginGuard> guard;
};

class ConnectionServer {
public:
    static constexpr int kWorkers = 2;
    static constexpr int kBacklog = 20;
    static constexpr std::size_t kLineLimit = ViewerLineBuffer::kLineLimit;
    static constexpr int kSendBuffer = 64 * 1024;  // each viewer's kernel send buffer
    // A comment a viewer sent, and how to answer that viewer (any thread, any time).
    using CommentHandler = std::function<void(std::string comment, std::function<void(std::string)> reply)>;
    // A viewer was admitted (connected true) or left; any worker thread, or the one that shuts
    // the server down (every viewer served then leaves, so a count kept from notices stays right).
    using Notice = std::function<void(int port, bool connected)>;
    // A wrong password came from peer (its address); failures: that address's so far. Any worker
    // thread.
    using LoginFailure = std::function<void(int port, const std::string& peer, int failures)>;

    ConnectionServer(ServerOptions options, CommentHandler onComment, Notice notice);
    ~ConnectionServer();
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Binds, listens and starts the workers. On failure nothing runs and the record holds the
    // system's code and text (EADDRINUSE when the port is taken).
    platform::ErrorRecord Start();
    // Set before Start.
    void SetLoginFailureHandler(LoginFailure handler) { onLoginFailure_ = std::move(handler); }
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
    // Connections closed at once: over a cap or short of descriptors.
    std::uint64_t RefusedConnections() const { return refused_.load(); }
    // Accepts that failed (no descriptor, no memory); each pauses accepting.
    std::uint64_t AcceptFailures() const { return acceptFailures_.load(); }
    std::uint64_t LoginFailures() const { return loginFailures_.load(); }
    // Viewers served, connections waiting for their login.
    int PendingLogins() const;

private:
    class Session;
    struct Io;
    void Accept();
    // Accepting again after a pause that doubles with each failure in a row.
    void AcceptLater();
    // Whether an accepted descriptor leaves too few free (descriptors are handed out lowest first,
    // so every one below it is in use).
    bool ShortOfDescriptors(int fd) const;
    // Admits a viewer and gives the texts it gets first; false when maxViewers are served.
    bool Admit(const std::shared_ptr<Session>& session, std::string& header, std::string& line);
    void Closed(Session* session, bool wasAdmitted);
    void LoginFailed(const std::string& peer, int failures);
    std::string Password() const;
    // Which last text a broadcast replaces, for viewers that join later.
    enum class Last { None, Header, Line };
    void Send(const std::string& text, Last keep);

    ServerOptions options_;
    CommentHandler onComment_;
    Notice notice_;
    LoginFailure onLoginFailure_;
    std::shared_ptr<LoginGuard> guard_;
    std::unique_ptr<Io> io_;
    std::vector<std::thread> workers_;
    std::atomic<int> port_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> acceptFailures_{0};
    std::atomic<std::uint64_t> loginFailures_{0};
    int acceptPauseMs_ = 0;            // the accept chain's own (one accept or pause at a time)
    long long descriptorCeiling_ = 0;  // the lowest descriptor that leaves too few free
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
