/*
 * Parses the --serve endpoint and starts two data servers: a primary on the requested port and an
 * alternate on a system-chosen port. Both share one comment forwarder, one login guard, the same
 * password and the same limits. Parse must succeed before Start, because Start listens on the host
 * and port it stored. Start registers the two servers in document slots 0 and 1. Stop only stops
 * them, and the objects stay owned by this RecordServe.
 */
#include "RecordServe.h"

#include "app/AppCore.h"
#include "network/LoginGuard.h"
#include "network/ServerTexts.h"

bool RecordServe::Parse(const std::string& hostPort, std::string& error) {
    const std::optional<network::BindEndpoint> at = network::ParseBindEndpoint(hostPort);
    if (!at) {
        error = "--serve takes HOST:PORT (port 0 lets the system choose)";
        return false;
    }
    host_ = at->address;
    port_ = at->port;
    requested_ = true;
    return true;
}

bool RecordServe::Start(CTidemarkDoc& doc, std::optional<utility::LoggerEndpoint> logger,
                        const Print& print) {
    // The logger endpoint is captured by value, so the forwarder always gets the one given to this
    // Start.
    forwarder_ = std::make_unique<network::CommentForwarder>([logger] { return logger; });
    primary_ = std::make_unique<network::DataServer>(GetVersionText(), forwarder_.get());
    alternate_ = std::make_unique<network::DataServer>(GetVersionText(), forwarder_.get());
    auto notice = [print](int port, bool connected) {
        print({{"kind", "viewer"}, {"port", port}, {"connected", connected}});
    };
    // Both ask the same password: a guess on one counts on the other.
    auto guard = std::make_shared<network::LoginGuard>();
    for (network::DataServer* server : {primary_.get(), alternate_.get()}) {
        server->SetLimits(limits_);
        server->SetLoginGuard(guard);
        server->SetLoginFailureHandler([print](int port, const std::string& peer, int failures) {
            print({{"kind", "loginFailed"}, {"port", port}, {"peer", peer}, {"failures", failures}});
        });
    }
    // Only the primary gets the viewer notice; if it fails, Start returns before the alternate
    // starts or the document receives either server.
    const platform::ErrorRecord e = primary_->Start(host_, port_, password_, notice);
    if (e.failed) {
        print({{"kind", "error"},
               {"text", "The data server could not be started using IP: " + host_ +
                            ", Port: " + std::to_string(port_) + ".\r\n\r\nError details: " + e.message}});
        return false;
    }
    // The alternate channel asks the same password; port 0 lets the system choose here too.
    const platform::ErrorRecord a = alternate_->Start(host_, 0, password_);
    primary_->SetAlternate(alternate_.get());
    doc.SetDataServer(0, primary_.get());
    doc.SetDataServer(1, alternate_.get());
    print({{"kind", "serving"},
           {"port", primary_->Port()},
           {"alternatePort", a.failed ? 0 : alternate_->Port()}});
    return true;
}

// Each pointer is checked, so Stop may follow a Start that failed early or never ran.
void RecordServe::Stop() {
    if (primary_) primary_->Stop();
    if (alternate_) alternate_->Stop();
}
