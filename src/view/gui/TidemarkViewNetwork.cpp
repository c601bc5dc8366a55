// The view's network sources: another Helmscope's data server ("From Network...") and the hub on
// this computer ("From Crossmere"), and the comments the data server's notices record.
#include <QCoreApplication>

#include "document/TidemarkDoc.h"
#include "link/TcpDevice.h"
#include "platform/Messages.h"
#include "view/ViewRules.h"
#include "view/gui/NetworkDlg.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::OnFromNetwork() {
    if (!ConfirmStopDownloading()) return;
    CNetworkDlg dlg(doc_.RemoteViewerOptions(), true, this);
    if (dlg.exec() != QDialog::Accepted) return;
    doc_.SetRemoteViewerOptions(dlg.Options());
    ConnectRemoteViewer(doc_.RemoteViewerOptions());
}

bool CTidemarkView::ConnectRemoteViewer(const TcpOptions& options) {
    if (doc_.IsConnected()) doc_.Disconnect(false);
    ShowConnecting(QStringLiteral("Helmscope"), cmd::kFromNetwork, [this] { OnFromNetwork(); });
    auto device = std::make_unique<CTcpDevice>(options);
    device->SetConnectTimeout(CTcpDevice::kDefaultConnectTimeoutMs);
    // A job may pause for long stretches; the server's end is seen when it closes.
    device->SetReceiveTimeout(-1);
    firstRecord_ = true;
    const bool ok = doc_.ConnectDevice(std::move(device), CTidemarkDoc::kRemoteViewerMode);
    ConnectionResult(ok);
    return ok;
}

void CTidemarkView::OnFromCrossmere() {
    if (!ConfirmStopDownloading()) return;
    TcpOptions preset(app_.SecondAddress(), view::LoggerPortOrDefault(app_.LoggerPort()));
    CNetworkDlg dlg(preset, false, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const TcpOptions options = dlg.Options();
    app_.SetSecondAddress(options.host);
    if (doc_.IsConnected()) doc_.Disconnect(false);
    ShowConnecting(QStringLiteral("HUB"), cmd::kFromCrossmere, [this] { OnFromCrossmere(); });
    firstRecord_ = true;
    // The hub serves the logger's own stream: it is read exactly as a logger.
    ConnectionResult(doc_.ConnectLogger(options));
}

void CTidemarkView::RecordComment(const std::string& text) {
    RecordCommentAt(static_cast<double>(lastTime_.load()), -1, text);
}
