#pragma once
// What the report and the graph export share on the desktop: the chart pictures, drawn on the GUI
// thread on behalf of their worker thread, and the worker run behind the modal progress dialog.
#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ConfigSections.h"

class QDialog;
class QWidget;
namespace Graph {
class CGraph;
}

namespace reports {

class CReportProgress;

// Draws a period as PNG bytes on the GUI thread; false with error text.
using PictureDrawer =
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)>;

class ChartPageRenderer {
public:
    // chart may be null: every page then fails. tracks: the configured tracks, whose ranges the
    // pages take (widened over the whole job where a track ranges itself). horizontal draws the
    // horizontal picture (may be empty: there is none).
    ChartPageRenderer(Graph::CGraph* chart, const std::array<TrackSettings, kMaxTracks>& tracks,
                      PictureDrawer horizontal = {});
    // On the GUI thread, after the worker has ended.
    ~ChartPageRenderer();
    ChartPageRenderer(const ChartPageRenderer&) = delete;
    ChartPageRenderer& operator=(const ChartPageRenderer&) = delete;

    // A vertical page (1,800 x 2,400 pixels, an off-screen copy of the chart) and the horizontal
    // picture of from..to. Called on a worker thread while the GUI thread runs an event loop: each
    // blocks until the GUI thread has drawn the picture (on the GUI thread itself: drawn at once).
    bool Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error);
    bool RenderHorizontal(std::int64_t from, std::int64_t to, std::string& png, std::string& error);
    bool HasHorizontal() const { return static_cast<bool>(horizontal_); }

    // The seconds a vertical page covers: the chart's vertical range, else fallback.
    static double PageSpan(Graph::CGraph* chart, double fallback);

private:
    bool OnGuiThread(const std::function<bool()>& draw);

    Graph::CGraph* chart_;
    std::array<TrackSettings, kMaxTracks> tracks_;
    PictureDrawer horizontal_;
    std::unique_ptr<Graph::CGraph> copy_;
    QObject context_;
};

// Shows the progress dialog modally and runs work on a worker thread once it shows; work ends the
// dialog (CReportProgress::Finish, or Step with a result). Returns the dialog's result after the
// worker has ended. onDialog (may be empty) sees the dialog first (tests press its buttons).
int RunBehindProgress(std::atomic<bool>& keepGoing, QWidget* parent,
                      const std::function<void(QDialog&)>& onDialog,
                      const std::function<void(CReportProgress&)>& work);

}  // namespace reports
