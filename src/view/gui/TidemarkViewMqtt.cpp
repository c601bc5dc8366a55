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
