#pragma once
// CTidemarkView: the main view. It hosts the chart beside a column of command buttons, turns the
// document's job headers into chart series, feeds every record to the chart, shows comments,
// runs the connection commands (with automatic reconnection) and the zeroing and comment commands
// that talk to the logger.
//
// Threads: OnHeader, OnNewRecord and OnComment come from the driver's dispatch thread. Records and
// comments go to the chart through its own locks; a header is handed to the GUI thread (series
// and buttons belong to it), and records that arrive before their series exist are stored anyway
// and drawn by the repaint that follows the series. Commands, timers and dialogs run on the GUI
// thread; commands to the logger go to the logger command service, which runs them on its worker
// thread and reports back through the user-interface host.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/AcquisitionSession.h"
#include "advgraph/AdvancedGraphLink.h"
#include "app/AppCore.h"
#include "chart/gui/Graph.h"
#include "chart/gui/SeriesEditDlg.h"
#include "document/DocumentInterfaces.h"
#include "document/TidemarkDoc.h"
#include "jobdata/JobHeader.h"
#include "link/DeviceOptions.h"
#include "platform/Event.h"
#include "platform/UiHost.h"
#include "utility/LoggerCommands.h"
#include "view/CustomVariables.h"

class CDevice;
class CDigitalDisplayPanel;
class CFrameUpdate;
class QCheckBox;
class QPushButton;
class QScrollArea;
class QLabel;
struct AxisPageValues;

// What the program gives the view besides the document: the logger command service, the
// shutdown event that ends every wait of the chart, and the acquisition session that opens,
// reconnects and closes the sources off the user-interface thread.
struct ViewServices {
    utility::LoggerCommands& commands;
    platform::Event& chartStop;
    acquisition::AcquisitionSession& session;
};

class CTidemarkView : public QWidget, public IDocumentView, public Graph::CLegendListener {
    Q_OBJECT
public:
    static constexpr int kReconnectMs = acquisition::AcquisitionSession::kRetryMs;  // timer 1
    static constexpr int kFullScreenDelayMs = 500;                                  // timer 2
    static constexpr int kDefaultCommentTrack = 3;
    // Chart widths below which the view scrolls instead of squeezing the chart.
    static constexpr int kMinWidthTwoTracks = 560;
    static constexpr int kMinWidthFourTracks = 840;
    static constexpr int kPageWidth = 1800;
    static constexpr int kPageHeight = 2400;

    CTidemarkView(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui, ViewServices services,
                  QWidget* parent = nullptr);
    ~CTidemarkView() override;

    // The start-up steps: the chart from the configuration, the averaging settings, the header
    // copy, full screen after a moment and auto-connect (unless sourceGiven: a job file is opened
    // instead). Later calls only clear the chart.
    void OnInitialUpdate(bool sourceGiven = false);

    // IDocumentView.
    void OnHeader(const JobHeader& header) override;
    void OnNewRecord(const Data& record) override;
    void OnNewRecords(const Data* records, std::size_t count) override;
    void OnComment(const std::string& text, int track) override;
    void OnUpdate(int hint) override;
    // Graph::CLegendListener: a series' colour, name or visibility changed.
    void SeriesChanged(Graph::CSeries& series) override;

