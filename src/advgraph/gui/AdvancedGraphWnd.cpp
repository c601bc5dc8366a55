#include "advgraph/gui/AdvancedGraphWnd.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "advgraph/Decimate.h"
#include "advgraph/EnvelopeRead.h"
#include "advgraph/NiceScale.h"
#include "advgraph/PixelLine.h"
#include "chart/BunchGate.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"

using advgraph::TimeRange;

namespace {

// Enough decimals for the ticks of a step (250 -> "%.0f", 2.5 -> "%.1f", 0.25 -> "%.2f").
QString LabelFormat(double step) {
    int decimals = 0;
    for (double scaled = step;
         decimals < 9 && std::abs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled); scaled *= 10)
        ++decimals;
    return QStringLiteral("%.%1f").arg(decimals);
}

// Records from which a reading is worth a second thread (about a millisecond's reading).
constexpr std::size_t kSplitReading = 16'384;

// A pen of width 1 as a cosmetic one (width 0): drawn the same without antialiasing.
QPen Cosmetic(QPen pen) {
    if (pen.widthF() == 1.0) pen.setWidth(0);
    return pen;
}
}  // namespace

// A strip's chart view that draws the curves over Qt Charts' frame: the points (x in seconds)
// mapped once to whole pixels of the plot area, repeated pixels skipped, each curve a 1-pixel line
// through them. The lines are set into an image of the plot area pixel by pixel and the image is
// drawn once: a day of short segments through QPainter costs most of a frame, most of it per
// segment.
class CStripView : public QChartView {
public:
    struct Curve {
        QString name;
        QPen pen;
        std::vector<advgraph::Point> points;  // the downsampling's own, taken over as they are
    };
    using QChartView::QChartView;

    std::vector<Curve> curves;
    // The axes' ranges the points are drawn against (x in milliseconds, as the date-time axis
    // counts).
    double xFrom = 0, xTo = 1, yFrom = 0, yTo = 1;

    // Qt Charts' frame (background, axes, titles, legend, comment marks) is kept as an image and
    // drawn again while nothing in it changed: what the window set in it (its key), the view's
    // size, the plot area (moved by a layout) and the scene itself (its changed signal, which
    // comes later, for whatever else Qt Charts changes). The curves are drawn over it at every
    // paint. A frame that changed before the last paint as well (a range following the newest
    // record) is painted directly instead: keeping it would only add a copy.
    bool cacheFrame = true;
    int framesDrawn = 0;
    void SetFrameKey(const QString& key) {
        if (key == frameKey_) return;
        frameKey_ = key;
        ++changes_;
    }
    void InvalidateFrame() { ++changes_; }
    void WatchScene() {
        connect(scene(), &QGraphicsScene::changed, this, [this] {
            ++changes_;
            viewport()->update();
        });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ++changes_;
        QChartView::resizeEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        if (!cacheFrame) {
            QChartView::paintEvent(event);
            return;
        }
        // A layout done since (a title or wider axis labels move the plot area) shows at once.
        const QRectF plot = chart()->plotArea();
        if (plot != plot_) {
            plot_ = plot;
            ++changes_;
        }
        const bool changed = changes_ != changesPainted_;
        const bool churning = changed && changedBefore_;
        changedBefore_ = changed;
        changesPainted_ = changes_;
        if (churning) {
            frameValid_ = false;
            QChartView::paintEvent(event);
            return;
        }
        const qreal ratio = viewport()->devicePixelRatioF();
        const QSize pixels = (QSizeF(viewport()->size()) * ratio).toSize();
        if (!frameValid_ || changed || frame_.size() != pixels || frame_.devicePixelRatioF() != ratio) {
            frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            frame_.setDevicePixelRatio(ratio);
            // What lies under the scene when the view paints it directly.
            frame_.fill(viewport()->palette().color(viewport()->backgroundRole()));
            QPainter p(&frame_);
            framing_ = true;
            render(&p, QRectF(QPointF(0, 0), QSizeF(viewport()->size())), viewport()->rect(),
                   Qt::IgnoreAspectRatio);
            framing_ = false;
            frameValid_ = true;
            ++framesDrawn;
        }
        QPainter painter(viewport());
        painter.drawImage(QPoint(0, 0), frame_);
        if (isTransformed()) painter.setWorldTransform(viewportTransform());
        DrawCurves(&painter);
    }

    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        if (!framing_) DrawCurves(painter);
    }

