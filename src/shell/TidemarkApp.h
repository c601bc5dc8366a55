#pragma once
// The desktop program's application object: settles the folders, writes the missing default files,
// loads the configuration (all through AppCore, as the command line does), then creates the main
// frame, restores its placement and shows it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/AcquisitionSession.h"
#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "fatigue/MaterialCatalog.h"
#include "platform/Event.h"
#include "platform/gui/FileDialogFolders.h"
#include "shell/CalibrationCommands.h"
#include "shell/CloudCommands.h"
#include "shell/DataServers.h"
#include "shell/MainFrame.h"
#include "shell/ModbusCommands.h"
#include "shell/MqttRelay.h"
#include "shell/QtUiHost.h"
#include "shell/Theme.h"
#include "shell/UserGuideWindow.h"
#include "shell/WitsInputCommands.h"
#include "shell/WitsOutputCommands.h"
#include "utility/LoggerCommands.h"

class CTidemarkView;
class CAdvancedGraphCommands;
class CHardwareCommands;

class CTidemarkApp : public QObject {
    Q_OBJECT
public:
    explicit CTidemarkApp(InstallRoots roots = InstallRoots::FromEnvironment(), QObject* parent = nullptr);
    ~CTidemarkApp() override;

    // The start-up sequence; args are the program's arguments without the program name. False ends
    // the program.
    bool InitInstance(const QStringList& args);
    // After the main frame closed.
    int ExitInstance();

    AppCore& Core() { return core_; }
    utility::LoggerCommands* Commands() const { return commands_.get(); }
    CDataServers* Servers() const { return servers_.get(); }
    CWitsOutputCommands* WitsOutputs() const { return wits_.get(); }
    CWitsInputCommands* WitsInputs() const { return witsIn_.get(); }
    modbus::CModbusCommands* Modbus() const { return modbus_.get(); }
    CCloudCommands* Cloud() const { return cloud_.get(); }
    CCalibrationCommands* Calibration() const { return calibration_.get(); }
    QtUiHost& Ui() { return ui_; }
    CMainFrame* Frame() const { return frame_.get(); }
    CTidemarkDoc* Document() const { return doc_.get(); }
    acquisition::AcquisitionSession* Session() const { return session_.get(); }
    CTidemarkView* View() const { return view_; }
    // The Advanced Graph window's command and settings.
    CAdvancedGraphCommands* AdvancedGraph() const { return advanced_.get(); }
    // View > Theme.
    CThemeManager* Theme() const { return theme_.get(); }
    // Help > User Guide's window while it is open.
    CUserGuideWindow* UserGuide() const { return guide_; }

    // The job file named on the command line, to be opened by the document.
    const std::optional<std::string>& JobFileToOpen() const { return jobFile_; }
    // Enables File > Open: the chosen job file goes to handler.
    void SetOpenJobFileHandler(std::function<void(const std::string&)> handler);
    // The open-file dialog for job files, starting in the data folder; empty when cancelled.
    QString PromptForJobFile();

    // Starts a sibling program (cmd::kPalisor, cmd::kSetupUtility, cmd::kCrossmere) from its launcher.
    void RunSiblingProgram(int command);
    void OnAppAbout();
    // Help > User Guide: the shipped guide in a window of its own (raised when already open).
    void OnUserGuide();
    void OnRestoreDefaults();
    void OnTrackCount(int tracks);

    // The document's commands: File > New, File > Open (a job file, with playback of its data file
    // when the user wants it), Data Options, Stop Recording and the posted error texts.
    void OnFileNew();
    void OpenJobFile(const std::string& path);
    // The file named on the command line (a file manager's double-click): a data file (.csv) is
    // played back on a new document, anything else is opened as a job file.
    void OpenCommandLineFile(const std::string& path);
    void OnDataOptions();
    void OnStopRecording(std::int64_t connection);
    // Data > From File and Tools > Combine Data Files (PlaybackCommands.cpp).
    void OnFromFile();
    void OnOpenFromHistorian();
    void OnCombineDataFiles();
    // Tools > Fatigue Calculation (FatigueCommands.cpp).
    void OnFatigueCalculation();
    // File > Job Information... and Report Generate... (ReportCommands.cpp).
    void OnJobInformation();
    void OnReportGenerate();

    // ---- Recent files and the modified flag ----
    // File menu's recent file: opened as File > Open opens a job file; a file that is gone is
    // reported and stays in the list.
    void OpenRecentFile(const std::string& path);
    // ---- end of recent files and the modified flag ----

private:
    void ConnectCommands();
    void ConnectDocument();
    // Asks before a running acquisition is stopped; false when the user said No.
    bool ConfirmStopDownloading();
    // Stops the source on the session's thread, then runs next here (File > New, File > Open).
    void AfterSourceStopped(std::function<void()> next);
    void UpdateTitle();
    void UpdateTrackChecks();
    void ConnectView();
    // Commands enabled only when idle, and Stop Recording while connected or reconnecting.
    void UpdateCommandStates();
    // ---- Recent files and the modified flag ----
    // The recent files in the File menu, and the document's modified flag in the window title
    // ("[*]", shown by Qt as "*" while modified).
    void ConnectRecentFiles();
    // ---- end of recent files and the modified flag ----

    QtUiHost ui_;
    AppCore core_;
    // Set once at exit: ends every wait of the chart's data sets and painter.
    platform::Event chartStop_{platform::Event::ResetMode::Manual};
    // The logger command service; made once the configuration names the logger. It also sets the
    // logger's clock when the document connects.
    std::unique_ptr<utility::LoggerCommands> commands_;
    std::unique_ptr<CTidemarkDoc> doc_;
    // Opens, reconnects and closes the document's sources on its own thread.
    std::unique_ptr<acquisition::AcquisitionSession> session_;
    std::unique_ptr<modbus::CModbusCommands> modbus_;  // reads the document's Modbus section
    std::unique_ptr<CCloudCommands> cloud_;
    std::unique_ptr<CCalibrationCommands> calibration_;
    // The job's data server and alternate channel; made after the document, gone before it.
    std::unique_ptr<CDataServers> servers_;
    std::unique_ptr<CWitsOutputCommands> wits_;  // after the servers: it uses their forwarder
    // The WITS0 input; its Modbus server outlives the drivers that feed it (reset after the
    // document has disconnected).
    std::unique_ptr<CWitsInputCommands> witsIn_;
    // The MQTT relay; made after the document, gone before it.
    std::unique_ptr<CMqttRelay> mqtt_;
    // The folder each file dialog was left in, kept in the profile; installed for the dialogs
    // while the program runs.
    std::unique_ptr<platform::FileDialogFolders> dialogFolders_;
    std::unique_ptr<CThemeManager> theme_;  // before the frame, whose palette it sets
    std::unique_ptr<CMainFrame> frame_;
    QPointer<CUserGuideWindow> guide_;                  // deletes itself when closed
    std::unique_ptr<CHardwareCommands> hardware_;       // logger hardware tools over the frame
    std::unique_ptr<CAdvancedGraphCommands> advanced_;  // over the view; goes before it
    CTidemarkView* view_ = nullptr;                     // owned by the frame
    std::optional<std::string> jobFile_;
    // The user agreed to stop recording and exit; the window closes once the source is closed.
    bool closeConfirmed_ = false;
    // The coiled-tubing catalogue, loaded the first time the fatigue tools open and kept for the
    // run, and the reel database last used in this run ("" until then: the default one).
    std::unique_ptr<fatigue::MaterialCatalog> fatigueCatalog_;
    std::string fatigueDatabase_;
};
