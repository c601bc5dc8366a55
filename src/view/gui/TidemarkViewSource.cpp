// The view's sources: the connection commands hand each source to the acquisition session, which
// opens, reconnects and closes it on its own thread; the label, the status bar, the dial's lamp and
// the commands follow the session's state as it reaches this thread.
#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

#include "document/TidemarkDoc.h"
#include "link/FileDevice.h"
#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "network/MqttDevice.h"
#include "platform/Messages.h"
#include "platform/SerialPorts.h"
#include "platform/Tick.h"
#include "view/ViewRules.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/DownloadLabel.h"
#include "view/gui/SerialPortDlg.h"
#include "view/gui/TidemarkView.h"

using acquisition::LinkState;

namespace {

// Seconds without a record after which the label says the data stopped (a logger sends one a
// second; five is the document's gap).
constexpr std::int64_t kNoDataSeconds = 5;

QString Seconds(std::int64_t s) {
    if (s < 120) return QStringLiteral("%1 s").arg(s);
    if (s < 7200) return QStringLiteral("%1 min").arg(s / 60);
    return QStringLiteral("%1 h").arg(s / 3600);
}

}  // namespace

bool CTidemarkView::ConfirmStopDownloading() {
    return !doc_.IsConnected() ||
           ui_.Ask("Are you sure you want to stop downloading?", platform::MsgButtons::YesNo,
                   platform::MsgIcon::Question) == platform::MsgAnswer::Yes;
}

bool CTidemarkView::ReconnectArmed() const {
    return status_.state == LinkState::kReconnecting || status_.state == LinkState::kConnecting;
}

std::optional<acquisition::SourceRequest> CTidemarkView::MakeRequest(const SourceRecipe& recipe,
                                                                     std::unique_ptr<CDevice> device) {
    if (!device && recipe.make) device = recipe.make();
    if (!device) return std::nullopt;
    acquisition::SourceRequest r;
    r.label = recipe.label.toStdString();
    r.command = recipe.command;
    if (recipe.playback) {
        r.plan.playback = true;
        r.plan.quiet = doc_.Quiet();
    } else {
        r.plan = doc_.PlanConnection(*device, recipe.mode, recipe.factory);
    }
    r.plan.describeFailure = recipe.describeFailure;
    r.device = std::move(device);
    // Only a live source is tried again; a file that cannot be replayed stays failed.
    r.retry = recipe.live && !recipe.playback && app_.AutoConnect() && recipe.make != nullptr;
    if (r.retry) {
        QPointer<CTidemarkView> self(this);
        r.again = [self, recipe]() -> std::optional<acquisition::SourceRequest> {
            if (!self) return std::nullopt;
            self->firstRecord_ = true;
            return self->MakeRequest(recipe, nullptr);
        };
    }
    firstRecord_ = true;
    return r;
}

bool CTidemarkView::StartSource(SourceRecipe recipe, std::unique_ptr<CDevice> first,
                                std::function<void()> reopen) {
    ShowConnecting(recipe.label, recipe.command, std::move(reopen));
    // Another source, or another file: what the chart shows belongs to the one before.
    if (chartSource_ != 0 &&
        (recipe.command != chartSource_ || recipe.command == cmd::kFromFile || recipe.playback))
        ClearChartForNewSource();
    chartSource_ = recipe.command;
    std::optional<acquisition::SourceRequest> request = MakeRequest(recipe, std::move(first));
    if (!request) {
        sourceLabel_->setText(recipe.label + QStringLiteral(": failed"));
        ui_.SetStatusText("Connection failed");
        RefreshDisplaysSource(2);
        return false;
    }
    session_.Open(std::move(*request));
    return true;
}

void CTidemarkView::ClearChartForNewSource() {
    if (!graph_) return;
    graph_->RequestClearChart();
    graph_->ClearComments();
    // Value axes that widened for the earlier source start again from their configured ranges.
    for (int i = 0; i < graph_->TrackCount(); ++i) {
        const TrackSettings& ts = doc_.Tracks()[static_cast<std::size_t>(i)];
        if (ts.min < ts.max) graph_->SetTrackRange(i, ts.min, ts.max);
    }
    ResetAdvancedGraph();
}

