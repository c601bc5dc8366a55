#include "view/gui/TidemarkView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/Config.h"
#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "chart/gui/ConfiguredChart.h"
#include "document/CommentTime.h"
#include "document/PredefinedComments.h"
#include "document/TidemarkDoc.h"
#include "document/gui/CommentDlg.h"
#include "link/Device.h"
#include "link/DeviceOptions.h"
#include "link/FileDevice.h"
#include "link/SerialDevice.h"
#include "platform/Messages.h"
#include "view/DigitalDisplays.h"
#include "view/ViewRules.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/DownloadLabel.h"
#include "view/gui/FrameUpdate.h"
#include "view/gui/SerialPortDlg.h"

using Graph::CGraph;
using Graph::CSeries;
using Graph::CTrack;

namespace {

using Graph::ToQColor;

Rgb ToRgb(const QColor& c) {
    return (static_cast<Rgb>(c.red()) << 16) | (static_cast<Rgb>(c.green()) << 8) |
           static_cast<Rgb>(c.blue());
}

// The button with its own number for "Shutdown Pressure" (the menu item of the same text restores
// the default options).
constexpr int kShutdownButton = 1163;

struct ButtonSpec {
    int id;
    const char* text;
};
constexpr ButtonSpec kButtons[] = {
    {cmd::kComments, "Comments"},
    {cmd::kZeroPressure, "Zero Pressure"},
    {cmd::kZeroTotals, "Zero Totals"},
    {kShutdownButton, "Shutdown Pressure"},
    {cmd::kAdvancedGraph, "Advanced Graph"},
    {cmd::kPalisor, "Palisor"},
    {cmd::kCrossmere, "Crossmere"},
    {cmd::kSetupUtility, "Setup Utility"},
};

}  // namespace

CTidemarkView::CTidemarkView(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui, ViewServices services,
                             QWidget* parent)
    : QWidget(parent), app_(app), doc_(doc), ui_(ui), services_(services), session_(services.session) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);

    // The chart sits on a canvas inside a scroll area: a window too narrow for the tracks scrolls.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_ = new QWidget;
    scroll_->setWidget(canvas_);
    outer->addWidget(scroll_, 1);

    buttons_ = new QWidget(this);
    auto* column = new QVBoxLayout(buttons_);
    column->setContentsMargins(0, 4, 4, 4);
    for (const ButtonSpec& b : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), buttons_);
        button->setProperty("commandId", b.id);
        buttonById_[b.id] = button;
        column->addWidget(button);
    }
    // The read-outs' area and the source label's place; the read-outs fill them.
    readouts_ = new QWidget(buttons_);
    readouts_->setObjectName(QStringLiteral("readoutArea"));
    column->addWidget(readouts_, 1);
    CreateDisplays();
    sourceLabel_ = new CDownloadLabel(QStringLiteral("not connected"), buttons_);
    sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
    column->addWidget(sourceLabel_);
    showData_ = new QCheckBox(QStringLiteral("Show Data"), buttons_);
    column->addWidget(showData_);
    outer->addWidget(buttons_, 0);

    connect(buttonById_[cmd::kComments], &QPushButton::clicked, this, [this] { OnComments(); });
    connect(buttonById_[cmd::kZeroPressure], &QPushButton::clicked, this, [this] { OnZero(true); });
    connect(buttonById_[cmd::kZeroTotals], &QPushButton::clicked, this, [this] { OnZero(false); });
    // Shutdown pressure, weight limit and the Advanced Graph window come with their own features.
    buttonById_[kShutdownButton]->setEnabled(false);
    buttonById_[cmd::kAdvancedGraph]->setEnabled(false);
    connect(showData_, &QCheckBox::toggled, this, [this](bool on) { SetShowData(on); });

    // The source label counts the seconds of "no data" and "reconnecting"; the state itself is
    // the acquisition session's.
    labelTimer_.setInterval(1000);
    connect(&labelTimer_, &QTimer::timeout, this, [this] { RefreshSourceLabel(); });
    session_.SetObserver([self = QPointer<CTidemarkView>(this)](const acquisition::SessionStatus& status) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, status] {
                if (self) self->OnSessionStatus(status);
            },
            Qt::QueuedConnection);
    });

    custom_.SetDefinitions(view::ReadCustomVariables(app_.Configuration()));
    doc_.SetSectionReader(CTidemarkDoc::LaterSection::kCustomVariables, [this](const Config& config) {
        custom_.SetDefinitions(view::ReadCustomVariables(config));
    });
}

