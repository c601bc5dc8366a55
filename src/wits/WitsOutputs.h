#pragma once
// The document's two WITS0 outputs, serial and network, with their start and stop rules and
// messages. They are independent of each other and of the acquisition: either may start before
// any job runs, and frames flow once a header has been given and records arrive.
//
// The object registers its two relays with the document, which hands them every header and
// record it accepts (the serial output writes on the document's dispatch thread; the network
// output only queues, see WitsOutputServer). Commands run on the user-interface thread (the
// command line's main thread).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "document/DocumentInterfaces.h"
#include "link/DeviceOptions.h"
#include "network/CommentForwarder.h"
#include "platform/ErrorRecord.h"
#include "platform/UiHost.h"
#include "wits/StravikToWitsDriver.h"
#include "wits/WitsField.h"
#include "wits/WitsOutputServer.h"

class CTidemarkDoc;

namespace wits {

class CWitsOutputs {
public:
    // Status-bar pane 1 ("WITS0 Output", "WITS0: PORT"): its text and whether it is enabled.
    using PaneHandler = std::function<void(const std::string& text, bool enabled)>;

    // forwarder (may be null: clients' comments are then ignored) must outlive the object.
    CWitsOutputs(CTidemarkDoc& doc, platform::IUiHost& ui, network::CommentForwarder* forwarder = nullptr);
    ~CWitsOutputs();
    CWitsOutputs(const CWitsOutputs&) = delete;
    CWitsOutputs& operator=(const CWitsOutputs&) = delete;

    void SetPaneHandler(PaneHandler handler) { pane_ = std::move(handler); }
    // The output link and mapping used by the next start.
    const WitsLinkSettings& Settings() const { return settings_; }
    void SetSettings(WitsLinkSettings settings) { settings_ = std::move(settings); }

    bool StartSerialOutput(const SerialOptions& options);
    void StopSerialOutput();
    // Binds bindAddress ("ALL": every address) and NetworkPort(). On failure NetworkError() holds
    // the flag, code and the text "WITS server could not be started using IP: ...".
    // acceptComments: clients' "##" lines are forwarded (false when the data server asks a
    // password, so that this port is no way around it).
    bool StartNetworkOutput(const std::string& bindAddress, bool acceptComments,
                            network::ConnectionServer::Notice notice = {});
    void StopNetworkOutput();
    bool IsSerialOutputActive() const;
    bool IsNetworkOutputActive() const;

    int NetworkPort() const { return port_; }
    void SetNetworkPort(int port) { port_ = port; }
    // The port the server listens on (the system's choice when NetworkPort() is 0).
    int ListeningPort() const;
    const platform::ErrorRecord& NetworkError() const { return error_; }
    WitsOutputServer* Server() { return server_.get(); }

    // The status-bar text of pane 1 while the network output runs.
    static std::string NetworkPaneText(int port);

private:
    class SerialRelay;
    class NetworkRelay;
    void SetPane(const std::string& text, bool enabled);
    void RefreshPane();

    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    network::CommentForwarder* forwarder_;
    PaneHandler pane_;
    WitsLinkSettings settings_;
    int port_ = 5002;
    platform::ErrorRecord error_;

    mutable std::mutex serialMutex_;  // the serial driver against the dispatch thread
    std::unique_ptr<CStravikToWitsDriver> serial_;
    std::unique_ptr<WitsOutputServer> server_;
    std::atomic<bool> networkRunning_{false};
    std::unique_ptr<SerialRelay> serialRelay_;
    std::unique_ptr<NetworkRelay> networkRelay_;
};

}  // namespace wits
