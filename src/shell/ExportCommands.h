#pragma once
// The File menu's exports and the received-comments list: "Export Graph...", "Export LAS..." and
// "View Comments Received...".
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

class AppCore;
class CTidemarkDoc;
class CTidemarkView;
class CMainFrame;
class QtUiHost;

class CExportCommands : public QObject {
    Q_OBJECT
public:
    // Everything handed in outlives this object.
    CExportCommands(AppCore& app, CTidemarkDoc& doc, CTidemarkView& view, QtUiHost& ui, CMainFrame& frame);

    // Draws the horizontal graph for the PDF's landscape page (the Advanced Graph window's plot).
    void SetHorizontalDrawer(
        std::function<bool(std::int64_t, std::int64_t, std::string&, std::string&)> draw) {
        horizontal_ = std::move(draw);
    }

    void OnExportGraph();
    void OnExportLas();
    void OnViewCommentsReceived();

private:
    AppCore& app_;
    CTidemarkDoc& doc_;
    CTidemarkView& view_;
    QtUiHost& ui_;
    CMainFrame& frame_;
    std::function<bool(std::int64_t, std::int64_t, std::string&, std::string&)> horizontal_;
};