CTidemarkView::~CTidemarkView() {
    session_.SetObserver(nullptr);
    doc_.SetSectionReader(CTidemarkDoc::LaterSection::kCustomVariables, nullptr);
    labelTimer_.stop();
    if (graph_) graph_->RemoveListener(this);
    QCoreApplication::instance()->removeEventFilter(this);
}

QPushButton* CTidemarkView::Button(int id) const {
    const auto it = buttonById_.find(id);
    return it == buttonById_.end() ? nullptr : it->second;
}

JobHeader CTidemarkView::HeaderCopy() const {
    std::lock_guard lock(headerMutex_);
    return header_;
}

std::string CTidemarkView::CommentsFile() const {
    return (QDir(QString::fromStdString(app_.Folders().base)).filePath(PredefinedComments::kFileName))
        .toStdString();
}

// ---- start-up ----

void CTidemarkView::OnInitialUpdate(bool sourceGiven) {
    if (initialised_) {
        // A new or opened document: nothing of the sources before stays on the chart.
        ClearChartForNewSource();
        chartSource_ = 0;
        return;
    }
    initialised_ = true;
    BuildChart();
    if (!graph_) return;

    graph_->SetDrawingEnabled(false);
    ApplyHeader(doc_.Header(), false);
    const AverageSettings& average = doc_.Average();
    graph_->SetPlotAveraged(average.enabled);
    graph_->SetReadAveraged(average.displayAveraged);
    if (average.points < 100 && average.points > 0) graph_->SetAverageWindow(average.points);
    if (displays_) displays_->SetAveraged(average.displayAveraged);
    graph_->SetDrawingEnabled(true);
    LayOutChart();
    if (app_.Overlay().enabled) LoadOverlayIfPresent();
    doc_.LoadWellboreFile();

    if (app_.AutoFullScreen() && fullScreen_)
        QTimer::singleShot(kFullScreenDelayMs, this, [this] {
            if (fullScreen_) fullScreen_();
        });
    // The session connects off this thread; the window is shown first all the same.
    if (!sourceGiven && app_.AutoConnect() && app_.LastDataSource() == 0)
        QTimer::singleShot(0, this, [this] {
            if (!doc_.IsConnected() && !ReconnectArmed()) OnFromStravik(true);
        });
    UpdateCommands();
}

void CTidemarkView::BuildChart() {
    timeMode_ = doc_.YAxis().timeBased;
    graph_ = new CGraph(canvas_, false, &services_.chartStop);
    chartCatchUp_ = new CFrameUpdate(static_cast<QObject*>(this), [this] {
        if (graph_) graph_->DrawNewRecords();
    });
    graph_->setObjectName(QStringLiteral("TIDEMARK_GRAPH"));
    graph_->setWindowTitle(QStringLiteral("Plotting Graph"));
    graph_->SetShowUnitsInNames(doc_.Average().unitsShown);
    Graph::CAxis* vertical = graph_->CreateVerticalAxis();
    vertical->markerShown = true;
    vertical->label = timeMode_ ? "Time" : "Depth (ft)";
    if (!graph_->CreateBunches()) {
        ui_.Show("Cannot create series bunch. The application will need to be closed now.",
                 platform::MsgIcon::Error);
        QCoreApplication::exit(-3);
        return;
    }
    Graph::AddConfiguredTracks(*graph_, doc_.TrackCount(), doc_.Tracks(), doc_.CurveSettings());
    CreateWellboreSeries();
    const YAxisSettings& y = doc_.YAxis();
    const double span = std::max(60.0, y.max - y.min);
    if (timeMode_) {
        const double now = static_cast<double>(std::time(nullptr));
        graph_->SetTimeMode(true, now, now + span);
    } else {
        graph_->SetTimeMode(false, y.min, y.min + span);
    }
    graph_->SetFollowing(y.autoRange);
    graph_->AddListener(this);
    connect(graph_, &CGraph::curveSettingsRequested, this, [this](int index) { OpenCurveSettings(index); });
    connect(graph_, &CGraph::commandForwarded, this, [this](int id) {
        switch (id) {
            case Graph::GraphIds::kClearChart:
                OnClearChart();
                break;
            case Graph::GraphIds::kRefresh:
                OnRefreshChart();
                break;
            case Graph::GraphIds::kComments:
                OnChartComments();
                break;
            case Graph::GraphIds::kChartOptions:
                OnChartOptions();
                break;
            default:
                break;
        }
    });
    graph_->show();
}