private:
    void DrawCurves(QPainter* painter) {
        const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
        if (plot.isEmpty() || !(xTo > xFrom) || !(yTo > yFrom)) return;
        const double sx = plot.width() / (xTo - xFrom), sy = plot.height() / (yTo - yFrom);
        const QRect area = plot.toAlignedRect();
        if (layer_.size() != area.size()) layer_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        layer_.fill(Qt::transparent);
        bits_ = reinterpret_cast<QRgb*>(layer_.bits());
        stride_ = layer_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
        layerWidth_ = layer_.width();
        layerHeight_ = layer_.height();
        std::vector<QPoint> pixels;
        bool drawn = false;
        for (const Curve& c : curves) {
            pixels.clear();
            pixels.reserve(c.points.size());
            for (const advgraph::Point& p : c.points) {
                // Bounded, so that a point far off the plot still rounds to an int.
                const QPoint q(
                    qRound(std::clamp(plot.left() + (p.x * 1000.0 - xFrom) * sx, -1e5, 1e5)) - area.left(),
                    qRound(std::clamp(plot.bottom() - (p.y - yFrom) * sy, -1e5, 1e5)) - area.top());
                if (pixels.empty() || pixels.back() != q) pixels.push_back(q);
            }
            if (pixels.empty()) continue;
            drawn = true;
            const QRgb color = qPremultiply(c.pen.color().rgba());
            // A day's curve has a few points in every pixel column: the lines between the points
            // of one column cover the column from their lowest to their highest; a line joins the
            // last point of a column to the first of the next. Where that is the next column to the
            // right (nearly always), the line's pixels in either column adjoin the column's own, so
            // each column is one run of pixels, set in one go.
            int x = pixels[0].x(), low = pixels[0].y(), high = low;
            for (std::size_t i = 1; i <= pixels.size(); ++i) {
                if (i < pixels.size() && pixels[i].x() == x) {
                    low = std::min(low, pixels[i].y());
                    high = std::max(high, pixels[i].y());
                    continue;
                }
                if (i == pixels.size()) {
                    Column(x, low, high, color);
                    break;
                }
                const QPoint a = pixels[i - 1], b = pixels[i];
                if (b.x() == x + 1) {
                    const advgraph::ColumnJoin j = advgraph::JoinNextColumn(a.y(), b.y());
                    Column(x, std::min(low, j.firstLow), std::max(high, j.firstHigh), color);
                    low = std::min(b.y(), j.nextLow);
                    high = std::max(b.y(), j.nextHigh);
                } else {
                    Column(x, low, high, color);
                    Line(a, b, color);
                    low = high = b.y();
                }
                x = b.x();
            }
        }
        if (drawn) painter->drawImage(area.topLeft(), layer_);
    }

    void Plot(QPoint p, QRgb color) {
        if (p.x() >= 0 && p.y() >= 0 && p.x() < layerWidth_ && p.y() < layerHeight_)
            bits_[static_cast<std::ptrdiff_t>(p.y()) * stride_ + p.x()] = color;
    }
    // The pixels of column x from row low to row high, both included, clipped to the image.
    void Column(int x, int low, int high, QRgb color) {
        if (x < 0 || x >= layerWidth_) return;
        low = std::max(low, 0);
        high = std::min(high, layerHeight_ - 1);
        QRgb* p = bits_ + static_cast<std::ptrdiff_t>(low) * stride_ + x;
        for (int y = low; y <= high; ++y, p += stride_) *p = color;
    }
    // A 1-pixel line from a to b, both ends included (Bresenham), clipped to the image.
    void Line(QPoint a, QPoint b, QRgb color) {
        // Points far outside cannot be drawn anyway; the bound keeps the walk short.
        const int w = layerWidth_, h = layerHeight_;
        if ((a.x() < 0 && b.x() < 0) || (a.y() < 0 && b.y() < 0) || (a.x() >= w && b.x() >= w) ||
            (a.y() >= h && b.y() >= h))
            return;
        // Both ends inside: so is every pixel between, and none needs checking.
        if (a.x() >= 0 && b.x() >= 0 && a.y() >= 0 && b.y() >= 0 && a.x() < w && b.x() < w && a.y() < h &&
            b.y() < h)
            Walk<false>(a, b, color);
        else
            Walk<true>(a, b, color);
    }
    template <bool clip>
    void Walk(QPoint a, QPoint b, QRgb color) {
        advgraph::WalkLine(a.x(), a.y(), b.x(), b.y(), [&](int x, int y) {
            if constexpr (clip)
                Plot({x, y}, color);
            else
                bits_[static_cast<std::ptrdiff_t>(y) * stride_ + x] = color;
        });
    }
    QImage layer_;
    QImage frame_;
    QString frameKey_;
    QRectF plot_;
    std::uint64_t changes_ = 1;         // counts what changed the frame
    std::uint64_t changesPainted_ = 0;  // changes_ at the last paint
    bool changedBefore_ = false;        // the last paint found a change
    bool frameValid_ = false;
    bool framing_ = false;  // drawing the frame: no curves
    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0;
    int layerWidth_ = 0, layerHeight_ = 0;
};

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
    BuildNavigationBar();
    timer_ = new QTimer(this);
    // New data, or a series of the main chart changed colour, track or visibility.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (dirty_.exchange(false) || LayoutKey() != layoutKey_) Refresh();
    });
    timer_->start(kRefreshMs);
    // 1000 x 700 where the screen has room; never more than its available area less a window
    // frame, so the whole window shows on a small screen too.
    QSize opening(1000, 700);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        opening =
            opening.boundedTo(screen->availableGeometry().size() - QSize(kFrameAllowance, kFrameAllowance));
    resize(opening.expandedTo(minimumSizeHint()));
    Refresh();
}

void CAdvancedGraphWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_ || event->spontaneous()) return;
    placed_ = true;
    const QScreen* s = screen();
    if (!s) return;
    // Over the middle of its owner (or of the screen), moved as far as needed to lie inside the
    // available area.
    const QRect area = s->availableGeometry();
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect r(QPoint(), size());
    r.moveCenter(owner ? owner->frameGeometry().center() : area.center());
    r.moveRight(std::min(r.right(), area.right() - kFrameAllowance / 2));
    r.moveBottom(std::min(r.bottom(), area.bottom() - kFrameAllowance / 2));
    r.moveLeft(std::max(r.left(), area.left()));
    r.moveTop(std::max(r.top(), area.top()));
    move(r.topLeft());
}

CAdvancedGraphWnd::~CAdvancedGraphWnd() = default;

bool CAdvancedGraphWnd::RestorePlacement(const QByteArray& geometry) {
    if (geometry.isEmpty() || !restoreGeometry(geometry)) return false;
    // restoreGeometry already keeps the window on a screen that is there now.
    placed_ = true;
    return true;
}

void CAdvancedGraphWnd::OnHeader(const JobHeader& header) {
    {
        std::lock_guard lock(m_);
        header_ = header;
    }
    downStale_ = true;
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
    downStale_ = true;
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
    // New settings say what to show: the look back and the wheel's span end.
    looking_ = false;
    liveSpan_ = 0;
    UpdateLiveMarker();
    downStale_ = true;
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
    if (looking_) return look_;
    TimeRange r = advgraph::ShownRange(settings_, newest);
    if (settings_.autoScale && liveSpan_ > 0) r.from = r.to - liveSpan_;
    return r;
}

void CAdvancedGraphWnd::SetFrameCaching(bool on) {
    cacheFrames_ = on;
    for (Strip& s : strips_) {
        s.view->cacheFrame = on;
        s.view->InvalidateFrame();
    }
}

