#pragma once
// The acquisition document: the program's single document and the consumer of every acquisition
// driver. It owns the current source (device and driver), the current job header, the job-file
// pair of the running job, the job information and marker lists, the statistics and value
// overrides, and calls the view and the outward relays for what arrives.
//
// Threads: commands (Connect*, Disconnect, PlayBack, the framework operations) run on the
// user-interface thread (the command line's main thread). OnHeader, OnData and OnComment run on
// the driver's dispatch thread; OnStopped and OnError on its reader thread, where they only post
// messages and set the status text. Header, current record and statistics are written by the
// dispatch thread under a short lock and read by others as copies.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "document/DocStatistics.h"
#include "document/DocumentInterfaces.h"
#include "document/DocumentSettings.h"
#include "document/WellboreFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFiles.h"
#include "jobdata/JobInformation.h"
#include "link/DataHandler.h"
#include "link/TidemarkBaseDriver.h"

class CTidemarkDoc : public IDataHandler {
public:
    enum Mode : int { kLoggerMode = 0, kRemoteViewerMode = 1, kRelayMode = 2 };
    static constexpr int kLoggerTimeoutMs = 10000;  // connect and receive time-out of a logger
    static constexpr double kGapSeconds = 5.0;      // records further apart across a header: a break
    static constexpr int kPlaybackRate = 1000000;   // records per minute: no pacing
    static constexpr int kDefaultVarCount = 16;
    // Relays called for every header, record and comment: the data server, its alternate channel
    // and the MQTT relay.
    static constexpr int kDataServers = 3;
    static constexpr int kMqttRelaySlot = 2;

    using DriverFactory =
        std::function<std::unique_ptr<CTidemarkBaseDriver>(IDataHandler*, std::unique_ptr<CDevice>)>;
    // Sections read at each new document whose owners come later; each is called in its place.
    enum class LaterSection { kWitsConfiguration, kAlarms, kCustomVariables, kModbusSerial, kCount };
    using SectionReader = std::function<void(const Config&)>;

    struct ValueOverride {
        bool active = false;
        double value = 0;
    };

    // clock sets a logger's clock on logger connections (nullptr: the step is skipped).
    explicit CTidemarkDoc(AppCore& app, ILoggerClock* clock = nullptr);
    ~CTidemarkDoc() override;
    CTidemarkDoc(const CTidemarkDoc&) = delete;
    CTidemarkDoc& operator=(const CTidemarkDoc&) = delete;

    // Wiring; set before connecting (not while a driver runs).
    void SetView(IDocumentView* view) { view_ = view; }
    void SetLoggerClock(ILoggerClock* clock) { clock_ = clock; }
    void SetDataServer(int index, IDataServerRelay* server);
    void SetWitsOutputs(IWitsOutputRelay* serial, IWitsOutputRelay* network);
    // Replaces the wellbore file's reading (tests that only count the reads).
    void SetWellboreLoader(std::function<void()> loader) { wellboreLoader_ = std::move(loader); }
    void SetSectionReader(LaterSection section, SectionReader reader);
    // The address whose clock is set on logger connections instead of the configured one (the
    // command line sets the host it reads from). "" uses the configured logger address.
    void SetClockHost(std::string host) { clockHost_ = std::move(host); }
    // Unattended: no message boxes or questions; texts go to the status bar.
    void SetQuiet(bool quiet);
    bool Quiet() const { return quiet_; }

    // Commands.
    bool ConnectLogger(const TcpOptions& options);
    // The device ConnectLogger opens (and what it notes: the last logger address, the logger as
    // the last data source). The thread that owns the settings.
    std::unique_ptr<CDevice> LoggerDevice(const TcpOptions& options);
    // The device ConnectCloudRelay opens.
    static std::unique_ptr<CDevice> CloudRelayDevice(const TcpOptions& options);
    // The cloud relay: connects to options' host and port (10 s to connect, 10 s of silence counts
    // as lost) and logs in for options' box before the logger's stream is read.
    bool ConnectCloudRelay(const TcpOptions& options);
    // Connects any source; factory makes the driver (nullptr: the driver of the driver kind, the
    // logger-text driver in `mode` for the logger link).
    bool ConnectDevice(std::unique_ptr<CDevice> device, int mode, DriverFactory factory = {});

