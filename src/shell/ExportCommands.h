#pragma once
// The File menu's exports and the received-comments list: "Export Graph...", "Export LAS..." and
// "View Comments Received...".
#include <QObject>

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

    void OnExportGraph();
    void OnExportLas();
    void OnViewCommentsReceived();

private:
    AppCore& app_;
    CTidemarkDoc& doc_;
    CTidemarkView& view_;
    QtUiHost& ui_;
    CMainFrame& frame_;
};
