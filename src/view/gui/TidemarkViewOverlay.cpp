// The view's overlay: message 1030 loads the configured overlay file into the chart behind the
// "Overlay" dialog; a live header hides overlay curves without a live counterpart when asked to.
#include <sys/stat.h>
#include <QMetaObject>

#include "app/AppCore.h"
#include "app/CurveSettings.h"
#include "document/TidemarkDoc.h"
#include "view/gui/OverlayProcess.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::LoadOverlayIfPresent() {
    struct stat st {};
    // An empty file (the one written at the first start) has nothing to show: no dialog for it.
    if (::stat(app_.OverlayFile().c_str(), &st) != 0 || st.st_size == 0) return;
    QMetaObject::invokeMethod(
        this, [this] { OnLoadOverlay(); }, Qt::QueuedConnection);  // message 1030
}

bool CTidemarkView::OnLoadOverlay() {
    if (!graph_ || !graph_->BunchB()) return false;
    const OverlaySettings& o = app_.Overlay();
    graph_->BunchB()->SetTimeLag(o.timeLag);
    COverlayProcess dlg(*graph_, app_.OverlayFile(), OverlayFormat::FromSettings(o.format, o.timeInSeconds),
                        doc_.CurveSettings(), this);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Defaults made for overlay variables without settings are kept like those of live ones.
    const CurveSettingsMap made = dlg.CreatedDefaults();
    if (!made.empty()) {
        for (const auto& [name, cs] : made) doc_.CurveSettings().emplace(name, cs);
        WriteCurveSettings(app_.Configuration(), doc_.CurveSettings(), ui_);
    }
    if (!dlg.Result().problems.empty())
        ui_.Show("The overlay file " + app_.OverlayFile() + " was read as far as it is sound:\n" +
                     dlg.Result().problems,
                 platform::MsgIcon::Warning);
    overlayLoaded_ = ok;
    if (ok) {
        // A live header seen before the load hides what it lacks, as a later header would.
        if (liveHeader_) HideUnmatchedOverlays();
        graph_->SetOverlayShown(true);
    }
    return ok;
}

void CTidemarkView::HideUnmatchedOverlays() {
    if (!graph_ || !app_.Overlay().hideOverlay) return;
    for (const auto& o : graph_->Overlays()) {
        bool live = false;
        for (int i = 0; i < graph_->SeriesCount() && !live; ++i)
            live = graph_->SeriesAt(i) && graph_->SeriesAt(i)->name == o->name;
        if (!live) o->SetVisible(false);
    }
    graph_->RequestRepaint(Graph::PaintRequest::Full);
}