    // What the acquisition session decides on the thread that chose the source, so that the
    // thread that opens it reads no settings of the user interface.
    struct ConnectPlan {
        int mode = kLoggerMode;
        DriverFactory factory;
        // Set this logger's clock after the device opened ("": no clock step).
        std::string clockHost;
        // A data file played back: no job files are written.
        bool playback = false;
        // Failures go to the status bar instead of message boxes (automatic reconnection).
        bool quiet = false;
        // A reconnection of the source before: its job day's files go on, and its first record
        // is checked for a gap after the last one before the outage.
        bool sameSource = false;
        // The text of a failed open from the device's own message (empty: that message as it is).
        std::function<std::string(const CDevice&, const std::string&)> describeFailure;
    };
    // The plan ConnectDevice would make for this device (reads the configuration: call it on the
    // thread that owns the document's settings).
    ConnectPlan PlanConnection(const CDevice& device, int mode, DriverFactory factory = {});
    // Opens the device and starts its driver as the plan says. Any thread that does not hold the
    // user interface (the acquisition session's); CancelConnect from another thread ends a
    // blocked open early.
    bool Connect(std::unique_ptr<CDevice> device, const ConnectPlan& plan);
    void CancelConnect();
    // The text of the last failed Connect ("" after a success).
    std::string LastConnectError() const;
    // The source's end (reader thread: byItself at end of data or a failure, with the failure's
    // text) goes to this handler instead of a posted Stop Recording. Set before connecting.
    using SourceEndHandler =
        std::function<void(std::int64_t connection, bool byItself, const std::string& error)>;
    void SetSourceEndHandler(SourceEndHandler handler) { sourceEnd_ = std::move(handler); }
    // Records a source outran the document with and that were dropped before they reached it
    // (its data file included), over every connection of this document. Any thread.
    std::uint64_t DroppedRecords() const;
    // Monotonic milliseconds of the newest record (0 before any), for "no data for N s".
    std::int64_t LastRecordTick() const { return lastRecordTick_.load(); }

    // Which driver ConnectDevice makes when it is given no factory: the logger-text driver for
    // every source that presents the logger's job text, or the serial WITS0 input's own driver.
    // A kind set applies to the next ConnectDevice only (it is the logger link again after it),
    // so that no later source is read by the driver of an earlier one.
    enum class DriverKind : int { kLoggerLink = 0, kWitsSerial = 1, kCount };
    void SetDriverKind(DriverKind kind) { driverKind_ = kind; }
    DriverKind GetDriverKind() const { return driverKind_; }
    // The maker of a kind's driver, given by the module that owns that driver (it sits above this
    // one); empty removes it. A kind without a maker fails to connect like a driver that cannot
    // be made. User-interface thread.
    void SetDriverMaker(DriverKind kind, DriverFactory maker);
    // The kind of the running acquisition's driver (the logger link when none runs).
    DriverKind RunningDriverKind() const {
        return connected_ ? runningKind_.load() : DriverKind::kLoggerLink;
    }
    void Disconnect(bool stopOutputs);
    // Plays a data file back without writing files.
    bool PlayBack(const std::string& path);
    // The device PlayBack reads a data file with (a CSV file at full speed).
    static std::unique_ptr<CDevice> MakePlaybackDevice(const std::string& path);
    // The user's name for column index: kept when later headers arrive. Marks the document
    // modified.
    void SetVariableName(int index, const std::string& name);
    // A comment typed by the user.
    void AddComment(const std::string& text);
    // valueIndex 0..31 (values[valueIndex]); replaces that value in every arriving record.
    void SetValueOverride(int valueIndex, double value);
    void ClearValueOverride(int valueIndex);
    // After the user agreed: the curve settings are reloaded by the view (message 1028).
    void ResetGraphSettings();

