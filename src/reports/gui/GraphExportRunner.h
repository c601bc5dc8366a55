#pragma once
// The main view's "Export Graph..." command: the file name, then the PDF written on a worker thread
// behind the report's progress dialog, then the result (and the file opened with the desktop's
// handler).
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

struct GraphExportOptions {
    bool openWhenDone = true;  // open the PDF with the desktop's handler (tests turn it off)
    // Called with the dialogs before they run (tests fill and press them); may be empty.
    std::function<void(QDialog&)> onDialog;
    // Draws the horizontal graph of a period as PNG bytes on the GUI thread (the Advanced Graph
    // window's plot); empty: the PDF has no landscape page.
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)>
        renderHorizontal;
};

// Returns the PDF's path when the export completed ("" otherwise).
std::string RunExportGraphCommand(CTidemarkDoc& doc, AppCore& app, Graph::CGraph* chart, QWidget* parent,
                                  const GraphExportOptions& options = {});

}  // namespace reports