void CTidemarkView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutChart();
}

void CTidemarkView::LayOutChart() {
    if (!graph_) return;
    const QSize view = scroll_->viewport()->size();
    // Never narrower than the chart can draw its tracks, axes and buttons.
    const int minWidth =
        std::max(graph_->TrackCount() >= 4 ? kMinWidthFourTracks : kMinWidthTwoTracks, graph_->LeastWidth());
    const int width = std::max(view.width(), minWidth);
    const bool scrolls = scroll_->width() < minWidth;
    // The scroll bar takes its height from the chart's, so the time axis' buttons stay in sight.
    const int height =
        std::max(1, scroll_->height() - (scrolls ? scroll_->horizontalScrollBar()->sizeHint().height() : 0));
    canvas_->resize(width, height);
    scroll_->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    graph_->setGeometry(0, 0, width - 10 > 0 ? width - 10 : width, std::max(1, height - 5));
}

// ---- header ----

void CTidemarkView::OnHeader(const JobHeader& header) {
    if (graph_ && !graph_->OnGuiThread()) {
        // Series and buttons belong to the GUI thread; records arriving meanwhile are stored and
        // drawn by the repaint that follows the new series. Their custom values already follow
        // this header.
        const JobHeader extended = custom_.ApplyHeader(header);
        QMetaObject::invokeMethod(
            this, [this, extended] { ApplyHeader(extended); }, Qt::QueuedConnection);
        return;
    }
    ApplyHeader(header);
}

void CTidemarkView::ApplyHeader(const JobHeader& in, bool live) {
    // The custom columns go after the received ones (a previous extension is replaced).
    JobHeader h = custom_.ApplyHeader(in);
    h.varCount = std::clamp(h.varCount, 0, kMaxVariables);
    // The dial variable by its whole name.
    if (const view::DialVariable dial = view::ResolveDialVariable(h); dial.column >= 0) {
        h.dialIndex = dial.column;
        h.dialName = dial.name;
    }
    bool changed;
    {
        std::lock_guard lock(headerMutex_);
        changed = !haveHeader_ || header_.varCount != h.varCount || header_.names != h.names ||
                  header_.units != h.units || header_.dialName != h.dialName ||
                  header_.dialIndex != h.dialIndex || header_.dialMin != h.dialMin ||
                  header_.dialMax != h.dialMax || header_.jobType != h.jobType ||
                  header_.secondary != h.secondary || header_.variableList != h.variableList;
    }
    if (changed && graph_) {
        graph_->VerticalAxis()->label =
            timeMode_ ? "Time" : (h.varCount > 0 ? h.names[0].str() : "Depth (ft)");
        CreateSeries(h);
        graph_->RequestRepaint(Graph::PaintRequest::Full);
    }
    // Only a source's header tells which overlay curves the live job lacks: hidden curves never
    // come back, so the placeholder columns at start must not hide them.
    if (live) {
        liveHeader_ = true;
        HideUnmatchedOverlays();
    }
    {
        std::lock_guard lock(headerMutex_);
        header_ = h;
        haveHeader_ = true;
    }
    if (QPushButton* b = Button(kShutdownButton))
        b->setText(h.jobType == kJobCoiledTubing ? QStringLiteral("Weight Limit")
                                                 : QStringLiteral("Shutdown Pressure"));
    app_.SetJobHeader(h);
    {
        std::lock_guard lock(advancedMutex_);
        if (advanced_) advanced_->OnHeader(h);
    }
    if (displays_) displays_->ApplyHeader(h, doc_.CurveSettings());
    if (connected_ && h.firmwareVersion.str().empty() && app_.LastDataSource() == 0 && doc_.LoggerOverTcp())
        StartFirmwareQuery();
    emit headerApplied();
}

