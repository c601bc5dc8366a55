/*
 * Manages the Advanced Graph window's lifetime. It creates the window on demand over the view's
 * chart and registers it with the view. On close or destruction it saves the window's geometry to
 * the profile and unregisters it. window_ is a QPointer, so it reads null once the window has
 * deleted itself. RenderHorizontal draws a period as PNG with the open window or a temporary one.
 */
#include "shell/AdvancedGraphCommands.h"

#include <QBuffer>
#include <QImage>

#include "advgraph/gui/AdvancedGraphWnd.h"
#include "platform/ProfileStore.h"
#include "view/gui/TidemarkView.h"

CAdvancedGraphCommands::CAdvancedGraphCommands(CTidemarkView& view, QWidget* frame,
                                               platform::ProfileStore* profile)
    : view_(view), frame_(frame), profile_(profile) {}

CAdvancedGraphCommands::~CAdvancedGraphCommands() {
    // Geometry is saved and the view unlinked before the delete, so the view never keeps a pointer
    // to a destroyed window.
    if (window_) {
        StoreGeometry(*window_);
        view_.SetAdvancedGraph(nullptr);
        delete window_.data();
    }
}

void CAdvancedGraphCommands::OnAdvancedGraph() {
    // A second invocation only brings the existing window forward.
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    if (!view_.Chart()) return;
    auto* w =
        new CAdvancedGraphWnd(*view_.Chart(), view_.HeaderCopy(), view_.AdvancedGraphSettings(), frame_);
    // The window deletes itself when closed; the closed handler below unlinks it first.
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (profile_)
        if (const auto bytes = profile_->GetBinary(kProfileSection, kGeometryEntry))
            w->RestorePlacement(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                           static_cast<qsizetype>(bytes->size())));
    // Closing: the view stops calling it before it goes.
    connect(w, &CAdvancedGraphWnd::closed, this, [this, w] {
        StoreGeometry(*w);
        view_.SetAdvancedGraph(nullptr);
        // Cleared only if this is still the tracked window.
        if (window_ == w) window_.clear();
    });
    window_ = w;
    view_.SetAdvancedGraph(w);
    w->show();
}

void CAdvancedGraphCommands::StoreGeometry(const CAdvancedGraphWnd& window) {
    if (!profile_) return;
    const QByteArray g = window.saveGeometry();
    profile_->WriteBinary(kProfileSection, kGeometryEntry, std::vector<std::uint8_t>(g.begin(), g.end()));
}

void CAdvancedGraphCommands::SetSettings(const advgraph::AdvGraphSettings& settings) {
    view_.SetAdvancedGraphSettings(settings);
}

bool CAdvancedGraphCommands::RenderHorizontal(std::int64_t from, std::int64_t to, std::string& png,
                                              std::string& error) {
    QImage image;
    if (window_) {
        // Drawn at a fixed 2400 × 1800 pixels.
        image = window_->RenderPeriod(from, to, QSize(2400, 1800));
    } else if (view_.Chart()) {
        // A temporary window on the stack, never shown, destroyed after drawing.
        CAdvancedGraphWnd w(*view_.Chart(), view_.HeaderCopy(), view_.AdvancedGraphSettings());
        image = w.RenderPeriod(from, to, QSize(2400, 1800));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A null image, which is what results with neither an open window nor a chart, fails with this
    // message.
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        error = "the horizontal graph could not be drawn";
        return false;
    }
    png.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
    return true;
}
