#pragma once
// The logger hardware tools of the main menu and form: the SD-card file manager, the shutdown
// pressure / weight limit button, the diagnostics, the sensor-interface board's calibration and
// the maker's setup tool.
#include <QObject>
#include <atomic>
#include <thread>

class AppCore;
class CMainFrame;
class CTidemarkView;
class CTidemarkDoc;
class QWidget;
namespace platform {
class IUiHost;
}

class CHardwareCommands : public QObject {
    Q_OBJECT
public:
    CHardwareCommands(AppCore& core, CTidemarkDoc& doc, platform::IUiHost& ui, QWidget* window);
    // Waits for a hardware procedure still talking to the logger (bounded by its time-outs).
    ~CHardwareCommands() override;

    void OnStravikHardware();
    // The form's button: shutdown pressure, or the weight limits on a coiled-tubing job. The
    // procedure talks to the logger on a thread of its own (its dialogs still open over the
    // window); one runs at a time, and a press while it runs is ignored.
    void OnShutdownButton();
    bool ProcedureRunning() const { return running_; }
    void OnDiagnostics();
    void OnSensorInterfaceCalibration();
    // The setup tool named by the configuration's setupUtility attribute.
    void OnSetupUtility();

private:
    AppCore& core_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    QWidget* window_;
    std::atomic<bool> running_{false};
    std::thread procedure_;
};

// The menu commands and the form's buttons of the hardware tools.
void ConnectHardwareCommands(CMainFrame& frame, CTidemarkView& view, CHardwareCommands& hardware);