    // The modified flag: set by what changes the job's content (comments, a changed header, a
    // renamed column, the job information), cleared by saving the job file and by a new or opened
    // document. Any thread.
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true);
    // Called with the new state whenever the flag changes, on the thread that changed it (the
    // driver's dispatch thread for comments and headers). Set before connecting.
    void SetModifiedHandler(std::function<void(bool)> handler) { modifiedHandler_ = std::move(handler); }
    // New job information from the user (user-interface thread); marks the document modified.
    void SetJobInformation(const JobInformation& info);

    // Framework operations. Saving and opening a job file add it to the recent files.
    bool OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    bool OnSaveDocument();
    void OnCloseDocument();
    void DeleteContents();

    // IDataHandler.
    void OnData(const Data* record) override;
    void OnDataRun(const Data* const* records, std::size_t count) override;
    void OnHeader(JobHeader* header) override;
    void OnComment(const std::string& text) override;
    void OnStopped(bool byItself) override;
    void OnError(const std::string& text) override;
    void OnRecordsDropped(std::uint64_t total) override;

    // State, safe from any thread.
    JobHeader Header() const;
    Data CurrentRecord() const;
    DocStatistics Statistics() const;
    std::int64_t RecordCount() const;
    ValueOverride Override(int valueIndex) const;
    bool IsConnected() const { return connected_; }
    // The number of the current connection (counted from 1). Stop Recording posted by a driver
    // carries the number of its connection, so that a stale one, arriving after the next
    // connection was made, can be told apart and dropped.
    std::int64_t ConnectionId() const { return connectionId_; }
    bool IsPlayback() const { return playback_; }
    // Whether the driver reads a data file's comma-separated text (for comment time stamps).
    bool CsvMode() const;
    // Lines of the current or last text source that gave nothing (text that is no header, comment
    // or record; overLong: data lines dropped for their length); kept after it is disconnected,
    // zero for a source of another kind.
    struct SkippedLines {
        std::uint64_t lines = 0;
        std::uint64_t overLong = 0;
    };
    SkippedLines SkippedSourceLines() const;
    // Whether the current source is the logger's live link over TCP (not the cloud relay).
    bool LoggerOverTcp() const;
    // Whether the current source is the logger itself (TCP or a serial line).
    bool LoggerSource() const;
    // Writes bytes on the logger's live TCP link (comment lines); false when the source is another
    // kind or the write fell short. Any thread.
    bool WriteToLoggerLink(const std::string& bytes);

    // User-interface thread.
    const std::string& Title() const { return title_; }
    CJobFiles& JobFiles() { return jobFiles_; }
    bool UsePcTimeForFileNames() const { return jobFiles_.UsePCTimeForCSVFileName(); }
    JobInformation& JobInfo() { return info_; }
    MarkerLists& Markers() { return markers_; }
    CurveSettingsMap& CurveSettings() { return curves_; }
    const YAxisSettings& YAxis() const { return yAxis_; }
    int TrackCount() const { return trackCount_; }
    const std::array<TrackSettings, kMaxTracks>& Tracks() const { return tracks_; }
    const KnownVariableNames& KnownVariables() const { return known_; }
    // What "Chart Options" changed (GUI thread); the caller stores it in the configuration.
    void SetYAxis(const YAxisSettings& y) { yAxis_ = y; }
    void SetTrack(int index, const TrackSettings& t) { tracks_.at(static_cast<std::size_t>(index)) = t; }
    void SetKnownVariables(const KnownVariableNames& k) { known_ = k; }
    const AverageSettings& Average() const { return average_; }
    // New running-average settings from the chart options (GUI thread): the gap fillers follow.
    void SetAverage(const AverageSettings& average);
    const DataServerSettings& ServerSettings() const { return server_; }
    void SetServerSettings(const DataServerSettings& s);
    const TcpOptions& RemoteViewerOptions() const { return remoteViewer_; }
    // "Network Download Options" confirmed: kept and stored under primaryHelmscope.
    void SetRemoteViewerOptions(const TcpOptions& options);
    const TcpOptions& CloudRelayOptions() const { return cloudRelay_; }
    // "Download From Cloud" confirmed: kept and stored under primaryServer.
    void SetCloudRelayOptions(const TcpOptions& options);
    const TcpOptions& LastLoggerOptions() const { return lastTcp_; }
    const ReportOptions& Reports() const { return report_; }
    int DigitalDisplaysInRow() const { return displaysInRow_; }
    std::string WellboreFile() const {
        std::lock_guard lock(wellboreMutex_);
        return wellboreFile_;
    }
    void SetWellboreFile(std::string path) {
        std::lock_guard lock(wellboreMutex_);
        wellboreFile_ = std::move(path);
    }
    // Reads the wellbore file again (the view gets hint 1 from the reader); a file that cannot be
    // read keeps the old lists and is reported (unless quiet). Any thread.
    void LoadWellboreFile();
    // The depths of the eleven completion components (kWellboreNames), in file order. Any thread.
    WellboreDepthLists WellboreDepths() const;
    void UpdateAllViews(int hint);
    // The data file marked for playback by OnOpenDocument; taken once.
    std::optional<std::string> TakePendingPlayback();

    // "N records were dropped: ..." for the status bar and the recorder's summary.
    static std::string DroppedText(std::uint64_t total);
    // Default column names and units of a new document.
    static void SetDefaultColumns(JobHeader& header);

