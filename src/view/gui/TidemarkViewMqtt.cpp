// The view's MQTT source: a job another Helmscope publishes to an MQTT broker ("From MQTT
// Broker..."), read as a remote viewer reads a data server.
#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "network/MqttDevice.h"
#include "platform/Messages.h"
#include "view/gui/MqttSourceDlg.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::OnFromMqtt() {
    if (!ConfirmStopDownloading()) return;
    CMqttSourceDlg dlg(network::ReadMqttViewerSettings(app_.Configuration()), this);
    if (dlg.exec() != QDialog::Accepted) return;
    network::WriteMqttViewerSettings(app_.Configuration(), dlg.Settings());
    ConnectMqttViewer();
}

bool CTidemarkView::ConnectMqttViewer() {
    const network::MqttViewerSettings s = network::ReadMqttViewerSettings(app_.Configuration());
    const std::optional<network::MqttOptions> options = network::MqttViewerOptions(s);
    if (!options) return false;
    if (doc_.IsConnected()) doc_.Disconnect(false);
    ShowConnecting(QStringLiteral("MQTT"), cmd::kFromMqtt, [this] { OnFromMqtt(); });
    firstRecord_ = true;
    const bool ok =
        doc_.ConnectDevice(std::make_unique<network::MqttDevice>(*options), CTidemarkDoc::kRemoteViewerMode);
    ConnectionResult(ok);
    return ok;
}