void CTidemarkView::ShowConnecting(const QString& source, int command, std::function<void()> reopen) {
    sourceName_ = source;
    sourceCommand_ = command;
    reopen_ = std::move(reopen);
    ResetAdvancedGraph();
    sourceLabel_->setText(source + QStringLiteral(": connecting"));
    ui_.SetStatusText("Connecting...");
    RefreshDisplaysSource(0);
    UpdateCommands();
}

// ---- the commands ----

bool CTidemarkView::OnFromStravik(bool fromTimer) {
    if (!fromTimer && !app_.AutoConnect() && !ConfirmStopDownloading()) return connected_;
    SourceRecipe recipe;
    recipe.label = QStringLiteral("Stravik");
    recipe.command = cmd::kFromStravik;
    recipe.make = [this] {
        std::string host = app_.LoggerAddress();
        if (host.empty()) host = StravikDeviceSettings::kDefaultAddress;
        return doc_.LoggerDevice(TcpOptions(host, view::LoggerPortOrDefault(app_.LoggerPort())));
    };
    return StartSource(std::move(recipe), nullptr, [this] { OnFromStravik(false); });
}

void CTidemarkView::OnFromSerial() {
    if (!ConfirmStopDownloading()) return;
    std::vector<std::string> paths;
    std::vector<std::string> labels;
    for (const platform::SerialPortInfo& p : ListSerialPorts()) {
        paths.push_back(p.name);
        labels.push_back(p.displayName);
    }
    // Without any port the usual first eight are offered.
    if (paths.empty())
        for (int i = 0; i < 8; ++i) paths.push_back("/dev/ttyS" + std::to_string(i));
    CSerialPortDlg dlg(app_.Profile(), paths, labels, this);
    if (dlg.exec() != QDialog::Accepted || dlg.Port().empty()) return;
    ConnectSerial(SerialOptions(dlg.Port(), dlg.BaudRate()));
}

bool CTidemarkView::ConnectSerial(const SerialOptions& options) {
    SourceRecipe recipe;
    recipe.label = QStringLiteral("Stravik");
    recipe.command = cmd::kFromSerial;
    recipe.make = [options] { return std::make_unique<CSerialDevice>(options); };
    return StartSource(std::move(recipe), nullptr, [this] { OnFromSerial(); });
}

bool CTidemarkView::ConnectFileSource(std::unique_ptr<CDevice> device) {
    SourceRecipe recipe;
    recipe.label = QStringLiteral("File");
    recipe.command = cmd::kFromFile;
    recipe.live = false;
    // A click on the label replays the same file at the same rate.
    if (const auto* file = dynamic_cast<const CFileDevice*>(device.get()))
        recipe.make = [options = file->Options(), csv = file->CsvMode()] {
            auto again = std::make_unique<CFileDevice>(options);
            again->SetCsvMode(csv);
            return std::unique_ptr<CDevice>(std::move(again));
        };
    std::function<void()> replay;
    if (recipe.make) replay = [this, make = recipe.make] { ConnectFileSource(make()); };
    return StartSource(std::move(recipe), std::move(device), std::move(replay));
}

bool CTidemarkView::ConnectDeviceSource(const QString& label, int command, std::unique_ptr<CDevice> device,
                                        std::function<std::unique_ptr<CDevice>()> remake, int mode,
                                        CTidemarkDoc::DriverFactory factory, FailureText describeFailure) {
    SourceRecipe recipe;
    recipe.label = label;
    recipe.command = command;
    recipe.make = remake;
    recipe.mode = mode;
    recipe.factory = factory;
    recipe.describeFailure = describeFailure;
    return StartSource(
        std::move(recipe), std::move(device), [this, label, command, remake, mode, factory, describeFailure] {
            if (remake) ConnectDeviceSource(label, command, remake(), remake, mode, factory, describeFailure);
        });
}

