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

void CTidemarkView::OnFromCrossmere() {
    if (!ConfirmStopDownloading()) return;
    TcpOptions preset(app_.SecondAddress(), view::LoggerPortOrDefault(app_.LoggerPort()));
    CNetworkDlg dlg(preset, false, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const TcpOptions options = dlg.Options();
    app_.SetSecondAddress(options.host);
    SourceRecipe recipe;
    recipe.label = QStringLiteral("HUB");
    recipe.command = cmd::kFromCrossmere;
    // The hub serves the logger's own stream: it is read exactly as a logger.
    recipe.make = [this, options] { return doc_.LoggerDevice(options); };
    StartSource(std::move(recipe), nullptr, [this] { OnFromCrossmere(); });
}

void CTidemarkView::RecordComment(const std::string& text) {
    RecordCommentAt(static_cast<double>(lastTime_.load()), -1, text);
}