    // ---- commands ----
    // The connection commands hand the source to the acquisition session and return at once
    // (true when an attempt was started); the label and the status bar follow the session.
    // "From Stravik": fromTimer skips the questions (automatic reconnection).
    bool OnFromStravik(bool fromTimer = false);
    // The logger over a serial line: the stop-downloading question, "Serial Port Options", connect.
    void OnFromSerial();
    bool ConnectSerial(const SerialOptions& options);
    // Data > From File: connects a file device as a live source shown as "File".
    bool ConnectFileSource(std::unique_ptr<CDevice> device);
    // A source whose device another module makes (the Modbus input, the WITS0 input, the cloud
    // relay, calibration): shown as label, opened by command; remake gives a new device for a
    // click on the label and for each reconnection; mode is the driver's, 0 the logger's (the
    // cloud relay's logs in first); factory makes the driver (empty: the logger-text driver).
    // describeFailure words a failed open from the device's message (empty: the message itself).
    using FailureText = std::function<std::string(const CDevice&, const std::string&)>;
    bool ConnectDeviceSource(const QString& label, int command, std::unique_ptr<CDevice> device,
                             std::function<std::unique_ptr<CDevice>()> remake, int mode = 0,
                             CTidemarkDoc::DriverFactory factory = {}, FailureText describeFailure = {});
    // File > Open: replays the job's data file without pacing and without writing files, shown as
    // "File"; once it has been read the chart shows the whole job.
    bool PlayBackJobData(const std::string& dataFile);
    // Plays back a stored job that a device reads as its data file (a job of the office
    // historian); label names the source, make opens the job (again, for a replay).
    bool PlayBackDevice(const QString& label, std::function<std::unique_ptr<CDevice>()> make);
    // "From Network...": another Helmscope's data server (TidemarkViewNetwork.cpp).
    void OnFromNetwork();
    bool ConnectRemoteViewer(const TcpOptions& options);
    // "From MQTT Broker...": a job another Helmscope publishes to a broker (TidemarkViewMqtt.cpp);
    // connects with the stored settings.
    void OnFromMqtt();
    bool ConnectMqttViewer();
    // "From Crossmere": the hub on this computer, read as a logger.
    void OnFromCrossmere();
    // A comment of the program's own (a viewer connected): recorded and shown, not sent to the logger.
    void RecordComment(const std::string& text);
    // "Stop Recording" (menu) or the driver's stop (connection: the number of the connection whose
    // reader ended; 0 for the user's command).
    void OnStopRecording(std::int64_t connection = 0);
    // "Comments" (latest time) and the chart's "Comments..." (clicked place, existing comment).
    void OnComments();
    void OnChartComments();
    // Adds a user comment: the document records it, the chart shows it, the logger gets it.
    void AddUserComment(double time, int track, const std::string& text);
    // "Zero Pressure" (pressure) or "Zero Totals".
    void OnZero(bool pressure);
    void OnClearChart();
    void OnRefreshChart();
    void OnResetSettings();
    // Message 1028: the curve settings again from the configuration.
    void ReloadCurveSettings();
    // "Show Data": the chart's cursor mode.
    void SetShowData(bool on);
    // Renders the chart into pages ("%s-%d.png" of prefix and page number); the number of pages.
    int RenderPages(const std::string& prefix, int pageCount, std::vector<std::string>* files);

