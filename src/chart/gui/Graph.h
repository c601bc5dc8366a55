#pragma once
// CGraph: the program's strip chart, a well-log-like control: a vertical time (or depth) axis
// down the middle and two or four tracks of curves beside it.
//
// Painting: everything is drawn into a cached image the size of the widget; a paint then copies
// it (request 0), redraws everything (1), redraws the tracks marked dirty (2) or draws the cursor
// read-out over the copy (3). New records are drawn into the cached image by the plotters.
//
// Threads: records arrive on the acquisition thread, which calls AppendRecord and DrawNewRecords;
// painting, buttons, menus and dialogs run on the GUI thread (the widget's thread). The graph lock
// serialises everything that draws into the cached image or changes the series; a thread other
// than the GUI thread never repaints the window itself, it requests a repaint that the GUI
// thread performs. Data sets are shared through their readers-writer gate (BunchGate.h).
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "chart/Axis.h"
#include "chart/CommentList.h"
#include "chart/DataComment.h"
#include "chart/Layout.h"
#include "chart/Navigation.h"
#include "chart/Ruler.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/BunchPlotter.h"
#include "chart/gui/ChartColors.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"
#include "platform/Messages.h"

class QLabel;
class QMenu;
class QToolButton;

namespace Graph {

// Told when a series' colour, name or visibility changed (the main view).
class CLegendListener {
public:
    virtual ~CLegendListener() = default;
    virtual void SeriesChanged(CSeries& series) = 0;
};

// Command and message numbers the chart sends or handles.
namespace GraphIds {
inline constexpr int kControlId = 1000;
inline constexpr int kClearChart = cmd::kClearChart;
inline constexpr int kRefresh = cmd::kRefreshChart;
inline constexpr int kChartOptions = cmd::kChartOptions;
inline constexpr int kComments = cmd::kChartComments;
inline constexpr int kButtonUp = 1030;
inline constexpr int kButtonDown = 1031;
inline constexpr int kButtonZoomIn = 1032;
inline constexpr int kButtonZoomOut = 1033;
inline constexpr int kButtonFollow = 1034;
inline constexpr int kFirstCurve = 2026;
inline constexpr int kLastCurve = 2044;
inline constexpr int kEditVerticalAxis = 2024;
inline constexpr int kCurveSettings = 2045;
}  // namespace GraphIds

enum class PaintRequest : int { Copy = 0, Full = 1, DirtyTracks = 2, Cursor = 3 };
enum class PaintState : int { Full = 0, Idle = 1, Copy = 2 };

class CGraph : public QWidget, public IAxisOwner, public ITextMeasure {
    Q_OBJECT
public:
    static constexpr int kMaxSeries = 32;
    static constexpr int kMaxNonConnected = 11;

    // stop: the program's shutdown event, which ends every wait of the chart's data sets and
    // painter; null gives the chart one of its own.
    explicit CGraph(QWidget* parent = nullptr, bool printMode = false, platform::Event* stop = nullptr);
    ~CGraph() override;

    // ---- building ----
    CAxis* CreateVerticalAxis();
    bool CreateBunches();
    CTrack* AddTrack(double min, double max);
    CTrack* AddTrack(const CAxis& axis);
    // Adds a series to bunch A and to its track; false (the caller destroys it) when full.
    bool AddSeries(std::unique_ptr<CSeries> series);
    bool AddNonConnectedSeries(std::unique_ptr<CNonConnectedSeries> series);
    // An overlay series goes to the first track that lists its name, else to track
    // `fallbackTrack` (-1: the last track).
    bool AddOverlaySeries(std::unique_ptr<COverlaySeries> series, int fallbackTrack = -1);
    void RemoveSeries(CSeries* series);
    // Moves a series of any kind into track `track` (0-based), under the graph lock; the new track
    // also lists its name, so a later header places the variable there again. The wellbore
    // track follows its point series.
    void MoveToTrack(CSeries* series, int track);
    void ClearChart();
    void RemoveAll();
    // Clear Chart as the view asks for it: deferred while a plotter draws bunch A.
    void RequestClearChart();

    // ---- modes and ranges ----
    void SetTimeMode(bool timeMode, double min, double max);
    void SetVerticalRange(double min, double max);
    bool TimeMode() const { return timeMode_; }
    void SetDrawingEnabled(bool enabled);
    bool DrawingEnabled() const { return drawingEnabled_; }
    void SetShowUnitsInNames(bool show);
    bool ShowUnitsInNames() const { return showUnitsInNames_; }
    void SetPlotAveraged(bool on) { plotAveraged_ = on; }
    bool PlotAveraged() const { return plotAveraged_; }
    void SetReadAveraged(bool on) { readAveraged_ = on; }
    void SetOverlayShown(bool shown);
    bool OverlayShown() const { return overlayShown_; }
    bool SetAverageWindow(int window);
    bool PrintMode() const { return printMode_; }
    // Paper, ink and curve colours as drawn now (they follow the palette; see ChartColors.h).
    const ChartColors& Colors() const { return colors_; }
    bool Following() const;
    void SetFollowing(bool follow);

