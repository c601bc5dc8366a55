#pragma once
// Forwards the comments viewers send ("## text") to the logger's configuration service and answers
// each viewer with "## DCC OK_QK ..." or "## DCC ERROR ...". The forwarding blocks on the network
// for up to the service's time-out, so it runs on a thread of its own, never on the server's
// workers.
//
// The queue holds at most kMaxPending comments; a further one is answered "## DCC ERROR" at once.
// The logger is always the one of the current source: the endpoint function says where it is, or
// nothing when the source is not a logger (then the answer is "## DCC ERROR" too). Destruction
// drops what waits (those viewers get no answer) and waits for the comment in flight.
#include <functional>
#include <optional>
#include <string>

#include "platform/BoundedWorker.h"
#include "utility/LoggerCommands.h"

namespace network {

class CommentForwarder {
public:
    static constexpr std::size_t kMaxPending = 32;
    using EndpointSource = std::function<std::optional<utility::LoggerEndpoint>()>;
    using Reply = std::function<void(std::string)>;

    explicit CommentForwarder(EndpointSource endpoint);

    // Any thread; reply is called once, on the forwarder's thread or at once.
    void Forward(std::string comment, Reply reply);

private:
    EndpointSource endpoint_;
    platform::BoundedWorker worker_{kMaxPending};  // last: its jobs use endpoint_
};

}  // namespace network
