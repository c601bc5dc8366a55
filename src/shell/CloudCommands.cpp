/*
 * Asks for the cloud relay settings, stores them in the document and connects to the relay as the
 * view's source. The view also gets a factory it can call again to rebuild the device on
 * reconnection.
 */
#include "shell/CloudCommands.h"

#include "app/AppCore.h"
#include "document/DocumentSettings.h"
#include "document/TidemarkDoc.h"
#include "link/TcpDevice.h"
#include "network/CloudSettings.h"
#include "network/gui/ServerOptionsDlg.h"
#include "platform/Messages.h"
#include "platform/UiHost.h"
#include "view/gui/TidemarkView.h"

CCloudCommands::CCloudCommands(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui)
    : app_(app), doc_(doc), ui_(ui) {}

void CCloudCommands::OnFromCloud() {
    if (!view_) return;
    // With auto-connect on, an existing connection is dropped without asking.
    if (doc_.IsConnected() && !app_.AutoConnect()) {
        if (ui_.Ask("Are you sure you want to stop downloading?", platform::MsgButtons::YesNo,
                    platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
            return;
        doc_.Disconnect(false);
    }
    TcpOptions stored = doc_.CloudRelayOptions();
    // A stored port of zero or less stands for the default cloud port, here and in MakeDevice.
    if (stored.port <= 0) stored.port = kDefaultCloudPort;
    network::CServerOptionsDlg dlg(stored, network::ReadCloudDirectorySettings(app_.Configuration()), view_);
    if (dlg.exec() != QDialog::Accepted) return;
    doc_.SetCloudRelayOptions(dlg.Settings());
    Connect();
}

std::unique_ptr<CDevice> CCloudCommands::MakeDevice() const {
    TcpOptions o = doc_.CloudRelayOptions();
    // Built from the document's current relay settings on every call, so a reconnect picks up any
    // change made through the dialog.
    o.relay = true;
    if (o.port <= 0) o.port = kDefaultCloudPort;
    auto device = std::make_unique<CTcpDevice>(o);
    device->SetConnectTimeout(kConnectTimeoutMs);
    // The logger behind the relay streams as it does directly: a silent link counts as lost.
    device->SetReceiveTimeout(CTidemarkDoc::kLoggerTimeoutMs);
    return device;
}

bool CCloudCommands::Connect() {
    if (!view_) return false;
    if (doc_.CloudRelayOptions().host.empty()) {
        // No built-in relay: without a directory that named one, there is nothing to connect to.
        ui_.Show("Could not connect to the cloud. Error details: no cloud relay address is configured",
                 platform::MsgIcon::Error);
        return false;
    }
    return view_->ConnectDeviceSource(
        QString::fromLatin1(kSourceLabel), cmd::kFromCloud, MakeDevice(), [this] { return MakeDevice(); },
        CTidemarkDoc::kRelayMode);
}
