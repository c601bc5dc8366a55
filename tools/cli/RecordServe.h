#pragma once
// `record --serve HOST:PORT [--serve-password TEXT]`: serves the recorded job to remote viewers as
// the desktop program does, through the data server and its alternate channel.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "document/TidemarkDoc.h"
#include "network/CommentForwarder.h"
#include "network/DataServer.h"
#include "network/ServerLimits.h"

class RecordServe {
public:
    // hostPort: "HOST:PORT" (port 0 lets the system choose); false with error set when malformed.
    bool Parse(const std::string& hostPort, std::string& error);
    void SetPassword(std::string password) { password_ = std::move(password); }
    // The caps on viewers and waiting logins (the configuration's tcpServer ones).
    void SetLimits(const network::ServerLimits& limits) { limits_ = limits; }
    bool Requested() const { return requested_; }

    // Starts both instances and hands them to the document; comments from viewers go to the
    // logger's configuration service at `logger` (none: answered "## DCC ERROR"). Prints the
    // "serving" line; false (and prints an "error" line) when the data server could not start.
    // Each wrong password from a viewer prints a "loginFailed" line (port, peer address, failures
    // of that address in a row).
    using Print = std::function<void(const nlohmann::json&)>;
    bool Start(CTidemarkDoc& doc, std::optional<utility::LoggerEndpoint> logger, const Print& print);
    void Stop();

private:
    bool requested_ = false;
    std::string host_;
    int port_ = 0;
    std::string password_;
    network::ServerLimits limits_;
    std::unique_ptr<network::CommentForwarder> forwarder_;
    std::unique_ptr<network::DataServer> primary_;
    std::unique_ptr<network::DataServer> alternate_;
};