void CTidemarkView::CreateSeries(const JobHeader& h) {
    CurveSettingsMap& curves = doc_.CurveSettings();
    const int n = h.varCount;
    const int lastTrack = graph_->TrackCount() - 1;
    bool store = false;

    // The chart binds series to columns by position, so from the first series that differs on,
    // the rest is made again in column order.
    int first = 0;
    while (first < n && series_[static_cast<std::size_t>(first)] &&
           series_[static_cast<std::size_t>(first)]->name == h.names[static_cast<std::size_t>(first)].str())
        ++first;
    for (int j = kMaxVariables - 1; j >= first; --j) {
        auto& slot = series_[static_cast<std::size_t>(j)];
        if (slot) graph_->RemoveSeries(slot);
        slot = nullptr;
    }
    // Series beyond the new count go as well.
    for (int j = n; j < first; ++j) {
        auto& slot = series_[static_cast<std::size_t>(j)];
        if (slot) graph_->RemoveSeries(slot);
        slot = nullptr;
    }

    bool failed = false;
    for (int j = 0; j < n; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const std::string name = h.names[k].str();
        auto it = curves.find(name);
        if (it == curves.end()) {
            CurveSettings cs;
            cs.name = name;
            cs.track = std::min(j, lastTrack);
            cs.color = DefaultPenColor(k);
            cs.overlayColor = DefaultOverlayColor(k);
            it = curves.emplace(name, cs).first;
            store = true;
        }
        CurveSettings& cs = it->second;
        const int track = std::clamp(cs.track, 0, lastTrack);
        // The configured track lists the variable, and only that one.
        for (int t = 0; t <= lastTrack; ++t) {
            auto& names = graph_->Track(t)->variableNames;
            const bool listed = std::find(names.begin(), names.end(), name) != names.end();
            if (t == track && !listed) names.push_back(name);
            if (t != track && listed) names.erase(std::remove(names.begin(), names.end(), name), names.end());
        }
        CSeries* s = series_[k];
        if (!s && j >= first) {
            auto made = std::make_unique<CSeries>(graph_);
            made->name = name;
            CSeries* raw = made.get();
            if (graph_->AddSeries(std::move(made))) {
                series_[k] = raw;
                s = raw;
            } else {
                failed = true;
            }
        }
        if (!s) continue;
        s->unit = h.units[k].str();
        Graph::ApplyCurveSettings(*s, cs);
    }
    if (n > 0) BalanceEmptyTracks();
    if (store) WriteCurveSettings(app_.Configuration(), curves, ui_);
    if (failed)
        ui_.Show(
            "There was an error adding a new series to the graph, the plot may not be correct. Please "
            "restart Helmscope application.",
            platform::MsgIcon::Error);
}

