#pragma once
// Chart pages for the report and the graph export: an off-screen copy of the main chart (1,800 x
// 2,400 pixels), made and drawn on the GUI thread on behalf of a worker thread.
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace Graph {
class CGraph;
}

namespace reports {

class ChartPageRenderer {
public:
    // chart may be null: every page then fails.
    explicit ChartPageRenderer(Graph::CGraph* chart);
    // On the GUI thread, after the worker has ended.
    ~ChartPageRenderer();
    ChartPageRenderer(const ChartPageRenderer&) = delete;
    ChartPageRenderer& operator=(const ChartPageRenderer&) = delete;

    // The period from..to as PNG bytes; false with error text. Called on a worker thread while the
    // GUI thread runs an event loop (it blocks until the GUI thread has drawn the page).
    bool Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error);

private:
    Graph::CGraph* chart_;
    std::unique_ptr<Graph::CGraph> copy_;
    QObject context_;
};

}  // namespace reports