private:
    void ReadConfiguration();
    void HandleComment(const std::string& text, bool fromDevice);
    void ResetAcquisitionState(bool sameSource = false);
    // Whether a header describes the columns of the current one (names and units).
    bool SameColumns(const JobHeader& header) const;
    bool StartDriver(std::unique_ptr<CDevice> device, int mode, const DriverFactory& factory, bool quiet);
    void FailConnect(const std::string& text, bool quiet);
    void ReadLater(LaterSection section);
    void ShowError(const std::string& text);
    // The view's share of a run: gap fillers before the first record when it follows a header
    // after a break, then the records, handed to the view at once.
    void DeliverToView(const std::vector<Data>& records, const std::optional<Data>& previous);
    void ReportWriteFailure(int error);
    void NotifyFilesStarted();
    // The job file was written: the document is no longer modified and the file is recent.
    void JobFileSaved();

    AppCore& app_;
    platform::IUiHost& ui_;
    ILoggerClock* clock_;
    IDocumentView* view_ = nullptr;
    // The relays (set by the user-interface thread, used by the dispatch thread). Held while a
    // header, record or comment is handed to them, so that a relay set meanwhile gets the header
    // before anything that follows it.
    std::mutex relayMutex_;
    std::array<IDataServerRelay*, kDataServers> servers_{};
    IWitsOutputRelay* witsSerial_ = nullptr;
    IWitsOutputRelay* witsNetwork_ = nullptr;
    bool jobHeaderRelayed_ = false;  // a header of this document went to the relays
    std::function<void()> wellboreLoader_;
    std::array<SectionReader, static_cast<std::size_t>(LaterSection::kCount)> laterReaders_;
    std::string clockHost_;
    std::atomic<bool> quiet_{false};

    // Source (user-interface thread; the lock covers reads of the driver from other threads).
    mutable std::mutex sourceMutex_;
    std::unique_ptr<CTidemarkBaseDriver> driver_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> playback_{false};
    std::atomic<bool> readerEnded_{false};
    std::atomic<std::int64_t> connectionId_{0};
    std::atomic<bool> csvSource_{false};        // the driver reads a data file's comma-separated text
    std::atomic<int> loggerMode_{kLoggerMode};  // the mode the current driver was started in
    SkippedLines lastSkipped_;                  // of the last driver (under sourceMutex_)
    std::atomic<DriverKind> driverKind_{DriverKind::kLoggerLink};   // for the next ConnectDevice
    std::atomic<DriverKind> runningKind_{DriverKind::kLoggerLink};  // of the current driver
    std::array<DriverFactory, static_cast<std::size_t>(DriverKind::kCount)> driverMakers_;
    TcpOptions lastTcp_;

    // Written by the dispatch thread under stateMutex_.
    mutable std::mutex stateMutex_;
    // Replaced as a whole when it changes (rare), so the dispatch thread holds a stable copy for a
    // record without copying the header text each time.
    std::shared_ptr<const JobHeader> header_;
    std::array<bool, kMaxVariables> userNamed_{};
    bool headerReceived_ = false;
    Data current_;
    bool haveCurrent_ = false;
    std::int64_t recordCount_ = 0;
    DocStatistics stats_;
    std::array<ValueOverride, kMaxVariables> overrides_{};

    // Job files and what they store.
    JobInformation info_;
    MarkerLists markers_;
    CJobFiles jobFiles_;
    std::atomic<bool> writeFailed_{false};  // the open data file failed a write (reported once)
    std::optional<std::string> pendingPlayback_;
    std::atomic<bool> modified_{false};
    std::function<void(bool)> modifiedHandler_;

    // Settings read at each new document.
    std::string title_;
    CurveSettingsMap curves_;
    YAxisSettings yAxis_;
    int trackCount_ = kMaxTracks;
    std::array<TrackSettings, kMaxTracks> tracks_{};
    KnownVariableNames known_;
    AverageSettings average_;
    std::atomic<int> gapFillers_{1};
    // The dispatch thread's buffers for a run of records (kept to avoid allocating per run).
    std::vector<Data> runRecords_;
    std::vector<Data> viewRecords_;  // records at each side of a gap, read by the dispatch thread
    DataServerSettings server_;
    TcpOptions remoteViewer_;
    TcpOptions cloudRelay_;
    ReportOptions report_;
    int displaysInRow_ = 3;
    mutable std::mutex wellboreMutex_;
    std::string wellboreFile_;
    WellboreDepthLists wellboreDepths_;

    // The connection in progress (under sourceMutex_): what CancelConnect wakes.
    CDevice* opening_ = nullptr;
    std::string lastConnectError_;  // under sourceMutex_
    std::string sourceError_;       // why the source failed (under sourceMutex_)
    SourceEndHandler sourceEnd_;
    std::atomic<std::int64_t> lastRecordTick_{0};
    std::atomic<std::uint64_t> droppedEarlier_{0};  // by the drivers of earlier connections
    std::atomic<std::uint64_t> droppedShown_{0};    // the last total the status bar showed
    // No record arrived yet on this connection (under stateMutex_).
    bool freshConnection_ = false;
    // The job day's data file was reopened for a reconnection; its header is checked once.
    std::atomic<bool> continuedFile_{false};
};