    // ---- state ----
    Graph::CGraph* Chart() const { return graph_; }
    QPushButton* Button(int id) const;
    QCheckBox* ShowDataBox() const { return showData_; }
    bool Connected() const { return connected_; }
    // Whether the session waits to try the source again (or is trying it now after a failure).
    bool ReconnectArmed() const;
    // The wait between reconnection attempts (tests shorten it).
    void SetReconnectInterval(int ms) { session_.SetRetryMs(ms); }
    // The session's state as the view last heard it.
    const acquisition::SessionStatus& SourceStatus() const { return status_; }
    // The text the source label shows now ("Stravik: connected", "... no data for 12 s", ...).
    QString SourceLabelText() const;
    JobHeader HeaderCopy() const;
    std::int64_t LastTime() const { return lastTime_.load(); }
    // The read-outs beside the chart and their alarms (TidemarkViewDisplays.cpp).
    CDigitalDisplayPanel* Displays() const { return displays_; }
    // Message 2045: the curve settings of series `column`, applied to the chart and its read-out.
    void OpenCurveSettings(int column);
    // What the "Variable" dialog's OK applies to series `column`: colours, widths, precision and
    // the name. A new name renames the variable everywhere it is kept: the series, its track, the
    // document's header, the curve settings and their configuration entry, the alarm limits and
    // the read-out.
    void ApplyCurveSettings(int column, const Graph::CSeriesEditDlg::Values& values);
    // The command the source label runs when clicked while not connected (the one that opened
    // the current source).
    int SourceCommand() const { return sourceCommand_; }
    // "A&nalog Dial": toggles the dial and its large read-out, and stores the choice.
    void OnAnalogDial();
    bool DialShown() const;
    // "&Alarm Options..." and "&Digital Display Options...".
    void OnAlarmOptions();
    void OnDigitalDisplayOptions();
    // "Define Custom Variable..." (TidemarkViewCustom.cpp): refused while a source is connected;
    // a changed list is stored in the configuration and the header is applied again.
    void OnDefineCustomVariable();
    // The custom variables computed in the record sink.
    view::CustomVariables& CustomVariables() { return custom_; }
    // The open Advanced Graph window (nullptr: none). It gets the current header at once, then
    // every header, record and comment, and a reset with each new source; setting nullptr waits
    // for a call in progress, so the window may go right after.
    void SetAdvancedGraph(IAdvancedGraphLink* link);
    void ResetAdvancedGraph();
    // The Advanced Graph window's settings (kept for the program's run); new ones reach the open
    // window at once.
    const advgraph::AdvGraphSettings& AdvancedGraphSettings() const { return advancedSettings_; }
    void SetAdvancedGraphSettings(const advgraph::AdvGraphSettings& settings);
    // "Chart Options..." (TidemarkViewChartOptions.cpp).
    void OnChartOptions();
    // The "Axis" page's values from the chart, the header's variable names for its combo boxes,
    // and what changed on the "Axis" and "Overlay File" pages applied and stored
    // (TidemarkViewAxis.cpp).
    AxisPageValues AxisPageFromChart() const;
    std::vector<std::string> HeaderNames() const;
    void ApplyAxisPage(const AxisPageValues& opened, const AxisPageValues& edited);
    void ApplyOverlayPage(const OverlaySettings& overlay);

    // ---- overlay (TidemarkViewOverlay.cpp) ----
    // Posts message 1030 to the view when the configured overlay file exists and holds anything.
    void LoadOverlayIfPresent();
    // Message 1030: reads the overlay file into the chart behind its dialog; true when it was
    // read through (then shown).
    bool OnLoadOverlay();
    bool OverlayLoaded() const { return overlayLoaded_; }