void CTidemarkView::BalanceEmptyTracks() {
    std::vector<int> trackOf;
    std::vector<CSeries*> list;
    for (CSeries* s : series_) {
        if (!s || !s->track) continue;
        list.push_back(s);
        trackOf.push_back(s->track->index);
    }
    const auto moves = view::BalanceTracks(trackOf, graph_->TrackCount());
    if (moves.empty()) return;
    CurveSettingsMap& curves = doc_.CurveSettings();
    {
        std::unique_lock lock(graph_->GraphLock());
        for (const auto& [index, to] : moves) {
            CSeries* s = list[static_cast<std::size_t>(index)];
            CTrack* from = s->track;
            CTrack* target = graph_->Track(to);
            from->series.erase(std::remove(from->series.begin(), from->series.end(), s), from->series.end());
            from->variableNames.erase(
                std::remove(from->variableNames.begin(), from->variableNames.end(), s->name),
                from->variableNames.end());
            target->series.push_back(s);
            target->variableNames.push_back(s->name);
            s->track = target;
            from->dirty = true;
            target->dirty = true;
            if (auto it = curves.find(s->name); it != curves.end()) it->second.track = to;
        }
    }
    WriteCurveSettings(app_.Configuration(), curves, ui_);
    graph_->RequestRepaint(Graph::PaintRequest::Full);
}

void CTidemarkView::SeriesChanged(CSeries& s) {
    // The legend changed a series: the curve settings follow.
    auto& curves = doc_.CurveSettings();
    const auto it = curves.find(s.name);
    if (it == curves.end()) return;
    it->second.color = ToRgb(s.color);
    it->second.visible = s.visible;
    it->second.thickness = s.width;
}

void CTidemarkView::ReloadCurveSettings() {
    if (!graph_) return;
    doc_.CurveSettings() = ReadCurveSettings(app_.Configuration());
    for (CSeries* s : series_) {
        if (!s) continue;
        const auto it = doc_.CurveSettings().find(s->name);
        if (it != doc_.CurveSettings().end()) Graph::ApplyCurveSettings(*s, it->second);
    }
    // The read-outs and the dial show the same precision and colours as the curves.
    if (displays_) displays_->ApplyHeader(HeaderCopy(), doc_.CurveSettings());
    graph_->RequestRepaint(Graph::PaintRequest::Full);
}

// ---- records and comments ----

void CTidemarkView::OnNewRecord(const Data& received) {
    OnNewRecords(&received, 1);
}

void CTidemarkView::OnNewRecords(const Data* received, std::size_t count) {
    if (!graph_ || count == 0) return;
    // The store, the chart and the read-outs get the custom values; the document's data file and
    // relays keep the records as received.
    std::vector<Data>& records = runRecords_;
    records.assign(received, received + count);
    for (Data& record : records) custom_.Compute(record);
    const Data& last = records.back();
    lastTime_ = last.time;
    lastFirstValue_ = last.count > 0 ? Graph::TruncateToInt64(last.values[0]) : 0;
    // One entry of the data set's gate for the whole run; the read-outs and the alarm monitor
    // keep only the newest value anyway, so they take the run's last record.
    std::int64_t first = -1;
    const std::size_t stored = graph_->AppendRecords(records.data(), count, first);
    ShowRecordOnDisplays(last, stored == count ? first + static_cast<std::int64_t>(count) - 1 : -1);
    if (stored == 0) return;
    {
        std::lock_guard lock(advancedMutex_);
        if (advanced_)
            for (std::size_t i = 0; i < stored; ++i) advanced_->OnRecord(records[i]);
    }
    if (firstRecord_.exchange(false)) {
        const Data& record = records.front();
        if (graph_->TimeMode() && !graph_->Following()) {
            const Graph::Range r = graph_->VerticalAxis()->GetRange();
            const double t0 = static_cast<double>(record.time);
            graph_->SetVerticalRange(t0, t0 + (r.max - r.min));
        }
        if (graph_->BunchB()) graph_->BunchB()->SetStartTime(record.tm);
    }
    // A replay delivers records far faster than frames: drawing each one alone (a painter, a
    // flush and a posted copy per record) would cost more than the record itself. Nor does this
    // thread wait for a paint holding the chart: the GUI thread draws what is left after it.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastChartDraw_ >= std::chrono::milliseconds(CFrameUpdate::kFrameMs) &&
        graph_->TryDrawNewRecords())
        lastChartDraw_ = now;
    else
        chartCatchUp_->Request();
}

