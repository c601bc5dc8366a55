/*
 * Wraps one ConnectionServer behind a mutex and relays the job's headers, records and comments to
 * its viewers. The setters for limits, login guard and failure handler only store values, and
 * Start copies them into a new ConnectionServer, so they take effect on the next Start or Restart.
 * Start also replays the last formatted header and the last record, so a server started during a
 * job greets its viewers with current data. ApplySettings compares the old and new settings to
 * choose between a password change and a restart, then does the same for the alternate instance.
 */
#include "network/DataServer.h"

#include "network/LoginGuard.h"
#include "network/ServerTexts.h"

namespace network {

DataServer::DataServer(std::string version, CommentForwarder* forwarder, bool secondary)
    : version_(std::move(version)),
      forwarder_(forwarder),
      secondary_(secondary),
      guard_(std::make_shared<LoginGuard>()) {}

void DataServer::SetLimits(const ServerLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

void DataServer::SetLoginGuard(std::shared_ptr<LoginGuard> guard) {
    std::lock_guard lock(mutex_);
    // A null guard is ignored, so the instance keeps a guard to hand to the server options.
    if (guard) guard_ = std::move(guard);
}

void DataServer::SetLoginFailureHandler(ConnectionServer::LoginFailure handler) {
    std::lock_guard lock(mutex_);
    onLoginFailure_ = std::move(handler);
}

DataServer::~DataServer() {
    Stop();
}

platform::ErrorRecord DataServer::Start(const std::string& bindAddress, int port, const std::string& password,
                                        ConnectionServer::Notice notice) {
    std::lock_guard lock(mutex_);
    notice_ = std::move(notice);
    // Any earlier server is dropped first, so Start on a running instance replaces it, and a
    // failed start leaves the instance stopped.
    server_.reset();
    ServerOptions options;
    options.bindAddress = bindAddress;
    options.port = port;
    options.password = password;
    options.maxViewers = limits_.maxViewers;
    options.maxPendingLogins = limits_.maxPendingLogins;
    options.guard = guard_;
    CommentForwarder* forwarder = forwarder_;
    // The lambda captures the pointer rather than this. With no forwarder, a viewer's comment gets
    // an immediate negative reply instead of no reply.
    auto onComment = [forwarder](std::string comment, std::function<void(std::string)> reply) {
        if (forwarder)
            forwarder->Forward(std::move(comment), std::move(reply));
        else
            reply(FormatCommentReply(false, "Comments are not forwarded by this server"));
    };
    auto server = std::make_unique<ConnectionServer>(options, onComment, notice_);
    server->SetLoginFailureHandler(onLoginFailure_);
    // The result is kept in error_ for LastError, whether the start failed or not.
    error_ = server->Start();
    if (error_.failed) return error_;
    // A viewer that connects first gets the job's current header and latest line.
    if (!lastHeader_.empty()) server->BroadcastHeader(lastHeader_);
    if (lastRecord_) server->BroadcastRecordLine(*lastRecord_, FormatServerRecord);
    // server_ is set only after a successful start and replay, so after a failed Start IsRunning
    // stays false.
    server_ = std::move(server);
    return error_;
}

platform::ErrorRecord DataServer::Restart(const std::string& bindAddress, int port,
                                          const std::string& password) {
    ConnectionServer::Notice notice;
    {
        std::lock_guard lock(mutex_);
        // The notice is copied under the lock, which is released before Start because Start takes
        // the same mutex itself.
        notice = notice_;
    }
    return Start(bindAddress, port, password, notice);
}

void DataServer::Stop() {
    std::unique_ptr<ConnectionServer> server;
    {
        std::lock_guard lock(mutex_);
        // Swapping the server out under the lock makes relays and IsRunning see a stopped instance
        // at once.
        server.swap(server_);
    }
    server.reset();  // waits for the workers, outside the lock
}

bool DataServer::IsRunning() const {
    std::lock_guard lock(mutex_);
    return server_ != nullptr;
}

void DataServer::RelayHeader(const JobHeader& header) {
    std::lock_guard lock(mutex_);
    // The formatted text is cached even while stopped, so a later Start can replay it.
    lastHeader_ = FormatServerHeader(header, secondary_, version_);
    if (server_) server_->BroadcastHeader(lastHeader_);
}

void DataServer::RelayRecord(const Data& record) {
    std::lock_guard lock(mutex_);
    // The raw record is stored rather than its text, because formatting happens in
    // BroadcastRecordLine.
    lastRecord_ = record;
    if (server_) server_->BroadcastRecordLine(record, FormatServerRecord);
}

void DataServer::RelayComment(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Formatting is skipped when nobody is connected. Comments are not cached, so viewers that
    // connect later never get them.
    if (server_ && server_->ClientCount() > 0) server_->Broadcast(FormatServerComment(text));
}

void DataServer::ApplySettings(const DataServerSettings& before, const DataServerSettings& now) {
    // Example: the same ip with the port going from 5000 to 5001 gives sameEndpoint false and a
    // restart. A change of password only keeps the connections and swaps the password.
    const bool sameEndpoint = before.ip == now.ip && before.port == now.port;
    bool running;
    {
        std::lock_guard lock(mutex_);
        running = server_ != nullptr;
        if (sameEndpoint && server_) server_->SetPassword(now.password);
    }
    // Restart runs outside the lock because Start takes it. A stopped instance is started even
    // when the endpoint is unchanged.
    if (!sameEndpoint || !running) Restart(now.ip, now.port, now.password);
    if (!alternate_) return;
    // An alternate channel number of 0 or below stops the alternate.
    if (now.alternateChannel <= 0) {
        alternate_->Stop();
    } else if (before.ip != now.ip || before.alternateChannel != now.alternateChannel ||
               !alternate_->IsRunning()) {
        // The alternate restarts when the address or its channel changed, or when it is not
        // running, and the restart carries the new password.
        alternate_->Restart(now.ip, now.alternateChannel, now.password);
    } else {
        // Otherwise the code takes the alternate's own mutex and changes only its password,
        // leaving its connections up.
        std::lock_guard lock(alternate_->mutex_);
        if (alternate_->server_) alternate_->server_->SetPassword(now.password);
    }
}

int DataServer::Port() const {
    std::lock_guard lock(mutex_);
    // This accessor and the ones after it report 0 when stopped.
    return server_ ? server_->Port() : 0;
}

int DataServer::ClientCount() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->ClientCount() : 0;
}

std::uint64_t DataServer::DroppedViewers() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->DroppedViewers() : 0;
}

std::uint64_t DataServer::RefusedConnections() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->RefusedConnections() : 0;
}

std::uint64_t DataServer::AcceptFailures() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->AcceptFailures() : 0;
}

platform::ErrorRecord DataServer::LastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace network