int CAdvancedGraphWnd::FramesDrawn() const {
    int n = 0;
    for (const Strip& s : strips_) n += s.view->framesDrawn;
    return n;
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
        for (const CStripView::Curve& c : s.view->curves)
            if (c.name == n) {
                // Qt Charts' date-time axis counts milliseconds.
                std::vector<QPointF> points;
                points.reserve(c.points.size());
                for (const advgraph::Point& p : c.points) points.emplace_back(p.x * 1000.0, p.y);
                return points;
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
        s.chart->setMargins(QMargins(kStripMargin, kStripMargin, kStripMargin, kStripMargin));
        // The theme's background is a white-to-white gradient: the same white as a plain brush,
        // but a gradient is filled span by span on Qt's thread pool, which the GUI thread then
        // waits for at every paint of the strip.
        s.chart->setBackgroundBrush(Qt::white);
        s.x = new QDateTimeAxis;
        s.x->setFormat(QStringLiteral("HH:mm:ss"));
        s.x->setTickCount(7);
        s.y = new QValueAxis;
        s.chart->addAxis(s.x, Qt::AlignBottom);
        s.chart->addAxis(s.y, Qt::AlignLeft);
        // The theme's 1-pixel lines as cosmetic pens: the same pixels, but the scene finds where a
        // line with a pen of width 1 lies by stroking its outline, for every grid line and tick at
        // every paint of the frame.
        for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(s.x), static_cast<QAbstractAxis*>(s.y)}) {
            axis->setLinePen(Cosmetic(axis->linePen()));
            axis->setGridLinePen(Cosmetic(axis->gridLinePen()));
            axis->setMinorGridLinePen(Cosmetic(axis->minorGridLinePen()));
            axis->setShadesPen(Cosmetic(axis->shadesPen()));
        }
        for (int i = 0; i < chart_.SeriesCount(); ++i) {
            const Graph::CSeries* cs = chart_.SeriesAt(i);
            if (!cs || !cs->visible || !cs->track || cs->track->index != t || !bunch) continue;
            const int column = bunch->ColumnOf(cs) - 1;
            if (column < 0) continue;
            auto* line = new QLineSeries;  // its legend entry; the view draws the curve
            line->setName(QString::fromStdString(cs->name));
            line->setPen(QPen(cs->color, 1));
            line->setPointsVisible(false);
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
        connect(s.chart, &QChart::plotAreaChanged, this, [this] { ScheduleAlign(); });
        s.view = new CStripView(s.chart, this);
        s.view->setRenderHint(QPainter::Antialiasing, false);
        s.view->cacheFrame = cacheFrames_;
        s.view->WatchScene();
        // A strip's scene holds a hundred or so items, all drawn at every paint of its frame:
        // keeping an index of where they lie costs more at each relayout than it saves.
        s.view->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
        s.view->viewport()->installEventFilter(this);
        for (QLineSeries* line : s.lines) s.view->curves.push_back({line->name(), line->pen(), {}});
        layout->addWidget(s.view, 1);
        strips_.push_back(s);
    }
    ApplyTitles();
}

