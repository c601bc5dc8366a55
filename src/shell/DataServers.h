#pragma once
// The job's two data servers (the data server and its alternate channel), made and started by the
// application at start-up as the document's relays, with the status-bar panes they fill ("IP: …",
// "Client: N") and the comments their viewers' arrivals and departures record.
//
// HELMSCOPE_DATA_SERVER=ADDRESS:PORT overrides the configured address and port for one run (the
// alternate channel then binds the same address on a port the system chooses); the tests use it
// to keep every server on 127.0.0.1.
#include <memory>
#include <mutex>
#include <optional>

#include "network/CommentForwarder.h"
#include "network/DataServer.h"
#include "network/ServerTexts.h"
#include "platform/UiHost.h"

class AppCore;
class CTidemarkDoc;
class CTidemarkView;
class CIndicatorStatusBar;

class CDataServers {
public:
    // XORed into the alternate channel's port where an error message names it.
    static constexpr int kChannelMask = 0x4D2A0000;

    // The caps on viewers and waiting logins come from the configuration (tcpServer).
    CDataServers(AppCore& core, CTidemarkDoc& doc, platform::IUiHost& ui);
    ~CDataServers();

    // Starts both instances and hands them to the document. False when the data server's port is
    // taken by another Helmscope and the user does not want a second one (the program ends). A
    // wrong password from a viewer shows in the status bar with its address.
    bool Start(CIndicatorStatusBar* bar);
    // Notice 10823 (param: port × 256, plus 1 when a viewer left): the count, pane 4, a comment.
    void OnViewerNotice(std::int64_t param, CTidemarkView* view, CIndicatorStatusBar* bar);
    // Pane 3 after the settings changed (Data Options).
    void RefreshPanes(CIndicatorStatusBar* bar);
    // Where viewers' comments go: the logger of the current source, or nowhere. GUI thread.
    void SetLoggerEndpoint(std::optional<utility::LoggerEndpoint> endpoint);

    network::DataServer& Primary() { return *primary_; }
    // The data server's bind address (the override's when one is set), which the WITS0 network
    // output shares, and the forwarder of viewers' comments.
    std::string BindAddress() const;
    network::CommentForwarder* Forwarder() { return forwarder_.get(); }

    // "Failed login to the data server on port P from ADDRESS (N in a row)".
    static std::string LoginFailureText(int port, const std::string& peer, int failures);

private:
    AppCore& core_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    const std::optional<network::BindEndpoint> override_;  // HELMSCOPE_DATA_SERVER, read once
    std::mutex endpointMutex_;
    std::optional<utility::LoggerEndpoint> endpoint_;
    std::unique_ptr<network::CommentForwarder> forwarder_;
    std::unique_ptr<network::DataServer> primary_;
    std::unique_ptr<network::DataServer> alternate_;
    int clients_ = 0;
};