void CTidemarkView::OnComment(const std::string& text, int track) {
    if (!graph_ || view::IsRelayMarkedComment(text)) return;
    DataComment c;
    c.depth = static_cast<double>(lastFirstValue_.load());
    if (const auto stamped = ParseCommentTime(text, doc_.CsvMode())) {
        c.time = stamped->time;
        c.text = stamped->text;
    } else {
        c.time = lastTime_.load();
        c.text = text;
    }
    const int t = track < 0 ? std::min(kDefaultCommentTrack, graph_->TrackCount() - 1) : track;
    graph_->AddComment(t, c);
    {
        std::lock_guard lock(advancedMutex_);
        if (advanced_) advanced_->OnComment(c);
    }
    graph_->RequestRepaint(Graph::PaintRequest::Full);
    // The status bar shows the newest comment; a burst of comments coalesces there.
    ui_.SetStatusText(text);
}

void CTidemarkView::OnComments() {
    CCommentDlg dlg(CommentsFile(), ui_, {}, false, this);
    if (dlg.exec() != QDialog::Accepted) return;
    AddUserComment(static_cast<double>(lastTime_.load()), -1, dlg.Text().toStdString());
}

void CTidemarkView::OnChartComments() {
    if (!graph_) return;
    const int track = graph_->ClickedTrack();
    if (track >= 0) {
        // A click on an existing comment edits it.
        // The clicked place again: the middle of the clicked track at the clicked time.
        const Graph::Rect r = graph_->Track(track)->axis->rect;
        const int x = (r.left + r.right) / 2;
        const int y = graph_->VerticalAxis()->ValueToPixel(graph_->ClickedTime());
        DataComment found;
        const int index = graph_->FindCommentAt(x, y, &found);
        if (index >= 0) {
            CCommentDlg dlg(CommentsFile(), ui_, QString::fromStdString(found.text), true, this);
            if (dlg.exec() != QDialog::Accepted) return;
            found.text = dlg.Text().toStdString();
            graph_->ReplaceComment(track, index, found);
            return;
        }
    }
    // The comment goes where the user clicked: at the clicked time, also between or beside the
    // tracks (then on the default comment track).
    const double time = graph_->ClickedTime();
    CCommentDlg dlg(CommentsFile(), ui_, {}, false, this);
    if (dlg.exec() != QDialog::Accepted) return;
    AddUserComment(time, track, dlg.Text().toStdString());
}

void CTidemarkView::AddUserComment(double time, int track, const std::string& text) {
    SendCommentToLogger(RecordCommentAt(time, track, text));
}

std::string CTidemarkView::RecordCommentAt(double time, int track, const std::string& text) {
    const std::string line = view::FormatCommentStamp(time, timeMode_) + "," + text;
    doc_.AddComment(line);
    OnComment(line, track);
    return line;
}

void CTidemarkView::SendCommentToLogger(const std::string& line) {
    if (!doc_.LoggerSource()) return;
    const bool live = view::CommentOnLiveLink(app_.Firmware(), doc_.LoggerOverTcp());
    if (live && doc_.WriteToLoggerLink("GC " + line + "\r\n")) return;
    services_.commands.PostComment(line);
}

// ---- zeroing ----

void CTidemarkView::OnZero(bool pressure) {
    if (!doc_.LoggerSource()) {
        ui_.Show("Values can only be zeroed if connected to Stravik Hardware", platform::MsgIcon::Error);
        return;
    }
    std::vector<view::ZeroCandidate> candidates;
    const JobHeader h = HeaderCopy();
    for (int j = 0; j < kMaxVariables; ++j) {
        CSeries* s = series_[static_cast<std::size_t>(j)];
        if (!s) continue;
        candidates.push_back({s->name, h.variableList[static_cast<std::size_t>(j)], s->canBeZeroed,
                              s->canBeZeroedWithPressure});
    }
    const view::ZeroSelection sel = view::SelectZeroVariables(candidates, pressure);
    if (sel.indices.empty()) {
        ui_.Show("Please select variables that can be zeroed from Digital Display Settings Dialog",
                 platform::MsgIcon::Warning);
        return;
    }
    services_.commands.PostZeroVariables(sel.indices, sel.names);
}

