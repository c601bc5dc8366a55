#pragma once
// COverlayProcess: the small "Overlay" dialog behind which an overlay file is read into the chart
// (dialog 152): the file name, a progress bar, "Percent complete: x%" and Cancel. The file is read
// on the loader's worker thread (COverlayLoader), which appends to the overlay's data set; the
// dialog ends with OK when the file has been read, and is cancelled by its button.
//
// Threads: the worker reports progress through one queued call at a time (the newest count wins;
// a slow GUI thread never makes it wait) and its end through one queued call.
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/CurveSettings.h"
#include "document/OverlayLoader.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace Graph {
class CGraph;
class COverlayChartSink;
}  // namespace Graph

class COverlayProcess : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 152;
    static constexpr int kFileNameId = 1291;
    static constexpr int kProgressId = 1292;
    static constexpr int kStatusId = 1293;
    static constexpr int kFinishedMessage = 10024;
    static constexpr int kStopWaitMs = 2000;

    // Opens the file at once; the load starts when the dialog is shown.
    COverlayProcess(Graph::CGraph& graph, const std::string& path, const OverlayFormat& format,
                    CurveSettingsMap curves, QWidget* parent = nullptr);
    ~COverlayProcess() override;

    QLabel* StatusText() const { return status_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* CancelButton() const { return cancel_; }
    const COverlayLoader::Result& Result() const { return result_; }
    // Curve settings made for overlay variables that had none (to be stored by the caller).
    CurveSettingsMap CreatedDefaults() const;
    // What the status line said last (also "Overlay file has not been initialized").
    const std::string& ErrorText() const { return error_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void StartWorker();
    void ShowProgress();
    void OnFinished();
    void StopWorker();

    Graph::CGraph& graph_;
    OverlayFormat format_;
    COverlayLoader loader_;
    std::unique_ptr<Graph::COverlayChartSink> sink_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    bool started_ = false;
    double shownPercent_ = -1;
    std::atomic<std::uint64_t> consumed_{0};
    std::atomic<bool> progressPosted_{false};
    COverlayLoader::Result result_;
    std::string error_;
};
