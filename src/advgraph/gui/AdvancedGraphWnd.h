#pragma once
// CAdvancedGraphWnd: the Advanced Graph window, a second plot of the live job on Qt Charts. Time
// runs across; each of the main chart's tracks is a strip of its own with its title, holding the
// visible series of that track in their colours, and the job's comments are marked on the first
// strip. It shows the last `zoom` minutes while following the newest record, or a fixed range.
//
// Data: the window keeps no records of its own. It reads the main chart's data set when it
// redraws, downsampled to at most four points per pixel and column, so a 24-hour job costs no
// more than a short one. Redraws follow a timer, not the data rate.
//
// Looking back: the wheel on a strip zooms the time axis (about the pointer, or about the newest
// record while following it), a drag pans, a double click or "Fit" shows the whole job and
// "Follow Live" (End) returns to the newest record; the arithmetic is the main chart's
// (chart/Navigation.h). Recording goes on meanwhile, and a label says the view is not following.
//
// Threads: OnHeader, OnRecord, OnComment and Reset may be called from any thread (the driver's
// dispatch thread); they replace a small state under a lock — the newest record replaces the one
// not yet drawn, so nothing queues — and the GUI thread's timer draws what changed. Everything
// else runs on the GUI thread.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "advgraph/AdvGraphSettings.h"
#include "advgraph/AdvancedGraphLink.h"
#include "advgraph/Decimate.h"
#include "chart/DataComment.h"
#include "jobdata/JobHeader.h"

class QLabel;
class QPushButton;
class QTimer;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QDateTimeAxis;

namespace Graph {
class CGraph;
}
class CStripView;

class CAdvancedGraphWnd : public QWidget, public IAdvancedGraphLink {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;
    // Comments kept for the markers; when full the oldest goes.
    static constexpr std::size_t kMaxComments = 10000;
    static constexpr int kMaxTracks = 4;
    // A strip's own margin around its chart (more on a side where a neighbour's labels are wider).
    static constexpr int kStripMargin = 2;
    // Room left around the window inside the screen's available area for its frame and title.
    static constexpr int kFrameAllowance = 60;

    CAdvancedGraphWnd(Graph::CGraph& chart, const JobHeader& header,
                      const advgraph::AdvGraphSettings& settings, QWidget* parent = nullptr);
    ~CAdvancedGraphWnd() override;

    // Any thread.
    void OnHeader(const JobHeader& header) override;
    void OnRecord(const Data& record) override;
    void OnComment(const DataComment& comment) override;
    // A new source: no newest record, no comments.
    void Reset() override;

    // GUI thread.
    // Size and place as saveGeometry gave them when the window was last closed; the first
    // showing keeps them where they lie on a screen (false: not usable, the default placing).
    bool RestorePlacement(const QByteArray& geometry);
    void SetSettings(const advgraph::AdvGraphSettings& settings);
    advgraph::AdvGraphSettings CurrentSettings() const override;
    void ApplySettings(const advgraph::AdvGraphSettings& settings) override { SetSettings(settings); }
    const advgraph::AdvGraphSettings& Settings() const { return settings_; }
    // The time range shown now.
    advgraph::TimeRange CurrentRange() const;
    // Whether the window follows the newest record (not looking back, and not a fixed range).
    bool FollowingLive() const { return !looking_ && settings_.autoScale; }
    // Looking through the job, as the wheel, a drag, a double click and the keys do: zoom by
    // factor (below 1 closer) about the time at pixel x of a strip's plot, pan by dx pixels
    // (positive: earlier records come into view), the whole job, and back to the newest record.
    bool ZoomAt(double time, double factor);
    bool PanByPixels(int dx);
    bool FitWholeJob();
    void FollowLive();
    QLabel* LiveMarker() const { return liveMarker_; }
    // Redraws from the data set now.
    void Refresh();
    // The picture of the period from..to at size, as the report's horizontal graph.
    QImage RenderPeriod(std::int64_t from, std::int64_t to, const QSize& size);
    // The same saved as PNG; false when it cannot be written.
    bool RenderPng(std::int64_t from, std::int64_t to, const QString& path,
                   const QSize& size = QSize(2400, 1800));

