#pragma once
// DataServer: one instance of the job's data server (the data server proper, or the alternate
// channel), the document's relay to remote viewers. It turns headers, records and comments into
// the logger's text format and hands them to its ConnectionServer; sending only queues.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "document/DocumentInterfaces.h"
#include "network/CommentForwarder.h"
#include "network/ConnectionServer.h"
#include "network/ServerLimits.h"

namespace network {

class DataServer : public IDataServerRelay {
public:
    // version: this program's version text for the header; forwarder (not owned, may be null:
    // comments from viewers are then answered "## DCC ERROR") must outlive the instance.
    DataServer(std::string version, CommentForwarder* forwarder, bool secondary = false);
    ~DataServer() override;

    // Stops any running server, then starts one. On failure the instance stays stopped and the
    // record (also LastError) holds the system's code and text.
    platform::ErrorRecord Start(const std::string& bindAddress, int port, const std::string& password,
                                ConnectionServer::Notice notice = {});
    void Stop();
    // The alternate channel that ApplySettings restarts along with this instance (not owned).
    void SetAlternate(DataServer* alternate) { alternate_ = alternate; }
    // For the next Start or Restart: the caps on viewers and waiting logins, the guard against
    // password guessing (shared with the alternate channel) and who hears of a wrong password.
    void SetLimits(const ServerLimits& limits);
    void SetLoginGuard(std::shared_ptr<LoginGuard> guard);
    void SetLoginFailureHandler(ConnectionServer::LoginFailure handler);
    // Restarts a stopped or running instance with the same notice handler.
    platform::ErrorRecord Restart(const std::string& bindAddress, int port, const std::string& password);
    // A new password for viewers that log in from now on; false when the instance is stopped.
    bool SetPassword(const std::string& password);

    // IDataServerRelay.
    bool IsRunning() const override;
    void RelayHeader(const JobHeader& header) override;
    void RelayRecord(const Data& record) override;
    void RelayComment(const std::string& text) override;
    // The same address and port: only the password changes; otherwise a restart. The alternate
    // channel is restarted when the address changed (and takes the new password in any case); a
    // port of 0 turns it off.
    void ApplySettings(const DataServerSettings& before, const DataServerSettings& now) override;

    int Port() const;
    int ClientCount() const;
    std::uint64_t DroppedViewers() const;
    std::uint64_t RefusedConnections() const;
    std::uint64_t AcceptFailures() const;
    platform::ErrorRecord LastError() const;

private:
    std::string version_;
    CommentForwarder* forwarder_;
    bool secondary_;
    DataServer* alternate_ = nullptr;
    mutable std::mutex mutex_;  // serialises every send, start and stop
    std::unique_ptr<ConnectionServer> server_;
    ConnectionServer::Notice notice_;
    ServerLimits limits_;
    std::shared_ptr<LoginGuard> guard_;
    ConnectionServer::LoginFailure onLoginFailure_;
    platform::ErrorRecord error_;
    std::string lastHeader_;
    // The last record, formatted for a viewer only when one is there (see BroadcastRecordLine).
    std::optional<Data> lastRecord_;
};

}  // namespace network
