#pragma once
// The "Advanced Graph" command: opens the Advanced Graph window over the main chart (or brings it
// forward), links it to the view, forgets it when it closes, and draws the report's horizontal
// picture. The window's settings live here for as long as the program runs; its size and place
// are kept in the program's profile (section "AdvancedGraph"), so it opens where it was left.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

#include "advgraph/AdvGraphSettings.h"
#include "advgraph/gui/AdvancedGraphWnd.h"

class CTidemarkView;
class QWidget;
namespace platform {
class ProfileStore;
}

class CAdvancedGraphCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProfileSection = "AdvancedGraph";
    static constexpr const char* kGeometryEntry = "Geometry";

    // profile: where the window's size and place are kept (none: it opens at its default place).
    CAdvancedGraphCommands(CTidemarkView& view, QWidget* frame, platform::ProfileStore* profile = nullptr);
    ~CAdvancedGraphCommands() override;

    void OnAdvancedGraph();
    // The open window, or nullptr.
    CAdvancedGraphWnd* Window() const { return window_.data(); }
    // New settings (kept by the view); the open window shows them at once.
    void SetSettings(const advgraph::AdvGraphSettings& settings);
    // GUI thread: the horizontal picture of from..to as PNG bytes, drawn by the open window or, when
    // none is open, by one made for the picture.
    bool RenderHorizontal(std::int64_t from, std::int64_t to, std::string& png, std::string& error);

private:
    CTidemarkView& view_;
    void StoreGeometry(const CAdvancedGraphWnd& window);

    QWidget* frame_;
    platform::ProfileStore* profile_;
    QPointer<CAdvancedGraphWnd> window_;
};