    JobHeader Header() const;
    std::int64_t RecordsReceived() const { return records_.load(); }
    std::int64_t NewestTime() const { return newest_.load(); }
    std::vector<DataComment> Comments() const;
    int StripCount() const { return static_cast<int>(strips_.size()); }
    QChart* StripChart(int i) const;
    // The points drawn for the series named name (empty when it is not drawn).
    std::vector<QPointF> SeriesPoints(const std::string& name) const;
    QString SubTitle() const;
    // Each strip keeps Qt Charts' frame (axes, titles, legend, comment marks) as an image while
    // none of it changes, and draws only the curves again (on by default; off draws everything at
    // every paint). FramesDrawn counts the frames drawn by the strips shown now.
    void SetFrameCaching(bool on);
    int FramesDrawn() const;

signals:
    // The window closed (the view forgets it).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first showing places the window inside the screen's available area.
    void showEvent(QShowEvent* event) override;
    // The strips' mouse: wheel, drag and double click (their viewports' events).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Qt Charts draws a strip's frame: axes, title, legend (each line is an empty series there,
    // for its name and colour) and the comment marks; the strip's view draws the curves itself
    // into the plot area, since Qt Charts' own line items cost far more than a frame's time
    // for a day of points.
    struct Strip {
        QChart* chart = nullptr;
        CStripView* view = nullptr;
        QDateTimeAxis* x = nullptr;
        QValueAxis* y = nullptr;
        std::vector<QLineSeries*> lines;
        std::vector<int> columns;  // value index of each line
        QScatterSeries* comments = nullptr;
    };
    void BuildStrips();
    std::string LayoutKey() const;
    void ApplyTitles();
    // Lines up the strips' plot areas: each strip's margins take up what its own value labels and
    // legend leave, so one time lies at one x in every strip. Runs after a strip's layout changed.
    void AlignStrips();
    void ScheduleAlign();
    void BuildNavigationBar();
    // The strip whose plot area holds the viewport's point: the time there, and the plot's width.
    bool TimeAtPoint(QObject* viewport, QPointF at, double* time, double* plotWidth) const;
    // Applies a navigation's result: following goes on with its span, or the range is held.
    void ShowNavigated(double from, double to, bool following);
    void UpdateLiveMarker();

    Graph::CGraph& chart_;
    advgraph::AdvGraphSettings settings_;
    QLabel* subTitle_ = nullptr;
    QTimer* timer_ = nullptr;
    std::vector<Strip> strips_;
    std::string layoutKey_;
    bool cacheFrames_ = true;
    bool alignPending_ = false;
    bool placed_ = false;
    // A fixed range for rendering a period (overrides the settings).
    bool periodMode_ = false;
    advgraph::TimeRange period_;
    // Looking back: the range held (overrides the settings until Follow Live or new settings),
    // and the span shown while following when the wheel changed it (seconds; 0: the settings').
    bool looking_ = false;
    advgraph::TimeRange look_;
    double liveSpan_ = 0;
    QLabel* liveMarker_ = nullptr;
    // A left-button drag on a strip: pans once it moved the platform's drag distance.
    QObject* dragViewport_ = nullptr;
    QPointF dragPress_;
    double dragLastX_ = 0;
    bool dragging_ = false;

    mutable std::mutex m_;
    JobHeader header_;
    std::deque<DataComment> comments_;
    std::atomic<std::int64_t> records_{0};
    std::atomic<std::int64_t> newest_{0};
    std::atomic<bool> dirty_{true};

    // The downsampling of the last redraw, continued with the records appended since while the
    // bucket width, the columns and the data set's start stay the same: a redraw at one record a
    // second reads only the new records, over a fixed range and over one that follows the newest
    // record alike (the latter also reads again the records of the bucket its start moved into). The raw
    // records of the data set are never changed once appended; Clear empties it (seen by its count, its first
    // time or another record where the last one read was), and Reset, a new header and new
    // settings start afresh.
    struct Downsampling {
        std::unique_ptr<advgraph::CBucketDecimator> decimator;
        double width = 0;          // of a bucket, seconds
        bool timeOrdered = false;  // every record read so far was in time order
        std::vector<int> columns;
        std::size_t next = 0;  // the first record not yet given to the decimator
        std::int64_t firstTime = 0;
        std::optional<Data> before;  // the record before `next` when it was read
    };
    Downsampling down_;
    std::atomic<bool> downStale_{true};
};