// ---- chart commands ----

void CTidemarkView::OnClearChart() {
    if (!graph_) return;
    if (ui_.Ask("Are you sure you want to clear the chart?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return;
    // While a plotter draws, the data set's schedule sends the clear once it has finished.
    graph_->RequestClearChart();
}

void CTidemarkView::OnRefreshChart() {
    if (!graph_) return;
    if (graph_->PlotterA()) graph_->PlotterA()->Reset();
    graph_->RequestRepaint(Graph::PaintRequest::Full);
}

void CTidemarkView::OnResetSettings() {
    if (ui_.Ask("Are you sure you want to reset graph settings?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) == platform::MsgAnswer::Yes)
        doc_.ResetGraphSettings();
}

void CTidemarkView::SetShowData(bool on) {
    if (!graph_) return;
    graph_->SetCursorMode(on);
    if (showData_->isChecked() != on) showData_->setChecked(on);
    // While the cursor read-out is on, Esc or a click elsewhere turns it off.
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool CTidemarkView::eventFilter(QObject* watched, QEvent* event) {
    if (graph_ && graph_->CursorMode()) {
        const bool esc =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        const bool click =
            event->type() == QEvent::MouseButtonPress && watched != showData_ && watched->isWidgetType();
        if (esc || click) QTimer::singleShot(0, this, [this] { SetShowData(false); });
    }
    return QWidget::eventFilter(watched, event);
}

int CTidemarkView::RenderPages(const std::string& prefix, int pageCount, std::vector<std::string>* files) {
    if (!graph_) return 0;
    std::unique_ptr<CGraph> copy = graph_->CopyFrom(QSize(kPageWidth, kPageHeight));
    if (!copy) return 0;
    copy->SetFollowing(false);
    const Graph::Range range = graph_->VerticalAxis()->GetRange();
    std::optional<std::pair<double, double>> data;
    if (Graph::CSeriesBunch* bunch = graph_->BunchA(); bunch && bunch->Count() > 0) {
        Graph::CReaderScope reader(bunch->Gate());
        data = std::make_pair(bunch->Minimum(0), bunch->Maximum(0));
    }
    int page = 0;
    for (const auto& [from, to] : view::PageRanges(range.min, range.max, data, pageCount)) {
        copy->SetVerticalRange(from, to);
        const std::string name = prefix + "-" + std::to_string(page) + ".png";
        if (!copy->RenderToPng(QString::fromStdString(name))) break;
        if (files) files->push_back(name);
        ++page;
    }
    return page;
}

void CTidemarkView::StartFirmwareQuery() {
    if (firmwareBusy_->exchange(true)) return;
    // The answer comes on the service's worker thread and may outlive the view.
    QPointer<CTidemarkView> self(this);
    std::shared_ptr<std::atomic<bool>> busy = firmwareBusy_;
    const bool posted = services_.commands.PostFirmwareQuery([self, busy](const utility::CommandResult& r) {
        if (r.ok) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, v = r.firmware] {
                    if (self) self->ApplyFirmwareVersion(v);
                },
                Qt::QueuedConnection);
        }
        *busy = false;
    });
    if (!posted) *firmwareBusy_ = false;
}

void CTidemarkView::ApplyFirmwareVersion(const utility::FirmwareVersion& v) {
    app_.SetFirmware({v.major, v.minor, v.letter});
    char text[32];
    std::snprintf(text, sizeof text, v.letter ? "%d.%d%c" : "%d.%d", v.major, v.minor, v.letter);
    const std::string version = text;
    JobHeader h;
    {
        std::lock_guard lock(headerMutex_);
        header_.firmwareVersion = version;
        h = header_;
    }
    app_.SetJobHeader(h);
    // The dial shows the logger's versions: the header had none, the query has it now.
    if (displays_) displays_->SetLoggerTexts(h);
}

void CTidemarkView::UpdateCommands() {
    if (commandState_) commandState_();
}