void CAdvancedGraphWnd::ApplyTitles() {
    subTitle_->setText(QString::fromStdString(settings_.subTitle));
    subTitle_->setVisible(!settings_.subTitle.empty());
    // Only what changed is set: each change makes the strip's kept frame stale.
    for (std::size_t t = 0; t < strips_.size(); ++t) {
        const QString title = QString::fromStdString(settings_.trackTitles[t]);
        if (strips_[t].chart->title() != title) strips_[t].chart->setTitle(title);
    }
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
    const double bucketWidth = advgraph::CBucketDecimator::BucketWidth(r.from, r.to, std::max(16, width()));
    std::vector<int> columns;
    for (const Strip& s : strips_) columns.insert(columns.end(), s.columns.begin(), s.columns.end());
    const auto xFrom = static_cast<qint64>(r.from);
    const auto xTo = static_cast<qint64>(std::ceil(r.to));
    // The time axes need no points: while a long reading's other thread reads, they are set.
    bool timeAxesSet = false;
    auto setTimeAxes = [&] {
        timeAxesSet = true;
        const QDateTime shownFrom = QDateTime::fromSecsSinceEpoch(xFrom);
        const QDateTime shownTo = QDateTime::fromSecsSinceEpoch(xTo);
        for (Strip& s : strips_) {
            if (s.x->min() != shownFrom || s.x->max() != shownTo) s.x->setRange(shownFrom, shownTo);
            s.view->xFrom = static_cast<double>(xFrom) * 1000.0;
            s.view->xTo = static_cast<double>(xTo) * 1000.0;
        }
    };
    Downsampling& d = down_;
    Graph::CSeriesBunch* bunch = chart_.BunchA();
    if (downStale_.exchange(false) || !d.decimator || d.width != bucketWidth || d.columns != columns) d = {};
    if (bunch) {
        Graph::CReaderScope scope(bunch->Gate());
        if (scope.Inside()) {
            const std::size_t n = bunch->Count();
            const Data* first = n > 0 ? bunch->RecordAt(0) : nullptr;
            const std::int64_t firstTime = first ? first->time : 0;
            // Emptied (and maybe refilled) since: start afresh.
            if (d.decimator && (n < d.next || firstTime != d.firstTime ||
                                (d.before && !(d.next > 0 && bunch->RecordAt(d.next - 1) &&
                                               *bunch->RecordAt(d.next - 1) == *d.before))))
                d = {};
            // The data set knows whether its times have ever gone back; when they have, the window
            // learns the order from the records it reads, from the first on.
            const bool knownOrdered = bunch->TimeOrdered();
            const bool ordered = knownOrdered || (d.decimator && d.timeOrdered);
            // The first record at or after t among those read (time-ordered records only).
            auto firstFrom = [&](double t) {
                std::size_t lo = 0, hi = d.next;
                while (lo < hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    const Data* rec = bunch->RecordAt(mid);
                    if (rec && static_cast<double>(rec->time) >= t)
                        hi = mid;
                    else
                        lo = mid + 1;
                }
                return lo;
            };
            // A moved range keeps the buckets it still covers (they lie on a grid fixed to the
            // clock) and reads again only the records of the bucket its start moved into.
            if (d.decimator && (d.decimator->From() != r.from || d.decimator->To() != r.to)) {
                if (ordered) {
                    const double refill = d.decimator->MoveTo(r.from, r.to);
                    for (std::size_t i = firstFrom(r.from); i < d.next; ++i) {
                        const Data* rec = bunch->RecordAt(i);
                        if (!rec || static_cast<double>(rec->time) >= refill) break;
                        d.decimator->Add(static_cast<double>(rec->time), *rec);
                    }
                } else {
                    d = {};
                }
            }
            if (!d.decimator) {
                d.decimator =
                    std::make_unique<advgraph::CBucketDecimator>(r.from, r.to, bucketWidth, columns);
                d.width = bucketWidth;
                d.columns = columns;
                d.firstTime = firstTime;
                d.timeOrdered = true;  // until a record says otherwise
                if (knownOrdered) {
                    d.next = n;
                    d.next = firstFrom(r.from);
                    d.before.reset();
                    if (d.next > 0)
                        if (const Data* rec = bunch->RecordAt(d.next - 1)) d.before = *rec;
                }
            }
            // Whole blocks of records inside one bucket are taken from the data set's envelopes; a
            // long reading (a fresh one over a day) is split with a second thread when there is a
            // second core.
            const double lastTime =
                d.before ? static_cast<double>(d.before->time) : -std::numeric_limits<double>::infinity();
            // Asked once: the C library counts the processors from /sys at each call.
            static const bool twoCores = std::thread::hardware_concurrency() > 1;
            const advgraph::ReadState read =
                twoCores ? advgraph::ReadRecordsInTwo(*d.decimator, *bunch, d.next, knownOrdered,
                                                      d.timeOrdered, lastTime, kSplitReading, setTimeAxes)
                         : advgraph::ReadRecords(*d.decimator, *bunch, d.next, knownOrdered, d.timeOrdered,
                                                 lastTime);
            d.next = read.next;
            d.timeOrdered = read.timeOrdered;
            if (d.next > 0)
                if (const Data* rec = bunch->RecordAt(d.next - 1)) d.before = *rec;
        }
    }
    if (!d.decimator)
        d.decimator = std::make_unique<advgraph::CBucketDecimator>(r.from, r.to, bucketWidth, columns);
    if (!timeAxesSet) setTimeAxes();
    advgraph::CBucketDecimator& decimator = *d.decimator;
    auto points = decimator.Finish();
    std::vector<DataComment> comments = Comments();
    std::size_t next = 0;
    for (Strip& s : strips_) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (std::size_t k = 0; k < s.lines.size(); ++k) {
            std::vector<advgraph::Point>& line = s.view->curves[k].points;
            line = std::move(points[next++]);
            for (const advgraph::Point& p : line) {
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
        }
        if (!(low <= high)) low = 0, high = 1;
        // Round ends and ticks (0, 250, 500 ...), with a little room above and below the curves.
        const double pad = (high - low) * 0.02;
        const advgraph::NiceScale y = advgraph::MakeNiceScale(low - pad, high + pad);
        if (s.y->min() != y.min || s.y->max() != y.max) s.y->setRange(y.min, y.max);
        if (s.y->tickCount() != y.ticks) s.y->setTickCount(y.ticks);
        const QString labels = LabelFormat(y.step);
        if (s.y->labelFormat() != labels) s.y->setLabelFormat(labels);
        s.view->yFrom = y.min;
        s.view->yTo = y.max;
        // What the frame shows; the legend is fixed when the strip is built.
        QString frame = s.chart->title() + QLatin1Char('|') + QString::number(xFrom) + QLatin1Char('|') +
                        QString::number(xTo) + QLatin1Char('|') + QString::number(y.min, 'g', 17) +
                        QLatin1Char('|') + QString::number(y.max, 'g', 17);
        if (s.comments) {
            QList<QPointF> marks;
            for (const DataComment& c : comments)
                if (c.time >= r.from && c.time <= r.to) {
                    marks.append(QPointF(c.time * 1000.0, y.max - (y.max - y.min) * 0.02));
                    frame += QLatin1Char('|') + QString::number(c.time);
                }
            if (s.comments->points() != marks) s.comments->replace(marks);
        }
        s.view->SetFrameKey(frame);
        // The curves are not scene items: the view is told to draw again.
        s.view->viewport()->update();
    }
    AlignStrips();
}

