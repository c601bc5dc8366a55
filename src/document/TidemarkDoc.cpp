/*
 * Opens a data source by building a device, having a driver read from it, and then taking the
 * driver's callbacks for headers, record runs, comments, stops, errors and dropped records. Each
 * record run has the value overrides applied, is written to the job day's data file, and is passed
 * to the view with filler records at time gaps. The same run is relayed to the data servers and
 * the WITS outputs. stateMutex_ guards the header, the current record, the counters and the
 * overrides, sourceMutex_ guards the driver and connection errors, and relayMutex_ guards the
 * relay pointers. The header is replaced as a whole copy, never edited in place, so a reader
 * holding the old pointer keeps a consistent header. Connect always disconnects first, loads the
 * wellbore file and resets the acquisition state before it opens the device and starts the driver.
 */
#include "document/TidemarkDoc.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "document/CompanyInfo.h"
#include "jobdata/JobFileNames.h"
#include "link/FileDevice.h"
#include "link/LoggerProtocol.h"
#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/Messages.h"
#include "platform/SystemError.h"
#include "platform/Tick.h"

namespace {

constexpr std::array<const char*, CTidemarkDoc::kDefaultVarCount> kDefaultUnits = {
    "ft",  "ft/s", "psi", "psi", "psi", "bpm", "bpm", "bbl",
    "bbl", "bbl",  "psi", "ppg", "bpm", "ppg", "lbs", ""};

// Replaces only the first "%s". Example: "Error: %s" with "timeout" gives "Error: timeout"; a
// pattern without "%s" comes back unchanged.
std::string Format1(const char* pattern, const std::string& value) {
    std::string out = pattern;
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

CTidemarkDoc::CTidemarkDoc(AppCore& app, ILoggerClock* clock)
    : app_(app), ui_(app.Ui()), clock_(clock), jobFiles_(app.Ui(), info_, markers_) {
    // The header is built in full before it is published to header_, so no reader sees a partly
    // set header.
    auto header = std::make_shared<JobHeader>();
    SetDefaultColumns(*header);
    header_ = std::move(header);
    jobFiles_.SetDataFolder(app_.DataFolder());
    jobFiles_.SetUsePCTimeForCSVFileName(app_.UsePcTimeForCsvFileName());
    wellboreFile_ = app_.WellboreFile();
    lastTcp_ = TcpOptions(app_.LoggerAddress(), app_.LoggerPort());
}

CTidemarkDoc::~CTidemarkDoc() {
    Disconnect(true);
    jobFiles_.CloseJobFile();
}

void CTidemarkDoc::SetDefaultColumns(JobHeader& header) {
    header.varCount = kDefaultVarCount;
    for (int i = 0; i < kMaxVariables; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The first sixteen are counted from 1, the rest carry their zero-based index.
        header.names[k] = "Var " + std::to_string(i < kDefaultVarCount ? i + 1 : i);
        header.units[k] = i < kDefaultVarCount ? kDefaultUnits[k] : "";
        // Every column past the default ones has a variableList entry of 0.
        header.variableList[k] = i < kDefaultVarCount ? i : 0;
    }
}

void CTidemarkDoc::SetDataServer(int index, IDataServerRelay* server) {
    // Indexes outside 0..kDataServers-1 are ignored; a null server empties the slot.
    if (index < 0 || index >= kDataServers) return;
    std::lock_guard relays(relayMutex_);
    servers_[static_cast<std::size_t>(index)] = server;
    // A relay that joins a running job starts from its header, whether it serves yet or not:
    // it keeps the header and gives it to whoever connects to it later.
    if (server && jobHeaderRelayed_) server->RelayHeader(Header());
}

void CTidemarkDoc::SetWitsOutputs(IWitsOutputRelay* serial, IWitsOutputRelay* network) {
    std::lock_guard relays(relayMutex_);
    witsSerial_ = serial;
    witsNetwork_ = network;
}

void CTidemarkDoc::SetSectionReader(LaterSection section, SectionReader reader) {
    laterReaders_[static_cast<std::size_t>(section)] = std::move(reader);
}

void CTidemarkDoc::SetQuiet(bool quiet) {
    // Quiet mode also makes the job files unattended.
    quiet_ = quiet;
    jobFiles_.SetUnattended(quiet);
}

void CTidemarkDoc::ShowError(const std::string& text) {
    if (quiet_)
        ui_.SetStatusText(text);
    else
        ui_.Show(text, platform::MsgIcon::Error);
}

// ---- Source ---------------------------------------------------------------------------------

std::unique_ptr<CDevice> CTidemarkDoc::LoggerDevice(const TcpOptions& options) {
    lastTcp_ = options;
    // Written only when it differs, so reconnecting to the logger repeatedly does not rewrite the
    // setting.
    if (app_.LastDataSource() != 0) app_.SetLastDataSource(0);
    auto device = std::make_unique<CTcpDevice>(options);
    device->SetConnectTimeout(kLoggerTimeoutMs);
    device->SetReceiveTimeout(kLoggerTimeoutMs);
    return device;
}

bool CTidemarkDoc::ConnectLogger(const TcpOptions& options) {
    return ConnectDevice(LoggerDevice(options), kLoggerMode);
}

std::unique_ptr<CDevice> CTidemarkDoc::CloudRelayDevice(const TcpOptions& options) {
    TcpOptions o = options;
    o.relay = true;
    // A port of 0 means the default cloud port; any other port is kept.
    if (o.port == 0) o.port = kDefaultCloudPort;
    auto device = std::make_unique<CTcpDevice>(o);
    device->SetConnectTimeout(kLoggerTimeoutMs);
    device->SetReceiveTimeout(kLoggerTimeoutMs);
    return device;
}

bool CTidemarkDoc::ConnectCloudRelay(const TcpOptions& options) {
    return ConnectDevice(CloudRelayDevice(options), kRelayMode);
}

void CTidemarkDoc::SetCloudRelayOptions(const TcpOptions& options) {
    cloudRelay_ = options;
    cloudRelay_.relay = true;
    // A failed write only leaves a status message; the new options stay in effect for this
    // session.
    if (!WriteCloudRelayOptions(app_.Configuration(), cloudRelay_))
        ui_.SetStatusText("The cloud settings could not be saved in the configuration file.");
}

void CTidemarkDoc::ResetAcquisitionState(bool sameSource) {
    // A reconnection of the same source goes on with the job day's files and its record count,
    // so that the first record after the outage is checked for a gap.
    if (!sameSource) jobFiles_.ClearPairDate();
    std::lock_guard lock(stateMutex_);
    // Overrides never outlive a connection: every connect, including one to the same source,
    // starts with none active.
    overrides_.fill({});
    headerReceived_ = false;
    freshConnection_ = true;
    // Keeping recordCount_ above 0 on a same-source reconnection lets OnDataRun take the last
    // record as previous and check the first new record for a gap.
    if (!sameSource) recordCount_ = 0;
    readerEnded_ = false;
    writeFailed_ = false;
}

void CTidemarkDoc::SetDriverMaker(DriverKind kind, DriverFactory maker) {
    // The logger link driver is always the built-in one, and kinds at or beyond kCount have no
    // slot, so both are ignored.
    if (kind == DriverKind::kLoggerLink || kind >= DriverKind::kCount) return;  // built in
    driverMakers_[static_cast<std::size_t>(kind)] = std::move(maker);
}

CTidemarkDoc::ConnectPlan CTidemarkDoc::PlanConnection(const CDevice& device, int mode,
                                                       DriverFactory factory) {
    ConnectPlan plan;
    plan.mode = mode;
    plan.quiet = quiet_;
    // The exchange resets the chosen kind, so a kind set by driverKind_ applies to exactly one
    // connection.
    const DriverKind kind = driverKind_.exchange(DriverKind::kLoggerLink);
    // A factory passed by the caller wins. A kind with no registered maker gets a factory that
    // returns null, and StartDriver then fails with "Could not connect to remote device".
    if (!factory && kind != DriverKind::kLoggerLink && kind < DriverKind::kCount) {
        factory = driverMakers_[static_cast<std::size_t>(kind)];
        if (!factory)
            factory = [](IDataHandler*, std::unique_ptr<CDevice>) -> std::unique_ptr<CTidemarkBaseDriver> {
                return nullptr;
            };
    }
    plan.factory = std::move(factory);
    runningKind_ = kind;
    // The logger's clock follows this computer's; a logger that cannot be reached on its
    // configuration service still streams, so failures change nothing.
    const auto* tcp = dynamic_cast<const CTcpDevice*>(&device);
    // The clock follows only for a direct TCP logger connection in logger mode when the last
    // source is 0. The host is clockHost_, else the configured logger address, else the default
    // address.
    if (clock_ && tcp && mode == kLoggerMode && !tcp->Options().relay && app_.LastDataSource() == 0) {
        std::string host = clockHost_;
        if (host.empty()) host = app_.LoggerAddress();
        if (host.empty()) host = StravikDeviceSettings::kDefaultAddress;
        plan.clockHost = host;
    }
    return plan;
}

bool CTidemarkDoc::ConnectDevice(std::unique_ptr<CDevice> device, int mode, DriverFactory factory) {
    if (!device) {
        // Nothing to open: the driver kind chosen for it is spent all the same.
        driverKind_ = DriverKind::kLoggerLink;
        Disconnect(false);
        return false;
    }
    const ConnectPlan plan = PlanConnection(*device, mode, std::move(factory));
    return Connect(std::move(device), plan);
}

void CTidemarkDoc::FailConnect(const std::string& text, bool quiet) {
    {
        std::lock_guard lock(sourceMutex_);
        // Recorded even when empty, so an empty text clears the last error without showing
        // anything.
        lastConnectError_ = text;
    }
    if (text.empty()) return;
    if (quiet)
        ui_.SetStatusText(text);
    else
        ui_.Show(text, platform::MsgIcon::Error);
}

bool CTidemarkDoc::Connect(std::unique_ptr<CDevice> device, const ConnectPlan& plan) {
    Disconnect(false);
    LoadWellboreFile();
    playback_ = plan.playback;
    // Playback is never a continuation, even when the plan marks the same source.
    const bool continued = plan.sameSource && !plan.playback;
    ResetAcquisitionState(continued);
    if (!continued) {
        std::lock_guard relays(relayMutex_);
        // A new job is announced to every relay, running or not.
        for (IDataServerRelay* s : servers_)
            if (s) s->RelayNewJob();
    }
    {
        std::lock_guard lock(sourceMutex_);
        lastConnectError_.clear();
        sourceError_.clear();
        // Published under sourceMutex_ so that CancelConnect on another thread can abort a
        // blocking Open; it is cleared as soon as Open returns.
        opening_ = device.get();
    }
    if (!device) return false;

    platform::ErrorRecord error;
    const bool opened = device->Open(error);
    {
        std::lock_guard lock(sourceMutex_);
        opening_ = nullptr;
    }
    if (!opened) {
        FailConnect(plan.describeFailure ? plan.describeFailure(*device, error.message) : error.message,
                    plan.quiet);
        return false;
    }
    // Set so that OnHeader compares the first header after the reconnection with the current
    // columns.
    if (continued) continuedFile_ = jobFiles_.ContinueDataFile();
    if (clock_ && !plan.clockHost.empty()) clock_->SetLoggerClock(plan.clockHost);
    connected_ = StartDriver(std::move(device), plan.mode, plan.factory, plan.quiet);
    return connected_;
}

void CTidemarkDoc::CancelConnect() {
    std::lock_guard lock(sourceMutex_);
    // Has an effect only while a device is being opened; at any other time opening_ is null.
    if (opening_) opening_->Cancel(CDevice::kCancelledCode);
}

std::string CTidemarkDoc::LastConnectError() const {
    std::lock_guard lock(sourceMutex_);
    return lastConnectError_;
}

void CTidemarkDoc::SetRemoteViewerOptions(const TcpOptions& options) {
    remoteViewer_ = options;
    remoteViewer_.relay = false;
    if (!WriteRemoteViewerOptions(app_.Configuration(), remoteViewer_))
        ui_.SetStatusText("The remote viewer settings could not be saved in the configuration file.");
}

bool CTidemarkDoc::LoggerOverTcp() const {
    std::lock_guard lock(sourceMutex_);
    // True only for a connected driver in logger mode whose device is TCP without relay;
    // LoggerSource also accepts serial devices and excludes playback.
    if (!driver_ || !connected_ || loggerMode_ != kLoggerMode) return false;
    const auto* tcp = dynamic_cast<const CTcpDevice*>(driver_->Device());
    return tcp && !tcp->Options().relay;
}

bool CTidemarkDoc::LoggerSource() const {
    std::lock_guard lock(sourceMutex_);
    if (!driver_ || !connected_ || loggerMode_ != kLoggerMode || playback_) return false;
    const auto* tcp = dynamic_cast<const CTcpDevice*>(driver_->Device());
    return (tcp && !tcp->Options().relay) || dynamic_cast<const CSerialDevice*>(driver_->Device()) != nullptr;
}

bool CTidemarkDoc::WriteToLoggerLink(const std::string& bytes) {
    if (!LoggerOverTcp()) return false;
    // The lock is taken again because the driver may have been replaced between the check and
    // here, so it is checked once more.
    std::lock_guard lock(sourceMutex_);
    if (!driver_ || !driver_->Device()) return false;
    // A partial write counts as failure.
    const int n = driver_->Device()->Write(bytes.data(), static_cast<int>(bytes.size()));
    return n == static_cast<int>(bytes.size());
}

bool CTidemarkDoc::StartDriver(std::unique_ptr<CDevice> device, int mode, const DriverFactory& factory,
                               bool quiet) {
    // The CSV mode is read here because the device moves into the driver on the next steps.
    const auto* file = dynamic_cast<const CFileDevice*>(device.get());
    const bool csv = file && file->CsvMode();
    std::unique_ptr<CTidemarkBaseDriver> driver;
    if (factory)
        driver = factory(this, std::move(device));
    else
        driver = std::make_unique<CTidemarkDriver>(this, std::move(device), mode, &ui_);
    if (!driver) {
        FailConnect("Could not connect to remote device", quiet);
        Disconnect(true);
        return false;
    }
    driver->SetCsvMode(csv);
    csvSource_ = csv;
    loggerMode_ = mode;
    {
        std::lock_guard lock(sourceMutex_);
        // Stored before Start, so that the driver's callbacks and readers of driver_ find it as
        // soon as it runs.
        driver_ = std::move(driver);
        lastSkipped_ = {};
    }
    // Each started driver gets a new id, which OnStopped and OnError post so that their messages
    // can be matched to this connection.
    ++connectionId_;
    if (!driver_->Start()) {
        const std::string details = driver_->GetError().message;
        // Example: a relay-mode failure with details "refused" gives "Could not connect to the
        // cloud. Error details: refused".
        FailConnect(Format1(mode == kRelayMode ? "Could not connect to the cloud. Error details: %s"
                                               : "Error occurred while connecting to remote Helmscope. "
                                                 "Error details: %s",
                            details),
                    quiet);
        Disconnect(true);
        return false;
    }
    return true;
}

void CTidemarkDoc::Disconnect(bool stopOutputs) {
    // The device is owned by the driver once it runs; before that it lives only inside
    // ConnectDevice, which closes it on every failure.
    std::unique_ptr<CTidemarkBaseDriver> driver;
    {
        std::lock_guard lock(sourceMutex_);
        // Taken out under the lock and stopped without it, so that driver callbacks that take
        // sourceMutex_, such as OnStopped and OnError, can finish while Stop runs.
        driver = std::move(driver_);
    }
    if (driver) {
        // A source that ended by itself may still have records on the way: they belong in the
        // data file before it closes.
        if (readerEnded_) driver->WaitDelivered(CTidemarkBaseDriver::kThreadWaitMs);
        driver->Stop();
        // Counts from earlier drivers go into droppedEarlier_, because DroppedRecords stops seeing
        // this driver once it is gone.
        droppedEarlier_ += driver->DroppedRecords();
        // Drops are told at most once a minute while they happen; the final count is told here.
        if (const std::uint64_t total = DroppedRecords(); total > droppedShown_.exchange(total))
            ui_.SetStatusText(DroppedText(total));
        if (const auto* text = dynamic_cast<const CTidemarkDriver*>(driver.get())) {
            std::lock_guard lock(sourceMutex_);
            // Saved so that SkippedSourceLines can still report this connection after the driver
            // is gone.
            lastSkipped_ = {text->SkippedLines(), text->OverLongLines()};
        }
        driver.reset();
    }
    if (stopOutputs) {
        IWitsOutputRelay *serial, *network;
        {
            std::lock_guard relays(relayMutex_);
            serial = witsSerial_;
            network = witsNetwork_;
        }
        // The relay pointers are copied under relayMutex_ and stopped outside it; only outputs
        // that are running are stopped.
        if (serial && serial->IsRunning()) serial->Stop();
        if (network && network->IsRunning()) network->Stop();
    }
    // The document is marked disconnected and the data file is closed even when no driver was
    // running.
    connected_ = false;
    jobFiles_.CloseDataFile();
}

bool CTidemarkDoc::PlayBack(const std::string& path) {
    ConnectPlan plan;
    // A playback plan skips the job day rollover in OnDataRun and never continues the previous
    // files.
    plan.playback = true;
    plan.quiet = quiet_;
    return Connect(MakePlaybackDevice(path), plan);
}

std::unique_ptr<CDevice> CTidemarkDoc::MakePlaybackDevice(const std::string& path) {
    auto device = std::make_unique<CFileDevice>(FileOptions(path, kPlaybackRate));
    // Played-back files are always read as CSV at kPlaybackRate.
    device->SetCsvMode(true);
    return device;
}

CTidemarkDoc::SkippedLines CTidemarkDoc::SkippedSourceLines() const {
    std::lock_guard lock(sourceMutex_);
    // The live counts come from a running text driver; otherwise the counts saved at the last
    // disconnect are returned.
    if (const auto* text = dynamic_cast<const CTidemarkDriver*>(driver_.get()))
        return {text->SkippedLines(), text->OverLongLines()};
    return lastSkipped_;
}

bool CTidemarkDoc::CsvMode() const {
    std::lock_guard lock(sourceMutex_);
    return driver_ && driver_->CsvMode();
}

// ---- Commands -------------------------------------------------------------------------------

void CTidemarkDoc::SetVariableName(int index, const std::string& name) {
    if (index < 0 || index >= kMaxVariables) return;
    std::unique_lock lock(stateMutex_);
    // The header is copied and replaced, never edited in place, so that readers holding the old
    // pointer keep a consistent header.
    auto header = std::make_shared<JobHeader>(*header_);
    header->names[static_cast<std::size_t>(index)] = name;
    header_ = std::move(header);
    // Marks the column so that OnHeader keeps this name and SameColumns no longer compares it.
    userNamed_[static_cast<std::size_t>(index)] = true;
    // Unlocked before SetModifiedFlag, whose handler runs outside stateMutex_.
    lock.unlock();
    SetModifiedFlag();
}

void CTidemarkDoc::SetModifiedFlag(bool modified) {
    // The handler runs only when the flag actually changes.
    if (modified_.exchange(modified) != modified && modifiedHandler_) modifiedHandler_(modified);
}

void CTidemarkDoc::SetJobInformation(const JobInformation& info) {
    info_ = info;
    SetModifiedFlag();
}

void CTidemarkDoc::JobFileSaved() {
    // Without an open job file there is nothing saved, so the flag and the recent-file list stay
    // as they are.
    if (!jobFiles_.JobFileOpen()) return;
    SetModifiedFlag(false);
    app_.AddRecentFile(jobFiles_.JobFilePath());
}

void CTidemarkDoc::AddComment(const std::string& text) {
    HandleComment(text, false);
}

void CTidemarkDoc::SetValueOverride(int valueIndex, double value) {
    if (valueIndex < 0 || valueIndex >= kMaxVariables) return;
    std::lock_guard lock(stateMutex_);
    // Example: an override of 12.5 at index 3 replaces values[3] in every record of later runs
    // until it is cleared or the next connection begins.
    overrides_[static_cast<std::size_t>(valueIndex)] = {true, value};
}

void CTidemarkDoc::ClearValueOverride(int valueIndex) {
    if (valueIndex < 0 || valueIndex >= kMaxVariables) return;
    std::lock_guard lock(stateMutex_);
    overrides_[static_cast<std::size_t>(valueIndex)] = {};
}

void CTidemarkDoc::ResetGraphSettings() {
    // The colour and pen-size registry sections of older versions are never written by this
    // program, so the reload from the configuration is all there is to do.
    ui_.Post(msg::kReloadCurveSettings);
}

void CTidemarkDoc::LoadWellboreFile() {
    // A loader that has been set replaces the whole built-in read, including its messages and the
    // view update.
    if (wellboreLoader_) {
        wellboreLoader_();
        return;
    }
    const std::string path = WellboreFile();
    if (path.empty()) return;
    WellboreReadResult result;
    int error = 0;
    // After a failed read the previous depth lists stay in place, and the message is shown only
    // outside quiet mode.
    if (!ReadWellboreFile(path, result, error)) {
        if (!quiet_)
            ui_.Show("Could not open wellbore file '" + path +
                         "'. Detail Error: " + platform::SystemErrorText(error),
                     platform::MsgIcon::Error);
        return;
    }
    {
        std::lock_guard lock(wellboreMutex_);
        wellboreDepths_ = std::move(result.depths);
    }
    if (const std::string skipped = WellboreSkippedMessage(path, result); !skipped.empty()) {
        if (quiet_)
            ui_.SetStatusText(skipped);
        else
            ui_.Show(skipped, platform::MsgIcon::Warning);
    }
    UpdateAllViews(IDocumentView::kHintWellboreReloaded);
}

WellboreDepthLists CTidemarkDoc::WellboreDepths() const {
    std::lock_guard lock(wellboreMutex_);
    return wellboreDepths_;
}

void CTidemarkDoc::UpdateAllViews(int hint) {
    if (view_) view_->OnUpdate(hint);
}

void CTidemarkDoc::SetServerSettings(const DataServerSettings& s) {
    // The old settings are kept so that the running server can tell what changed; only servers_[0]
    // is told.
    const DataServerSettings before = server_;
    server_ = s;
    WriteDataServerSettings(app_.Configuration(), s);
    // The running server takes the new password, or restarts on a new address or port.
    IDataServerRelay* primary;
    {
        std::lock_guard relays(relayMutex_);
        primary = servers_[0];
    }
    if (primary) primary->ApplySettings(before, s);
}

std::optional<std::string> CTidemarkDoc::TakePendingPlayback() {
    auto out = std::move(pendingPlayback_);
    // A moved-from optional still holds a value, so it is reset to make a second call return
    // empty.
    pendingPlayback_.reset();
    return out;
}

// ---- Framework ------------------------------------------------------------------------------

bool CTidemarkDoc::OnNewDocument() {
    // DeleteContents disconnects and closes the job file before any state is reset.
    DeleteContents();
    {
        std::lock_guard relays(relayMutex_);
        jobHeaderRelayed_ = false;
    }
    {
        std::lock_guard lock(stateMutex_);
        stats_.Reset();
        auto header = std::make_shared<JobHeader>();
        SetDefaultColumns(*header);
        header_ = std::move(header);
        userNamed_.fill(false);
        current_ = {};
        recordCount_ = 0;
        droppedEarlier_ = 0;
        droppedShown_ = 0;
    }
    markers_ = {};
    info_ = {};
    jobFiles_.SetDataFolder(app_.DataFolder());
    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and the +1900.
    title_ = JobBaseName(app_.DataFolder(), lt.tm_mon + 1, lt.tm_mday, lt.tm_year + 1900);
    ReadConfiguration();
    SetModifiedFlag(false);
    return true;
}

void CTidemarkDoc::ReadLater(LaterSection section) {
    const auto& reader = laterReaders_[static_cast<std::size_t>(section)];
    // A section with no reader set through SetSectionReader is skipped.
    if (reader) reader(app_.Configuration());
}

void CTidemarkDoc::SetAverage(const AverageSettings& average) {
    average_ = average;
    // Example: averaging enabled over 5 points gives 5 fillers on each side of a gap; averaging
    // disabled, or 1 point, gives 1.
    gapFillers_ = average_.enabled && average_.points > 1 ? average_.points : 1;
}

void CTidemarkDoc::ReadConfiguration() {
    Config& config = app_.Configuration();
    yAxis_ = ReadYAxisSettings(config);
    trackCount_ = ReadTrackCount(config);
    curves_ = ReadCurveSettings(config);
    known_ = ReadKnownVariableNames(config);
    // SetAverage also sets gapFillers_, so DeliverToView picks up the new count.
    SetAverage(ReadAverageSettings(config));
    ReadLater(LaterSection::kWitsConfiguration);
    server_ = ReadDataServerSettings(config);
    remoteViewer_ = ReadRemoteViewerOptions(config);
    cloudRelay_ = ReadCloudRelayOptions(config);
    tracks_ = ReadTrackSettings(config, ui_);
    config.StampVersion();
    displaysInRow_ = ReadDigitalDisplaysInRow(config);
    ReadLater(LaterSection::kAlarms);
    report_ = ReadReportOptions(config);
    ReadCompanyInfo(config, info_);
    ReadLater(LaterSection::kCustomVariables);
    ReadLater(LaterSection::kModbusSerial);
}

bool CTidemarkDoc::OnOpenDocument(const std::string& path) {
    DeleteContents();
    const std::string base = StripExtension(path);
    jobFiles_.SetBasePath(base);
    title_ = path;
    std::error_code ec;
    // On error file_size returns its maximum value and sets ec, so the check needs both
    // conditions; an empty job file is not read at all.
    if (std::filesystem::file_size(path, ec) > 0 && !ec) {
        std::string error;
        if (!ReadJobFile(path, info_, markers_, nullptr, &error)) {
            ShowError(error);
            return false;
        }
    }
    const std::string csv = WithExtension(base, "csv");
    if (PathExists(csv) &&
        ui_.Ask(Format1("Do you want to play back the data file %s?", csv), platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) == platform::MsgAnswer::Yes)
        pendingPlayback_ = csv;
    SetModifiedFlag(false);
    // A path that does not exist yet still opens but is not added to the recent files.
    if (PathExists(path)) app_.AddRecentFile(path);
    return true;
}

bool CTidemarkDoc::OnSaveDocument() {
    // A failed save leaves the modified flag set.
    if (!jobFiles_.SaveJobFile()) return false;
    JobFileSaved();
    return true;
}

void CTidemarkDoc::OnCloseDocument() {
    // The job file is saved only when one is open; a failed save does not stop the close.
    if (jobFiles_.JobFileOpen() && jobFiles_.SaveJobFile()) JobFileSaved();
    DeleteContents();
}

void CTidemarkDoc::DeleteContents() {
    Disconnect(true);
    jobFiles_.CloseJobFile();
    info_ = {};
    // A job file read next keeps whatever lists it does not name: they must not be the last job's.
    markers_ = {};
}

// ---- Driver output --------------------------------------------------------------------------

void CTidemarkDoc::OnHeader(JobHeader* in) {
    // The exchange clears the flag, so only the first header after a continued connection is
    // compared.
    if (continuedFile_.exchange(false) && !SameColumns(*in)) {
        // The source came back with other variables: its records start a new pair rather than
        // going under the old header.
        jobFiles_.CloseDataFile();
        jobFiles_.ClearPairDate();
    }
    jobFiles_.WriteHeader(*in);
    std::shared_ptr<const JobHeader> now;
    bool changed = false;
    {
        std::lock_guard lock(stateMutex_);
        auto h = std::make_shared<JobHeader>(*header_);
        // Example: a negative count from the source becomes 0 columns, and a count above
        // kMaxVariables is cut to kMaxVariables.
        h->varCount = std::clamp(in->varCount, 0, kMaxVariables);
        h->dialMin = in->dialMin;
        h->dialMax = in->dialMax;
        h->jobType = in->jobType;
        h->secondary = in->secondary;
        for (int i = 0; i < h->varCount; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Columns the user renamed keep their names; units and the variable list always follow
            // the source.
            if (!userNamed_[k]) h->names[k] = in->names[k];
            h->units[k] = in->units[k];
            h->variableList[k] = in->variableList[k];
        }
        h->dialName = in->dialName;
        h->serialNumber = in->serialNumber;
        h->firmwareVersion = in->firmwareVersion;
        h->fpgaVersion = in->fpgaVersion;
        h->headerText = in->headerText;
        h->linePos = in->linePos;
        // Moved rather than copied, so the header the driver passed in no longer holds its
        // diagnostic information.
        h->diagInfo = std::move(in->diagInfo);
        h->dialIndex = in->dialIndex;
        // Also what the data file writes and the reports resolve, so that the header a new day's
        // data file starts with is the one the first file got.
        h->palisorData = in->palisorData;
        h->knownIndex = in->knownIndex;
        h->customColumnCount = in->customColumnCount;
        // Only a header that actually differs marks the document as modified.
        changed = !(*h == *header_);
        header_ = h;
        now = std::move(h);
        headerReceived_ = true;
    }
    if (changed) SetModifiedFlag();
    app_.SetJobHeader(*now);
    if (view_) view_->OnHeader(*now);
    std::lock_guard relays(relayMutex_);
    // Set under relayMutex_ so that a relay added later through SetDataServer also gets this
    // header.
    jobHeaderRelayed_ = true;
    // Every relay keeps the header, running or not: one that starts later (a data server after a
    // port change, the MQTT relay switched on mid-job) begins with it.
    for (IDataServerRelay* s : servers_)
        if (s) s->RelayHeader(*now);
    for (IWitsOutputRelay* w : {witsSerial_, witsNetwork_})
        if (w) w->RelayHeader(*now);
}

bool CTidemarkDoc::SameColumns(const JobHeader& in) const {
    std::lock_guard lock(stateMutex_);
    const JobHeader& h = *header_;
    // A different column count is a change, whatever the names are.
    if (in.varCount != h.varCount) return false;
    for (int i = 0; i < in.varCount && i < kMaxVariables; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // A column the user renamed keeps the user's name; the source's is compared elsewhere.
        if ((!userNamed_[k] && in.names[k] != h.names[k]) || in.units[k] != h.units[k]) return false;
    }
    return true;
}

void CTidemarkDoc::OnData(const Data* in) {
    OnDataRun(&in, 1);
}

void CTidemarkDoc::OnDataRun(const Data* const* in, std::size_t count) {
    if (count == 0) return;
    // The member buffer is refilled for each run instead of allocating a new vector every time.
    std::vector<Data>& records = runRecords_;
    records.assign(count, Data{});
    std::optional<Data> previous;
    std::shared_ptr<const JobHeader> header;
    bool first;
    {
        std::lock_guard lock(stateMutex_);
        // A break before this run: after the header of a running job, or after a reconnection
        // (the first record then follows the last one before the link was lost).
        if ((headerReceived_ || freshConnection_) && recordCount_ > 0) previous = current_;
        freshConnection_ = false;
        for (std::size_t r = 0; r < count; ++r) {
            Data& record = records[r];
            record = *in[r];
            for (std::size_t i = 0; i < overrides_.size(); ++i)
                if (overrides_[i].active) record.values[i] = overrides_[i].value;
        }
        // current_ and the header snapshot are taken under the same lock as the copy, so they
        // match this run.
        current_ = records.back();
        header = header_;
        first = recordCount_ == 0;
    }
    lastRecordTick_ = static_cast<std::int64_t>(platform::TickCount64());

    for (const Data& record : records) {
        // Playback never rolls over. A new job day starts new files, and clearing writeFailed_
        // lets a failure on the new file be reported.
        if (!playback_ && jobFiles_.CheckRollover(record, *header)) {
            writeFailed_ = false;
            // Starting a job day writes the job file.
            JobFileSaved();
            NotifyFilesStarted();
        }
        if (!jobFiles_.WriteRecord(record)) {
            const int error = errno;
            // A failed write is reported only while a data file is open.
            if (jobFiles_.DataFileOpen()) ReportWriteFailure(error);
        }
    }

    {
        std::lock_guard lock(stateMutex_);
        if (first) stats_.Initialise(records.front());
        // recordCount_ is raised before delivery; headerReceived_ stays set until after it, so a
        // header followed by more records still gives one gap check.
        recordCount_ += static_cast<std::int64_t>(count);
    }
    DeliverToView(records, previous);
    {
        std::lock_guard lock(stateMutex_);
        headerReceived_ = false;
        for (const Data& record : records) stats_.Add(record);
    }

    std::lock_guard relays(relayMutex_);
    // Each record goes only to the servers and outputs that are running, in the same order as the
    // data file.
    for (IDataServerRelay* s : servers_)
        if (s && s->IsRunning())
            for (const Data& record : records) s->RelayRecord(record);
    for (IWitsOutputRelay* w : {witsSerial_, witsNetwork_})
        if (w && w->IsRunning())
            for (const Data& record : records) w->RelayRecord(record);
}

void CTidemarkDoc::DeliverToView(const std::vector<Data>& records, const std::optional<Data>& previous) {
    if (!view_) return;
    if (previous) {
        const Data& record = records.front();
        BrokenDownTime a = previous->tm, b = record.tm;
        // Setting isdst to -1 lets the local conversion decide daylight saving for each time, so a
        // clock change alone does not open a gap.
        a.isdst = -1;
        b.isdst = -1;
        const double gap = std::difftime(static_cast<std::time_t>(LocalCalendarTime(b)),
                                         static_cast<std::time_t>(LocalCalendarTime(a)));
        // Both directions count, so a clock that jumped backward also breaks the chart.
        if (gap > kGapSeconds || gap < -kGapSeconds) {
            // A break in the chart: zero-valued records at both sides of the gap.
            const int n = gapFillers_.load();
            std::vector<Data>& out = viewRecords_;
            out.clear();
            Data filler;
            filler.count = record.count;
            filler.fraction = previous->fraction;
            filler.tm = previous->tm;
            filler.time = previous->time;
            // Example: with n = 2 and records R1, R2, R3, the view gets Fprev, Fprev, Fnew, Fnew,
            // R1, R1, R2, R3. The fillers are default records that carry only the count and the
            // time of each side.
            for (int i = 0; i < n; ++i) out.push_back(filler);
            filler.fraction = record.fraction;
            filler.tm = record.tm;
            filler.time = record.time;
            for (int i = 0; i < n; ++i) out.push_back(filler);
            for (int i = 0; i < n; ++i) out.push_back(record);
            out.insert(out.end(), records.begin() + 1, records.end());
            view_->OnNewRecords(out.data(), out.size());
            return;
        }
    }
    view_->OnNewRecords(records.data(), records.size());
}

void CTidemarkDoc::NotifyFilesStarted() {
    if (view_) view_->OnJobFilesStarted(jobFiles_.JobFilePath(), jobFiles_.DataFilePath());
}

void CTidemarkDoc::ReportWriteFailure(int error) {
    // Once per data file: a full disk would otherwise repeat the message for every record.
    if (writeFailed_.exchange(true)) return;
    const std::string text = platform::FormatStepError("writing the data file " + jobFiles_.DataFilePath(),
                                                       platform::SystemErrorText(error));
    // The status text is always posted; the dialog is shown only outside quiet mode.
    ui_.Post(msg::kStatusText, 0, text);
    if (!quiet_) ui_.Show(text, platform::MsgIcon::Error);
}

void CTidemarkDoc::OnComment(const std::string& text) {
    // A data file's comment line is "##,text": the driver hands on ",text". Without the comma the
    // comment reads as it was received, and a replayed file is written again unchanged.
    if (csvSource_ && !text.empty() && text.front() == ',') {
        HandleComment(text.substr(1), true);
        return;
    }
    HandleComment(text, true);
}

void CTidemarkDoc::HandleComment(const std::string& text, bool fromDevice) {
    // A comment the relay marks as its own ("/R") must not come back around.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "/R") == 0) return;
    SetModifiedFlag();
    if (!jobFiles_.WriteComment(text)) {
        const int error = errno;
        if (jobFiles_.DataFileOpen()) ReportWriteFailure(error);
    }
    // Only device comments reach the view; a comment from AddComment is written and relayed but
    // not shown through OnComment.
    if (fromDevice && view_) view_->OnComment(text, IDocumentView::kDefaultCommentTrack);
    std::lock_guard relays(relayMutex_);
    // Comments go to the running data servers only, never to the WITS outputs.
    for (IDataServerRelay* s : servers_)
        if (s && s->IsRunning()) s->RelayComment(text);
}

void CTidemarkDoc::OnStopped(bool byItself) {
    // readerEnded_ makes Disconnect wait for records still on their way before it closes the data
    // file.
    if (byItself) readerEnded_ = true;
    if (sourceEnd_) {
        // The session stops and reconnects; a stop it asked for needs no answer.
        if (byItself) {
            std::string error;
            {
                std::lock_guard lock(sourceMutex_);
                error = sourceError_;
            }
            // Any error recorded by OnError is passed on with the connection's id.
            sourceEnd_(connectionId_, true, error);
        }
        return;
    }
    ui_.Post(msg::kCmdStopRecording, connectionId_);
}

void CTidemarkDoc::OnError(const std::string& text) {
    readerEnded_ = true;
    const std::string message =
        text.empty() ? "An unspecified error occurred while downloading from the device."
                     : "The following error occurred while downloading from the device:\n\n" + text;
    ui_.SetStatusText(message);
    ui_.Flash();
    if (sourceEnd_) {
        std::lock_guard lock(sourceMutex_);
        // With a session handler set, the message is kept for OnStopped to pass on rather than
        // posting a stop command.
        sourceError_ = message;
    } else {
        ui_.Post(msg::kCmdStopRecording, connectionId_);
    }
    if (!quiet_) ui_.Post(msg::kErrorText, 0, message);
}

std::string CTidemarkDoc::DroppedText(std::uint64_t total) {
    return std::to_string(total) + " records were dropped: the program could not keep up with the source.";
}

std::uint64_t CTidemarkDoc::DroppedRecords() const {
    std::uint64_t total = droppedEarlier_.load();
    std::lock_guard lock(sourceMutex_);
    // Adds the current driver's drops to those of earlier drivers.
    if (driver_) total += driver_->DroppedRecords();
    return total;
}

void CTidemarkDoc::OnRecordsDropped(std::uint64_t byThisSource) {
    // Recording goes on; the user must know that the file has a gap and why.
    const std::uint64_t total = droppedEarlier_.load() + byThisSource;
    // Recording the total here keeps Disconnect from showing the same count again.
    droppedShown_ = total;
    ui_.SetStatusText(DroppedText(total));
    ui_.Flash();
}

// ---- State ----------------------------------------------------------------------------------

JobHeader CTidemarkDoc::Header() const {
    std::lock_guard lock(stateMutex_);
    return *header_;
}

Data CTidemarkDoc::CurrentRecord() const {
    std::lock_guard lock(stateMutex_);
    return current_;
}

DocStatistics CTidemarkDoc::Statistics() const {
    std::lock_guard lock(stateMutex_);
    return stats_;
}

std::int64_t CTidemarkDoc::RecordCount() const {
    std::lock_guard lock(stateMutex_);
    return recordCount_;
}

CTidemarkDoc::ValueOverride CTidemarkDoc::Override(int valueIndex) const {
    // An index out of range gives an inactive override.
    if (valueIndex < 0 || valueIndex >= kMaxVariables) return {};
    std::lock_guard lock(stateMutex_);
    return overrides_[static_cast<std::size_t>(valueIndex)];
}
