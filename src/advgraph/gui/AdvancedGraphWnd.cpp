#include "advgraph/gui/AdvancedGraphWnd.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "advgraph/Decimate.h"
#include "chart/BunchGate.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"

using advgraph::TimeRange;

CAdvancedGraphWnd::CAdvancedGraphWnd(Graph::CGraph& chart, const JobHeader& header,
                                     const advgraph::AdvGraphSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), chart_(chart), settings_(settings), header_(header) {
    setWindowTitle(QStringLiteral("Advanced Graph"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    subTitle_ = new QLabel(this);
    subTitle_->setAlignment(Qt::AlignHCenter);
    QFont f = subTitle_->font();
    f.setBold(true);
    subTitle_->setFont(f);
    layout->addWidget(subTitle_);
    timer_ = new QTimer(this);
    // New data, or a series of the main chart changed colour, track or visibility.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (dirty_.exchange(false) || LayoutKey() != layoutKey_) Refresh();
    });
    timer_->start(kRefreshMs);
    resize(1000, 700);
    Refresh();
}

CAdvancedGraphWnd::~CAdvancedGraphWnd() = default;

void CAdvancedGraphWnd::OnHeader(const JobHeader& header) {
    {
        std::lock_guard lock(m_);
        header_ = header;
    }
    dirty_ = true;
}

void CAdvancedGraphWnd::OnRecord(const Data& record) {
    // The record itself is in the chart's data set already: only the newest time is kept.
    newest_ = record.time;
    ++records_;
    dirty_ = true;
}

void CAdvancedGraphWnd::OnComment(const DataComment& comment) {
    {
        std::lock_guard lock(m_);
        if (comments_.size() >= kMaxComments) comments_.pop_front();
        comments_.push_back(comment);
    }
    dirty_ = true;
}

void CAdvancedGraphWnd::Reset() {
    {
        std::lock_guard lock(m_);
        comments_.clear();
    }
    records_ = 0;
    newest_ = 0;
    dirty_ = true;
}

JobHeader CAdvancedGraphWnd::Header() const {
    std::lock_guard lock(m_);
    return header_;
}

std::vector<DataComment> CAdvancedGraphWnd::Comments() const {
    std::lock_guard lock(m_);
    return {comments_.begin(), comments_.end()};
}

void CAdvancedGraphWnd::SetSettings(const advgraph::AdvGraphSettings& settings) {
    settings_ = settings;
    Refresh();
}

advgraph::AdvGraphSettings CAdvancedGraphWnd::CurrentSettings() const {
    advgraph::AdvGraphSettings s = settings_;
    const TimeRange r = CurrentRange();
    s.xStart = static_cast<std::int64_t>(r.from);
    s.xEnd = static_cast<std::int64_t>(std::ceil(r.to));
    s.zoomMinutes = std::max(1, static_cast<int>((r.to - r.from) / 60.0));
    return s;
}

TimeRange CAdvancedGraphWnd::CurrentRange() const {
    if (periodMode_) return period_;
    std::int64_t newest = newest_.load();
    if (newest == 0) newest = static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch());
    return advgraph::ShownRange(settings_, newest);
}

QChart* CAdvancedGraphWnd::StripChart(int i) const {
    return i >= 0 && i < StripCount() ? strips_[static_cast<std::size_t>(i)].chart : nullptr;
}

QString CAdvancedGraphWnd::SubTitle() const {
    return subTitle_->text();
}

std::vector<QPointF> CAdvancedGraphWnd::SeriesPoints(const std::string& name) const {
    const QString n = QString::fromStdString(name);
    for (const Strip& s : strips_)
        for (QLineSeries* line : s.lines)
            if (line->name() == n) {
                const QList<QPointF> p = line->points();
                return {p.begin(), p.end()};
            }
    return {};
}

void CAdvancedGraphWnd::closeEvent(QCloseEvent* event) {
    timer_->stop();
    emit closed();
    QWidget::closeEvent(event);
}

// The strips follow the main chart's tracks and its visible series.
std::string CAdvancedGraphWnd::LayoutKey() const {
    std::string key = std::to_string(chart_.TrackCount());
    for (int i = 0; i < chart_.SeriesCount(); ++i) {
        const Graph::CSeries* s = chart_.SeriesAt(i);
        if (!s) continue;
        key += "|" + s->name + ":" + std::to_string(s->track ? s->track->index : -1) + ":" +
               (s->visible ? "1" : "0") + ":" + s->color.name().toStdString();
    }
    return key;
}

