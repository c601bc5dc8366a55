/*
 * Owns the serial and network WITS0 outputs and connects them to the document through two relays
 * that are registered in the constructor and removed in the destructor. The serial relay calls a
 * driver directly under serialMutex_, because the document calls it on its dispatch thread while
 * commands may replace or drop that driver. The network relay only hands calls to
 * WitsOutputServer. Each start first stops the same output and gives the new output the document's
 * current header. Each stop lets RefreshPane show whichever output still runs.
 */
#include "wits/WitsOutputs.h"

#include <arpa/inet.h>

#include "document/TidemarkDoc.h"
#include "link/SerialDevice.h"
#include "wits/WitsSettings.h"

namespace wits {

class CWitsOutputs::SerialRelay : public IWitsOutputRelay {
public:
    explicit SerialRelay(CWitsOutputs& o) : o_(o) {}
    bool IsRunning() const override { return o_.IsSerialOutputActive(); }
    void RelayHeader(const JobHeader& header) override {
        std::lock_guard lock(o_.serialMutex_);
        // A null serial_ means the serial output is stopped, and the header or record is dropped.
        if (o_.serial_) o_.serial_->SetHeader(header);
    }
    void RelayRecord(const Data& record) override {
        std::lock_guard lock(o_.serialMutex_);
        if (o_.serial_) o_.serial_->SendRecord(record);
    }
    void Stop() override { o_.StopSerialOutput(); }

private:
    CWitsOutputs& o_;
};

class CWitsOutputs::NetworkRelay : public IWitsOutputRelay {
public:
    explicit NetworkRelay(CWitsOutputs& o) : o_(o) {}
    bool IsRunning() const override { return o_.IsNetworkOutputActive(); }
    void RelayHeader(const JobHeader& header) override {
        // server_ lives as long as this object; SetHeader and Queue themselves ignore calls while
        // the server is stopped.
        if (WitsOutputServer* s = o_.server_.get()) s->SetHeader(header);
    }
    void RelayRecord(const Data& record) override {
        if (WitsOutputServer* s = o_.server_.get()) s->Queue(record);
    }
    void Stop() override { o_.StopNetworkOutput(); }

private:
    CWitsOutputs& o_;
};

CWitsOutputs::CWitsOutputs(CTidemarkDoc& doc, platform::IUiHost& ui, network::CommentForwarder* forwarder)
    : doc_(doc),
      ui_(ui),
      forwarder_(forwarder),
      port_(kDefaultWitsServerPort),
      server_(std::make_unique<WitsOutputServer>()),
      serialRelay_(std::make_unique<SerialRelay>(*this)),
      networkRelay_(std::make_unique<NetworkRelay>(*this)) {
    // The relays are registered last, after every member they use has been built.
    doc_.SetWitsOutputs(serialRelay_.get(), networkRelay_.get());
}

CWitsOutputs::~CWitsOutputs() {
    // This is unregistered first, so the document stops calling the relays before the outputs they
    // reach are torn down.
    doc_.SetWitsOutputs(nullptr, nullptr);
    StopSerialOutput();
    StopNetworkOutput();
}

void CWitsOutputs::SetPane(const std::string& text, bool enabled) {
    if (pane_) pane_(text, enabled);
}

std::string CWitsOutputs::NetworkPaneText(int port) {
    // For example, port 5002 gives "WITS0: 5002".
    return "WITS0: " + std::to_string(port);
}

bool CWitsOutputs::StartSerialOutput(const SerialOptions& options) {
    StopSerialOutput();
    auto device = std::make_unique<CSerialDevice>(options);
    platform::ErrorRecord e;
    // By now the previous serial output is already stopped; the error is shown only when the
    // document is not quiet.
    if (!device->Open(e)) {
        if (!doc_.Quiet()) ui_.Show(e.message, platform::MsgIcon::Error);
        return false;
    }
    auto driver = std::make_unique<CStravikToWitsDriver>(std::move(device), settings_);
    // Frames follow the header the document holds now.
    driver->SetHeader(doc_.Header());
    {
        std::lock_guard lock(serialMutex_);
        // The driver is published only after its header is set, so the dispatch thread never picks
        // it up before that.
        serial_ = std::move(driver);
    }
    SetPane("WITS0 Output", true);
    return true;
}

void CWitsOutputs::StopSerialOutput() {
    std::unique_ptr<CStravikToWitsDriver> driver;
    {
        std::lock_guard lock(serialMutex_);
        // The driver is taken out under the lock and destroyed outside it, so a relay call waiting
        // on serialMutex_ then finds null.
        driver = std::move(serial_);
    }
    // With no serial output running, the pane is left as it is.
    if (!driver) return;
    driver.reset();  // closes the port
    RefreshPane();
}

// When both outputs run, the network output wins and the pane shows its port.
void CWitsOutputs::RefreshPane() {
    // The pane names the output that still runs, if any.
    if (IsNetworkOutputActive())
        SetPane(NetworkPaneText(server_->Port()), true);
    else if (IsSerialOutputActive())
        SetPane("WITS0 Output", true);
    else
        SetPane("", false);
}

bool CWitsOutputs::IsSerialOutputActive() const {
    std::lock_guard lock(serialMutex_);
    return serial_ != nullptr;
}

bool CWitsOutputs::IsNetworkOutputActive() const {
    return networkRunning_.load();
}

int CWitsOutputs::ListeningPort() const {
    // This gives 0 while the server is stopped, because WitsOutputServer::Port has no connection
    // server then.
    return server_->Port();
}

bool CWitsOutputs::StartNetworkOutput(const std::string& bindAddress, bool acceptComments,
                                      network::ConnectionServer::Notice notice) {
    StopNetworkOutput();
    // Cleared so that a successful start leaves no error from an earlier attempt.
    error_ = {};
    network::ConnectionServer::CommentHandler onComment;
    // Without a forwarder, or with acceptComments false, onComment stays empty, and
    // WitsOutputServer::Start then substitutes a handler that drops comments.
    if (acceptComments && forwarder_) {
        network::CommentForwarder* forwarder = forwarder_;
        onComment = [forwarder](std::string comment, std::function<void(std::string)> reply) {
            forwarder->Forward(std::move(comment), std::move(reply));
        };
    }
    const std::string address = bindAddress == "ALL" ? "" : bindAddress;
    const platform::ErrorRecord e = server_->Start(address, port_, settings_, onComment, std::move(notice));
    if (e.failed) {
        const std::string dotted = address.empty() ? "0.0.0.0" : address;
        error_ = {true, e.code,
                  "WITS server could not be started using IP: " + dotted +
                      ", Port: " + std::to_string(port_) + ".\r\n\r\nError details: " + e.message};
        return false;
    }
    server_->SetHeader(doc_.Header());
    networkRunning_ = true;
    // Port() is the bound port, so when port_ is 0 the pane shows the system's choice.
    SetPane(NetworkPaneText(server_->Port()), true);
    return true;
}

void CWitsOutputs::StopNetworkOutput() {
    // exchange makes a repeated stop, or a stop after a failed start, return without touching the
    // server or the pane.
    if (!networkRunning_.exchange(false)) return;
    server_->Stop();
    RefreshPane();
}

}  // namespace wits
