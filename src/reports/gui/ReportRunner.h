#pragma once
// The main view's "Report Generate..." command: the report dialog, then the report on a worker
// thread behind the progress dialog, then the result (and the finished report opened with the
// desktop's handler).
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class AppCore;
class CTidemarkDoc;
namespace Graph {
class CGraph;
}

namespace reports {

struct ReportCommandOptions {
    bool openWhenDone = true;  // open the report with the desktop's handler (tests turn it off)
    // Called with the dialogs before they run (tests fill and press them); may be empty.
    std::function<void(QDialog&)> onDialog;
    // Draws the horizontal graph of a period as PNG bytes on the GUI thread (the Advanced Graph
    // window's plot); empty: the report goes without it.
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)>
        renderHorizontal;
};

// Returns the report's path ("" when none was made).
std::string RunReportCommand(CTidemarkDoc& doc, AppCore& app, Graph::CGraph* chart, QWidget* parent,
                             const ReportCommandOptions& options = {});

}  // namespace reports