void CAdvancedGraphWnd::ScheduleAlign() {
    if (alignPending_) return;
    alignPending_ = true;
    // After the layout pass that moved a plot area, once for all strips.
    QTimer::singleShot(0, this, [this] { AlignStrips(); });
}

void CAdvancedGraphWnd::AlignStrips() {
    alignPending_ = false;
    if (strips_.size() < 2) return;
    struct Room {
        qreal left, right;
    };
    std::vector<Room> own;
    Room widest{0, 0};
    for (const Strip& s : strips_) {
        const QRectF plot = s.chart->plotArea();
        if (plot.isEmpty()) return;  // not laid out yet: the layout's signal comes back here
        const QMargins m = s.chart->margins();
        // What the strip's own labels and legend take beside the plot, margins aside.
        const Room r{plot.left() - m.left(), s.chart->size().width() - plot.right() - m.right()};
        own.push_back(r);
        widest.left = std::max(widest.left, r.left);
        widest.right = std::max(widest.right, r.right);
    }
    for (std::size_t i = 0; i < strips_.size(); ++i) {
        const QMargins want(
            kStripMargin + static_cast<int>(std::lround(widest.left - own[i].left)), kStripMargin,
            kStripMargin + static_cast<int>(std::lround(widest.right - own[i].right)), kStripMargin);
        if (strips_[i].chart->margins() != want) strips_[i].chart->setMargins(want);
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
