#pragma once
// The WITS0 menu's output commands ("Output WITS0 On Serial...", "Stop WITS0 Output", "Output
// WITS0 on Network") and the question Stop Recording asks about a serial output, on top of the
// document's two WITS0 outputs. Status-bar pane 1 shows the output that runs.
#include <QObject>
#include <memory>

#include "wits/WitsOutputs.h"

class AppCore;
class CTidemarkDoc;
class CMainFrame;
class CDataServers;
class QtUiHost;

class CWitsOutputCommands : public QObject {
    Q_OBJECT
public:
    // servers (may be null) supplies the bind address and the comment forwarder; it and the
    // document outlive this object.
    CWitsOutputCommands(AppCore& app, CTidemarkDoc& doc, QtUiHost& ui, CMainFrame& frame,
                        CDataServers* servers);
    ~CWitsOutputCommands() override;

    void OnOutputSerial();
    void OnStopOutput();
    void OnOutputNetwork();
    // Before Stop Recording: with a serial output running, asks whether to stop it as well.
    void BeforeStopRecording();
    void UpdateActions();

    wits::CWitsOutputs& Outputs() { return *outputs_; }

private:
    QStringList VariableNames() const;
    // Saves the output link and the mapping; false (after the message) when the mapping failed.
    bool SaveSettings();

    AppCore& app_;
    CTidemarkDoc& doc_;
    QtUiHost& ui_;
    CMainFrame& frame_;
    CDataServers* servers_;
    std::unique_ptr<wits::CWitsOutputs> outputs_;
};
