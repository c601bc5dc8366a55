/*
 * Builds the data server and its alternate channel, which share one comment forwarder, one login
 * guard and the configured limits. Start binds them with the document's server settings or the
 * HELMSCOPE_DATA_SERVER override. Viewer arrivals and departures are posted to the GUI thread as
 * one packed number, which OnViewerNotice unpacks into a client count, a status pane and a
 * comment. The forwarder reads the logger endpoint under endpointMutex_, which SetLoggerEndpoint
 * sets. The destructor detaches both servers from the document before stopping them.
 */
#include "shell/DataServers.h"

#include <cstdlib>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "network/LoginGuard.h"
#include "network/ServerLimits.h"
#include "network/ServerTexts.h"
#include "platform/Messages.h"
#include "shell/IndicatorStatusBar.h"
#include "view/ViewRules.h"
#include "view/gui/TidemarkView.h"

namespace {

// HELMSCOPE_DATA_SERVER as ADDRESS:PORT; an address alone or an unreadable port means port 0.
std::optional<network::BindEndpoint> OverrideFromEnvironment() {
    const char* value = std::getenv("HELMSCOPE_DATA_SERVER");
    if (!value || !*value) return std::nullopt;
    const std::string text = value;
    // A parseable ADDRESS:PORT is used as is; otherwise everything before the last colon is the
    // address, or the whole text when there is no colon, with port 0.
    if (auto at = network::ParseBindEndpoint(text)) return at;
    return network::BindEndpoint{text.substr(0, text.rfind(':')), 0};
}

}  // namespace

CDataServers::CDataServers(AppCore& core, CTidemarkDoc& doc, platform::IUiHost& ui)
    : core_(core), doc_(doc), ui_(ui), override_(OverrideFromEnvironment()) {
    // The forwarder fetches the endpoint through this lambda each time; the lock pairs with the
    // one in SetLoggerEndpoint.
    forwarder_ = std::make_unique<network::CommentForwarder>([this] {
        std::lock_guard lock(endpointMutex_);
        return endpoint_;
    });
    primary_ = std::make_unique<network::DataServer>(GetVersionText(), forwarder_.get());
    alternate_ = std::make_unique<network::DataServer>(GetVersionText(), forwarder_.get());
    primary_->SetAlternate(alternate_.get());
    // Both ask the same password: a guess on one counts on the other.
    auto guard = std::make_shared<network::LoginGuard>();
    const network::ServerLimits limits = network::ReadServerLimits(core_.Configuration());
    platform::IUiHost* host = &ui_;
    for (network::DataServer* server : {primary_.get(), alternate_.get()}) {
        server->SetLoginGuard(guard);
        server->SetLimits(limits);
        server->SetLoginFailureHandler([host](int port, const std::string& peer, int failures) {
            host->SetStatusText(LoginFailureText(port, peer, failures));
        });
    }
}

std::string CDataServers::LoginFailureText(int port, const std::string& peer, int failures) {
    return "Failed login to the data server on port " + std::to_string(port) + " from " + peer + " (" +
           std::to_string(failures) + " in a row)";
}

CDataServers::~CDataServers() {
    // The document's references go first, so it holds no pointer to a server that is being
    // stopped.
    doc_.SetDataServer(0, nullptr);
    doc_.SetDataServer(1, nullptr);
    primary_->Stop();
    alternate_->Stop();
}