    // Run with the command number when a command's enabled state may have changed.
    void SetCommandStateHandler(std::function<void()> handler) { commandState_ = std::move(handler); }
    // The full-screen command of the main frame (timer 2 runs it when autoFullScreen is set).
    void SetFullScreenHandler(std::function<void()> handler) { fullScreen_ = std::move(handler); }

signals:
    void headerApplied();
    // The session's state changed (the label, SourceStatus and Connected follow it).
    void sourceStateChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildChart();
    // live: the header came from a source (the document's own columns at start are no live job).
    void ApplyHeader(const JobHeader& header, bool live = true);
    void CreateSeries(const JobHeader& header);
    void BalanceEmptyTracks();
    // The eleven wellbore series in the configured track, and their refill from the document's
    // depth lists (TidemarkViewWellbore.cpp).
    void CreateWellboreSeries();
    void RefillWellboreSeries();
    void LayOutChart();
    // A source to open: what the session needs to make each attempt on this thread.
    struct SourceRecipe {
        QString label;
        int command = 0;
        std::function<std::unique_ptr<CDevice>()> make;
        int mode = 0;
        CTidemarkDoc::DriverFactory factory;
        bool live = true;       // tried again when it fails or is lost (with auto-connect)
        bool playback = false;  // a job's data file, replayed without writing files
        FailureText describeFailure;
    };
    // Shows the attempt, clears the chart when the source is another one than the chart shows,
    // and hands the first attempt (device made here, or given) to the session.
    bool StartSource(SourceRecipe recipe, std::unique_ptr<CDevice> first, std::function<void()> reopen);
    std::optional<acquisition::SourceRequest> MakeRequest(const SourceRecipe& recipe,
                                                          std::unique_ptr<CDevice> device);
    // The session's state reached this thread: label, status texts, lamps, commands.
    void OnSessionStatus(const acquisition::SessionStatus& status);
    void RefreshSourceLabel();
    // command: what opened the source; reopen: what a click on the source label runs to open it
    // again.
    void ShowConnecting(const QString& source, int command, std::function<void()> reopen);
    // A source other than the one the chart shows: its records and comments go, so that no curve
    // is drawn under another source's names.
    void ClearChartForNewSource();
    // A new name from the "Variable" dialog for column `column`, whose name was `from`.
    void RenameVariable(int column, const std::string& from, const std::string& to);
    bool ConfirmStopDownloading();
    void StartFirmwareQuery();
    // The firmware query's answer: the header copy, the application and the dial take it.
    void ApplyFirmwareVersion(const utility::FirmwareVersion& v);
    void SendCommentToLogger(const std::string& line);
    // Stamps text with time, records it in the document and shows it on track; the stamped line.
    std::string RecordCommentAt(double time, int track, const std::string& text);
    void UpdateCommands();
    std::string CommentsFile() const;
    // Read-outs (TidemarkViewDisplays.cpp).
    void CreateDisplays();
    void ShowRecordOnDisplays(const Data& record, std::int64_t stored);
    // The source changed: alarm reports, the dial's lamp and the source label follow.
    void RefreshDisplaysSource(int state);

    AppCore& app_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    ViewServices services_;
    acquisition::AcquisitionSession& session_;
    acquisition::SessionStatus status_;
    QTimer labelTimer_;    // refreshes the label's seconds while a source runs or waits
    int chartSource_ = 0;  // the command whose source the chart shows (0: none yet)
    bool initialised_ = false;
    bool overlayLoaded_ = false;  // the overlay file has been read into the chart
    // With hideOverlay set: hides the overlay series whose name no live series has.
    void HideUnmatchedOverlays();

    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    Graph::CGraph* graph_ = nullptr;
    std::array<Graph::CNonConnectedSeries*, kWellboreComponentCount> wellbore_{};
    QWidget* buttons_ = nullptr;
    std::map<int, QPushButton*> buttonById_;
    QCheckBox* showData_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QWidget* readouts_ = nullptr;
    CDigitalDisplayPanel* displays_ = nullptr;

    mutable std::mutex headerMutex_;
    JobHeader header_;
    bool haveHeader_ = false;
    bool liveHeader_ = false;  // a source has sent a header (hide overlay compares with it)
    std::array<Graph::CSeries*, kMaxVariables> series_{};
    bool timeMode_ = true;

    std::atomic<bool> connected_{false};
    std::atomic<bool> firstRecord_{false};
    std::vector<Data> runRecords_;  // the dispatch thread's copy of a run with its custom values
    // New records are drawn at most once a frame on the acquisition thread; what arrived since
    // is drawn by the GUI thread a frame later (chartCatchUp_), so a burst's last records show.
    std::chrono::steady_clock::time_point lastChartDraw_{};
    CFrameUpdate* chartCatchUp_ = nullptr;
    std::atomic<std::int64_t> lastTime_{0};
    std::atomic<std::int64_t> lastFirstValue_{0};
    std::shared_ptr<std::atomic<bool>> firmwareBusy_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> commandState_;
    std::function<void()> fullScreen_;
    QString sourceName_ = QStringLiteral("Stravik");
    int sourceCommand_ = 0;
    std::function<void()> reopen_;
    // Extends each applied header and every record before it is stored and drawn.
    view::CustomVariables custom_;
    std::mutex advancedMutex_;
    IAdvancedGraphLink* advanced_ = nullptr;
    advgraph::AdvGraphSettings advancedSettings_;
};