    // ---- looking through the job (wheel, drag, keys, commands); GUI thread ----
    // Zooms the vertical axis by factor (below 1 closer) about the value at pixel row y, within
    // one record period and the whole job. False when nothing changed.
    bool ZoomTimeAt(int y, double factor);
    // Zooms the value axis of track `track` by factor about the value at pixel column x; its
    // automatic widening rests until FitToData brings the track's own range back.
    bool ZoomTrackAt(int track, int x, double factor);
    // Whether the track's value axis widens by itself as configured (also while a wheel zoom
    // rests the widening).
    bool TrackAutoRange(int track) const;
    // Moves the vertical range by dy pixels as a drag does (positive: the curves move down,
    // earlier records come into view); following stops.
    bool PanByPixels(int dy);
    // Back to the newest record, following it (the End key and the "Follow Live" command).
    void FollowLive();

    // ---- records ----
    std::int64_t AppendRecord(const Data& record);
    // Consecutive records under one entry of the data set's gate (see CSeriesBunch::AppendRecords).
    std::size_t AppendRecords(const Data* records, std::size_t count, std::int64_t& firstIndex);
    void DrawNewRecords();
    // The same without waiting for the graph lock: false when it is busy (nothing drawn then).
    bool TryDrawNewRecords();
    std::optional<Data> RecordAt(std::size_t index) const;
    std::optional<std::pair<Data, std::size_t>> FindRecordAtTime(std::int64_t time) const;

    // ---- comments ----
    // Any thread (the acquisition thread adds the comments a source sends).
    void AddComment(int track, const DataComment& comment);
    // Sets a track's value range (and its home range), as configured. GUI thread.
    void SetTrackRange(int track, double min, double max);
    // Forgets every comment (a new source or an opened job starts without the earlier ones).
    void ClearComments();
    // Shows the whole of the stored records: the vertical range from the first to the last,
    // following off, and every track zoomed with the wheel back at its own range. False when
    // nothing is stored. GUI thread.
    bool FitToData();
    std::vector<DataComment> GetAllComments() const;
    // Index of the comment of the clicked track near the clicked time, or -1.
    int FindCommentAt(int x, int y, DataComment* out);
    void ReplaceComment(int track, int index, const DataComment& comment);
    // A copy: the acquisition thread may add comments meanwhile.
    std::vector<DataComment> CommentsOf(int track) const;

    // ---- cursor, copies, images ----
    void SetCursorMode(bool on);
    bool CursorMode() const { return cursorMode_; }
    // An off-screen copy for printing, laid out over `rect` (shares the records).
    std::unique_ptr<CGraph> CopyFrom(const QSize& size) const;
    // Draws the whole chart (as a full paint) into an image of the widget's size.
    QImage Render();
    bool RenderToPng(const QString& path);
    // The cached image as last drawn (tests and the page rendering).
    QImage CachedImage();

    // ---- listeners ----
    void AddListener(CLegendListener* listener);
    void RemoveListener(CLegendListener* listener);
    void TellListeners(CSeries& series);