bool CTidemarkView::PlayBackJobData(const std::string& dataFile) {
    SourceRecipe recipe;
    recipe.label = QStringLiteral("File");
    recipe.command = cmd::kFromFile;
    recipe.live = false;
    recipe.playback = true;
    recipe.make = [dataFile] { return CTidemarkDoc::MakePlaybackDevice(dataFile); };
    return StartSource(std::move(recipe), nullptr, [this, dataFile] { PlayBackJobData(dataFile); });
}

bool CTidemarkView::PlayBackDevice(const QString& label, std::function<std::unique_ptr<CDevice>()> make) {
    SourceRecipe recipe;
    recipe.label = label;
    recipe.command = cmd::kFromFile;
    recipe.live = false;
    recipe.playback = true;
    recipe.make = make;
    return StartSource(std::move(recipe), nullptr, [this, label, make] { PlayBackDevice(label, make); });
}

bool CTidemarkView::ConnectRemoteViewer(const TcpOptions& options) {
    SourceRecipe recipe;
    recipe.label = QStringLiteral("Helmscope");
    recipe.command = cmd::kFromNetwork;
    recipe.mode = CTidemarkDoc::kRemoteViewerMode;
    // A reconnection goes to the same server, not to the logger.
    recipe.make = [options] {
        auto device = std::make_unique<CTcpDevice>(options);
        device->SetConnectTimeout(CTcpDevice::kDefaultConnectTimeoutMs);
        // A job may pause for long stretches; the server's end is seen when it closes.
        device->SetReceiveTimeout(-1);
        return std::unique_ptr<CDevice>(std::move(device));
    };
    return StartSource(std::move(recipe), nullptr, [this] { OnFromNetwork(); });
}

bool CTidemarkView::ConnectMqttViewer() {
    const network::MqttViewerSettings s = network::ReadMqttViewerSettings(app_.Configuration());
    if (!network::MqttViewerOptions(s)) return false;
    SourceRecipe recipe;
    recipe.label = QStringLiteral("MQTT");
    recipe.command = cmd::kFromMqtt;
    recipe.mode = CTidemarkDoc::kRemoteViewerMode;
    // Each attempt takes the stored settings as they are then.
    recipe.make = [this]() -> std::unique_ptr<CDevice> {
        const auto options =
            network::MqttViewerOptions(network::ReadMqttViewerSettings(app_.Configuration()));
        if (!options) return nullptr;
        return std::make_unique<network::MqttDevice>(*options);
    };
    return StartSource(std::move(recipe), nullptr, [this] { OnFromMqtt(); });
}

void CTidemarkView::OnStopRecording(std::int64_t connection) {
    // A stop posted for an earlier connection must not end the current one.
    if (connection != 0 && connection != doc_.ConnectionId()) return;
    // With auto-connect a live source is tried again after the usual wait; a file stays stopped.
    session_.Stop(false, {}, app_.AutoConnect());
    // The user sees the stop at once; the session closes the source on its own thread.
    connected_ = false;
    if (displays_) displays_->ResetAlarms();
    ResetAdvancedGraph();
    sourceLabel_->setText(QStringLiteral("not connected"));
    ui_.SetStatusText("not connected");
    labelTimer_.stop();
    RefreshDisplaysSource(0);
    UpdateCommands();
}

void CTidemarkView::OnUpdate(int hint) {
    // The wellbore file is read again when a source opens, on the session's thread.
    if (QThread::currentThread() != thread()) {
        QPointer<CTidemarkView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, hint] {
                if (self) self->OnUpdate(hint);
            },
            Qt::QueuedConnection);
        return;
    }
    if (hint == kHintWellboreReloaded) RefillWellboreSeries();
    // New server settings while no source runs: with auto-connect, the last source is tried
    // again after the usual wait.
    if (hint == kHintServerSettings && !connected_ && app_.AutoConnect() &&
        (status_.state == LinkState::kStopped || status_.state == LinkState::kFailed))
        QTimer::singleShot(kReconnectMs, this, [this] {
            if (connected_ || ReconnectArmed() || !app_.AutoConnect()) return;
            if (app_.LastDataSource() == 2)
                ConnectRemoteViewer(doc_.RemoteViewerOptions());
            else if (app_.LastDataSource() == 0)
                OnFromStravik(true);
        });
}