void CAdvancedGraphWnd::BuildStrips() {
    for (Strip& s : strips_) delete s.view;  // the view owns its chart, the chart its series
    strips_.clear();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const int tracks = std::clamp(chart_.TrackCount(), 1, kMaxTracks);
    Graph::CSeriesBunch* bunch = chart_.BunchA();
    for (int t = 0; t < tracks; ++t) {
        Strip s;
        s.chart = new QChart;
        s.chart->setAnimationOptions(QChart::NoAnimation);
        s.chart->legend()->setAlignment(Qt::AlignRight);
        s.chart->setMargins(QMargins(2, 2, 2, 2));
        s.x = new QDateTimeAxis;
        s.x->setFormat(QStringLiteral("HH:mm:ss"));
        s.x->setTickCount(7);
        s.y = new QValueAxis;
        s.chart->addAxis(s.x, Qt::AlignBottom);
        s.chart->addAxis(s.y, Qt::AlignLeft);
        for (int i = 0; i < chart_.SeriesCount(); ++i) {
            const Graph::CSeries* cs = chart_.SeriesAt(i);
            if (!cs || !cs->visible || !cs->track || cs->track->index != t || !bunch) continue;
            const int column = bunch->ColumnOf(cs) - 1;
            if (column < 0) continue;
            auto* line = new QLineSeries;
            line->setName(QString::fromStdString(cs->name));
            line->setPen(QPen(cs->color, 1));
            s.chart->addSeries(line);
            line->attachAxis(s.x);
            line->attachAxis(s.y);
            s.lines.push_back(line);
            s.columns.push_back(column);
        }
        if (t == 0) {
            s.comments = new QScatterSeries;
            s.comments->setName(QStringLiteral("Comments"));
            s.comments->setMarkerSize(8);
            s.comments->setColor(Qt::darkRed);
            s.chart->addSeries(s.comments);
            s.comments->attachAxis(s.x);
            s.comments->attachAxis(s.y);
        }
        s.view = new QChartView(s.chart, this);
        s.view->setRenderHint(QPainter::Antialiasing, false);
        layout->addWidget(s.view, 1);
        strips_.push_back(s);
    }
    ApplyTitles();
}

void CAdvancedGraphWnd::ApplyTitles() {
    subTitle_->setText(QString::fromStdString(settings_.subTitle));
    subTitle_->setVisible(!settings_.subTitle.empty());
    for (std::size_t t = 0; t < strips_.size(); ++t)
        strips_[t].chart->setTitle(QString::fromStdString(settings_.trackTitles[t]));
}

void CAdvancedGraphWnd::Refresh() {
    const std::string key = LayoutKey();
    if (key != layoutKey_ || strips_.empty()) {
        layoutKey_ = key;
        BuildStrips();
    } else {
        ApplyTitles();
    }
    const TimeRange r = CurrentRange();
    // One bucket per pixel of the plot's width.
    const int buckets = std::max(16, width());
    std::vector<int> columns;
    for (const Strip& s : strips_) columns.insert(columns.end(), s.columns.begin(), s.columns.end());
    advgraph::CBucketDecimator decimator(r.from, r.to, buckets, columns);
    if (Graph::CSeriesBunch* bunch = chart_.BunchA()) {
        Graph::CReaderScope scope(bunch->Gate());
        if (scope.Inside()) {
            const std::size_t n = bunch->Count();
            // Time-ordered records start at the first in range; others are walked whole.
            const bool timeOrdered = bunch->XColumn() == 0 && bunch->XOrdered();
            std::size_t i = timeOrdered ? bunch->FirstIndexInRange(r.from, r.to) : 0;
            for (; i < n; ++i) {
                const Data* d = bunch->RecordAt(i);
                if (!d) break;
                const double x = static_cast<double>(d->time);
                if (timeOrdered && x > r.to) break;
                decimator.Add(x, *d);
            }
        }
    }
    const auto points = decimator.Finish();
    std::vector<DataComment> comments = Comments();
    std::size_t next = 0;
    for (Strip& s : strips_) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (std::size_t k = 0; k < s.lines.size(); ++k) {
            const auto& line = points[next++];
            QList<QPointF> q;
            q.reserve(static_cast<qsizetype>(line.size()));
            for (const advgraph::Point& p : line) {
                // Qt Charts' date-time axis counts milliseconds.
                q.append(QPointF(p.x * 1000.0, p.y));
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
            s.lines[k]->replace(q);
        }
        if (!(low <= high)) low = 0, high = 1;
        if (low == high) low -= 1, high += 1;
        const double pad = (high - low) * 0.05;
        s.y->setRange(low - pad, high + pad);
        s.x->setRange(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(r.from)),
                      QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::ceil(r.to))));
        if (s.comments) {
            QList<QPointF> marks;
            for (const DataComment& c : comments)
                if (c.time >= r.from && c.time <= r.to)
                    marks.append(QPointF(c.time * 1000.0, high + pad * 0.5));
            s.comments->replace(marks);
        }
    }
}

QImage CAdvancedGraphWnd::RenderPeriod(std::int64_t from, std::int64_t to, const QSize& size) {
    // A copy of this window over the period, drawn off screen.
    CAdvancedGraphWnd copy(chart_, Header(), settings_);
    copy.timer_->stop();
    copy.periodMode_ = true;
    copy.period_ = {static_cast<double>(from), static_cast<double>(to > from ? to : from + 60)};
    {
        std::lock_guard lock(m_);
        copy.comments_ = comments_;
    }
    copy.setAttribute(Qt::WA_DontShowOnScreen);
    copy.resize(size);
    copy.show();
    copy.Refresh();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    copy.render(&image);
    copy.hide();
    return image;
}

bool CAdvancedGraphWnd::RenderPng(std::int64_t from, std::int64_t to, const QString& path,
                                  const QSize& size) {
    return RenderPeriod(from, to, size).save(path, "PNG");
}