    // ---- state for the parts ----
    void AxisChanged(CAxis& axis) override;
    Size TextExtent(FontRole role, std::string_view text) const override;
    CAxis* VerticalAxis() const { return vertical_.get(); }
    int TrackCount() const { return static_cast<int>(tracks_.size()); }
    CTrack* Track(int i) const;
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    CSeries* SeriesAt(int i) const;
    const std::vector<std::unique_ptr<CSeries>>& NonConnected() const { return nonConnected_; }
    const std::vector<std::unique_ptr<CSeries>>& Overlays() const { return overlays_; }
    CSeriesBunch* BunchA() const { return bunchA_.get(); }
    CSeriesBunch* BunchB() const { return bunchB_.get(); }
    CBunchPlotter* PlotterA() const { return plotterA_.get(); }
    CBunchPlotter* PlotterB() const { return plotterB_.get(); }
    const ChartLayout& Layout() const { return layout_; }
    // The narrowest widget in which every track keeps its least width and the gaps beside the
    // outer tracks stay (the layout's own rule; narrower, the last track runs past the edge).
    int LeastWidth() const;
    bool LayoutDirty() const { return layoutDirty_; }
    int WellboreTrack() const { return wellboreTrack_; }
    Resolution DeviceResolution() const;
    const QFont& Font(FontRole role) const;
    QMenu* ContextMenu() const { return menu_; }
    QToolButton* Button(int i) const;
    int ClickedTrack() const { return clickedTrack_; }
    double ClickedTime() const { return clickedTime_; }
    // Marks a track dirty and repaints its column (series name or visibility changed).
    void TrackChanged(CTrack* track);
    // Asks the GUI thread for a repaint; safe from any thread.
    void RequestRepaint(PaintRequest request);
    PaintRequest PendingRequest() const { return static_cast<PaintRequest>(paintRequest_.load()); }
    PaintState CurrentPaintState() const { return static_cast<PaintState>(paintState_.load()); }
    bool OnGuiThread() const;
    std::timed_mutex& GraphLock() { return lock_; }
    // Lays the chart out now if the layout is pending (normally done by the next paint).
    void EnsureLayout();
    // The semi-transparent position marker of the vertical axis at y (the strip under the last
    // one is restored first).
    void DrawPositionMarker(QPainter& painter, int y);
    // Opens the range and label dialog of the vertical axis (command 2024).
    void EditVerticalAxis();
    // What the dialog's OK applies: range and label of the vertical axis.
    void ApplyVerticalAxisEdit(double min, double max, const std::string& label);
    // The read-out texts the cursor shows at y: time box text and one text per track (empty
    // when no record has exactly that time).
    struct CursorReadout {
        bool inside = false;
        QString time;
        std::vector<QString> tracks;
    };
    CursorReadout ReadoutAt(int x, int y) const;

signals:
    // A command for the application's main window: 1029, 32794, 32819, 32585.
    void commandForwarded(int id);
    // Curve settings of series `index` asked for (message 2045 to the parent).
    void curveSettingsRequested(int index);
    // A scheduled message from a data set's gate, delivered on the GUI thread.
    void scheduledMessage(unsigned message, quintptr wParam, qintptr lParam);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CBunchPlotter;
    void CreateFonts();
    void CreateMenu();
    void CreateButtons();
    void PlaceButtons();
    void RunLayout();
    void PaintFull();
    void PaintDirtyTracks();
    void DrawEverything(QPainter& painter);
    void DrawVerticalLabels(QPainter& painter);
    void DrawCursor(QPainter& painter) const;
    // Draws the new records on the GUI thread once the paint that was waiting has run.
    void DrawAfterPaint();
    // The incremental draw, the graph lock taken (it is released here).
    void DrawNewLocked();
    void ShowContextMenu(const QPoint& pos);
    void OnButton(int id);
    void HandleScheduled(const ScheduleItem& item);
    bool HitTest(int x, int y);
    void AssignToTrack(CSeries* series, int fallbackTrack = -1);
    void RebuildPens();
    bool LockFor(int ms);
    void SetFollowIcon();
    void PlaceLiveMarker();
    // The recorded job along the vertical axis, read as a reader of bunch A.
    JobExtent JobExtentNow() const;
    // Shows range r on the vertical axis (not its home range) and repaints.
    void ShowVerticalRange(double min, double max, bool following);

    bool printMode_;
    ChartColors colors_;  // changed on the GUI thread under the graph lock
    std::unique_ptr<platform::Event> ownStop_;
    platform::Event* stop_;
    std::timed_mutex lock_;
    std::atomic<int> paintState_{1};
    std::atomic<int> paintRequest_{0};
    std::atomic<bool> updatePosted_{false};
    // When the last paint ran (GUI thread): repaints are asked of Qt at most once a frame.
    QElapsedTimer lastPaint_;
    // New records left for the GUI thread because a paint was waiting for the lock.
    std::atomic<bool> drawPending_{false};
    std::atomic<bool> drawPosted_{false};
    bool drawingEnabled_ = true;
    std::atomic<bool> layoutDirty_{true};
    QImage cached_;
    QFont titleFont_;
    QFont commentFont_;
    QFont labelFont_;
    Rect client_;
    ChartLayout layout_;
    std::vector<std::unique_ptr<CTrack>> tracks_;
    std::unique_ptr<CAxis> vertical_;
    std::vector<std::unique_ptr<CSeries>> series_;
    std::vector<std::unique_ptr<CSeries>> overlays_;
    std::vector<std::unique_ptr<CSeries>> nonConnected_;
    int wellboreTrack_ = -1;
    std::unique_ptr<CSeriesBunch> bunchA_;
    std::unique_ptr<CSeriesBunch> bunchB_;
    std::unique_ptr<CBunchPlotter> plotterA_;
    std::unique_ptr<CBunchPlotter> plotterB_;
    bool timeMode_ = false;
    bool firstSeriesVisible_ = true;  // the first series' visibility before depth mode hid it
    bool plotAveraged_ = false;
    bool readAveraged_ = false;
    bool overlayShown_ = false;
    bool showUnitsInNames_ = false;
    CCommentList comments_;  // has its own lock: added on the acquisition thread
    QMenu* menu_ = nullptr;
    std::array<QToolButton*, 5> buttons_{};
    QLabel* liveMarker_ = nullptr;  // says the view is not following the newest record
    // A left-button drag on the plot: where it was pressed and last seen; it pans only once it
    // moved farther than the platform's drag distance, so a click never moves the view.
    bool dragArmed_ = false;
    bool dragging_ = false;
    QPoint dragPress_;
    int dragLastY_ = 0;
    // The value axes zoomed with Ctrl+wheel, with the automatic widening each had before.
    std::map<int, bool> zoomedTracks_;
    std::vector<CLegendListener*> listeners_;
    QPoint lastClick_;
    int clickedTrack_ = -1;
    double clickedTime_ = 0;
    bool cursorMode_ = false;
    int mouseX_ = 0;
    int mouseY_ = 0;
    int markerSavedY_ = -1;
    QImage markerBackground_;
    QImage markerSprite_;
    friend class CTrack;
};

}  // namespace Graph