// ---- the session's state ----

void CTidemarkView::OnSessionStatus(const acquisition::SessionStatus& s) {
    const bool wasConnected = status_.state == LinkState::kConnected;
    status_ = s;
    connected_ = s.state == LinkState::kConnected;
    const bool lost = wasConnected && !connected_;
    if (lost) {
        if (displays_) displays_->ResetAlarms();
        ResetAdvancedGraph();
    }
    int lamp = 0;
    switch (s.state) {
        case LinkState::kConnecting:
            ui_.SetStatusText("Connecting...");
            break;
        case LinkState::kConnected:
            lamp = 1;
            ui_.SetStatusText("Connected");
            if (QPushButton* b = Button(cmd::kZeroTotals))
                b->setText(QString::fromLatin1(view::ZeroTotalsCaption(sourceCommand_)));
            break;
        case LinkState::kReconnecting:
            // Lost, or stopped by the user: waiting. A failed attempt: shown as failed.
            if (s.lostByItself || s.message.empty()) {
                ui_.SetStatusText("not connected");
            } else {
                lamp = 2;
                ui_.SetStatusText("Connection failed, will retry in short while");
            }
            break;
        case LinkState::kFailed:
            lamp = 2;
            ui_.SetStatusText("Connection failed");
            break;
        case LinkState::kStopped:
            ui_.SetStatusText("not connected");
            // A job opened from its file ends here: it is shown whole.
            if (s.playback && s.lostByItself && graph_) graph_->FitToData();
            break;
    }
    if (connected_ || s.state == LinkState::kReconnecting)
        labelTimer_.start();
    else
        labelTimer_.stop();
    RefreshSourceLabel();
    RefreshDisplaysSource(lamp);
    emit sourceStateChanged();
    UpdateCommands();
}

QString CTidemarkView::SourceLabelText() const {
    const QString name =
        QString::fromStdString(status_.source.empty() ? sourceName_.toStdString() : status_.source);
    const std::int64_t now = static_cast<std::int64_t>(platform::TickCount64());
    const std::int64_t last = doc_.LastRecordTick();
    const std::int64_t quiet = last > 0 ? (now - last) / 1000 : -1;
    switch (status_.state) {
        case LinkState::kConnecting:
            return name + QStringLiteral(": connecting");
        case LinkState::kConnected:
            if (quiet >= kNoDataSeconds) return name + QStringLiteral(": no data for ") + Seconds(quiet);
            return name + QStringLiteral(": connected");
        case LinkState::kReconnecting: {
            const std::int64_t in = std::max<std::int64_t>(0, (status_.retryAtMs - now + 999) / 1000);
            QString text = name + QStringLiteral(": reconnecting in ") + Seconds(in);
            if (status_.lostByItself && quiet >= 0)
                text += QStringLiteral(" (no data for ") + Seconds(quiet) + ')';
            return text;
        }
        case LinkState::kFailed:
            return name + QStringLiteral(": failed");
        case LinkState::kStopped:
            break;
    }
    return QStringLiteral("not connected");
}

void CTidemarkView::RefreshSourceLabel() {
    const QString text = SourceLabelText();
    if (sourceLabel_->text() != text) sourceLabel_->setText(text);
    QString tip;
    switch (status_.state) {
        case LinkState::kConnected:
        case LinkState::kConnecting:
        case LinkState::kReconnecting:
            tip = QStringLiteral("Click to stop recording from %1").arg(sourceName_);
            break;
        default:
            tip = QStringLiteral("Click to connect to %1 again").arg(sourceName_);
    }
    sourceLabel_->setToolTip(tip);
}