bool CDataServers::Start(CIndicatorStatusBar* bar) {
    DataServerSettings s = doc_.ServerSettings();
    int alternatePort = s.alternateChannel;
    if (const auto o = OverrideFromEnvironment()) {
        s.ip = o->address;
        s.port = o->port;
        // With an override, a configured alternate channel (port above 0) binds port 0 so the
        // system chooses one, and an unconfigured one (0 or less) becomes -1 and is not started.
        if (alternatePort > 0)
            alternatePort = 0;
        else
            alternatePort = -1;
    }
    // An empty address binds all addresses, so messages name kAllAddresses instead.
    const std::string shownIp = s.ip.empty() ? std::string(DataServerSettings::kAllAddresses) : s.ip;
    // Viewers' arrivals and departures reach the GUI thread as notice 10823.
    platform::IUiHost* ui = &ui_;
    auto notice = [ui](int port, bool connected) {
        // Packs port and state into one number: port 5000 leaving gives 5000 × 256 + 1 = 1280001.
        ui->Post(msg::kRemoteViewerChanged, static_cast<std::int64_t>(port) * 256 + (connected ? 0 : 1));
    };
    const platform::ErrorRecord e = primary_->Start(s.ip, s.port, s.password, notice);
    if (e.failed) {
        // Only the address-in-use case can end start-up; any other failure is shown and start-up
        // goes on with the server not running.
        if (network::IsAddressInUse(e)) {
            if (ui_.Ask(
                    "Helmscope is already running on this Machine, Are you sure you want to start another "
                    "instance?",
                    platform::MsgButtons::YesNo, platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
                return false;
        } else {
            ui_.Show("The data server could not be started using IP: " + shownIp +
                         ", Port: " + std::to_string(s.port) + ".\r\n\r\nError details: " + e.message,
                     platform::MsgIcon::Error);
        }
    }
    if (alternatePort >= 0) {
        // The alternate channel asks the same configured password as the data server.
        const platform::ErrorRecord a = alternate_->Start(s.ip, alternatePort, s.password);
        // An alternate channel whose port is taken fails without a message.
        if (a.failed && !network::IsAddressInUse(a))
            ui_.Show("The alternate channel could not be started using IP: " + shownIp +
                         ", Channel #: " + std::to_string(alternatePort ^ kChannelMask) +
                         ".\r\n\r\nError details: " + a.message,
                     platform::MsgIcon::Error);
    }
    doc_.SetDataServer(0, primary_.get());
    doc_.SetDataServer(1, alternate_.get());
    // The client count restarts at zero with each start.
    clients_ = 0;
    RefreshPanes(bar);
    return true;
}

void CDataServers::RefreshPanes(CIndicatorStatusBar* bar) {
    if (!bar) return;
    const DataServerSettings& s = doc_.ServerSettings();
    // The override's address wins, as in BindAddress.
    const std::string ip = override_ ? override_->address : s.ip;
    bar->SetPaneText(CIndicatorStatusBar::kIpPort,
                     primary_->IsRunning()
                         ? QString::fromStdString(view::ServerPaneText(ip, primary_->Port()))
                         : QStringLiteral("Server not started"));
    bar->SetPaneText(CIndicatorStatusBar::kClients, QStringLiteral("Client: %1").arg(clients_));
}

void CDataServers::OnViewerNotice(std::int64_t param, CTidemarkView* view, CIndicatorStatusBar* bar) {
    // Unpacks the posted number: 1280001 gives low byte 1 (a departure) and port 1280001 >> 8 =
    // 5000.
    const bool left = (param & 0xFF) == 1;
    const int port = static_cast<int>(param >> 8);
    // A departure never drives the count below zero.
    clients_ = left ? std::max(0, clients_ - 1) : clients_ + 1;
    if (view)
        view->RecordComment(left ? "Client disconnected from port: " + std::to_string(port)
                                 : "Client connected on port: " + std::to_string(port));
    if (bar) bar->SetPaneText(CIndicatorStatusBar::kClients, QStringLiteral("Client: %1").arg(clients_));
}

void CDataServers::SetLoggerEndpoint(std::optional<utility::LoggerEndpoint> endpoint) {
    std::lock_guard lock(endpointMutex_);
    endpoint_ = std::move(endpoint);
}

std::string CDataServers::BindAddress() const {
    return override_ ? override_->address : doc_.ServerSettings().ip;
}
