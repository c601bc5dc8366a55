#include "view/gui/OverlayProcess.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

#include "chart/gui/Graph.h"
#include "chart/gui/OverlaySeries.h"
#include "link/LoggerProtocol.h"

COverlayProcess::COverlayProcess(Graph::CGraph& graph, const std::string& path, const OverlayFormat& format,
                                 CurveSettingsMap curves, QWidget* parent)
    : QDialog(parent), graph_(graph), format_(format) {
    setWindowTitle(QStringLiteral("Overlay"));
    setObjectName(QStringLiteral("OverlayProcess"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Processing overlay file:"), this));
    auto* file = new QLabel(QString::fromStdString(path), this);
    file->setObjectName(QString::number(kFileNameId));
    layout->addWidget(file);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QString::number(kProgressId));
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    status_ = new QLabel(QStringLiteral("Percent Complete"), this);
    status_->setObjectName(QString::number(kStatusId));
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(cancel_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &COverlayProcess::reject);

    platform::ErrorRecord error;
    if (loader_.Open(path, error))
        sink_ = std::make_unique<Graph::COverlayChartSink>(graph_, std::move(curves));
}

COverlayProcess::~COverlayProcess() {
    StopWorker();
}

void COverlayProcess::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    if (!loader_.IsOpen()) {
        error_ = kOverlayNotInitialized;
        status_->setText(QString::fromUtf8(kOverlayNotInitialized));
        progress_->hide();
        return;  // the user closes the dialog with Cancel
    }
    StartWorker();
}

void COverlayProcess::StartWorker() {
    // The bar counts bytes; a range beyond int is counted in KiB.
    const std::uint64_t size = loader_.FileSize();
    progress_->setRange(0, static_cast<int>(size > 0x7FFFFFFF ? size / 1024 : size));
    // The overlay starts at the middle of the shown time range, or now in depth mode.
    const Graph::CAxis* v = graph_.VerticalAxis();
    const std::int64_t t0 = graph_.TimeMode() && v ? static_cast<std::int64_t>((v->min + v->max) / 2)
                                                   : static_cast<std::int64_t>(std::time(nullptr));
    if (Graph::CSeriesBunch* b = graph_.BunchB()) b->SetStartTime(LocalBrokenDownTime(t0));
    QPointer<COverlayProcess> self(this);
    loader_.Start(
        *sink_, format_, OverlayLoaderDate(t0),
        [this, self](std::uint64_t consumed, std::uint64_t) {
            consumed_ = consumed;
            if (progressPosted_.exchange(true)) return;
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (!self) return;
                    self->progressPosted_ = false;
                    self->ShowProgress();
                },
                Qt::QueuedConnection);
        },
        [this, self](const COverlayLoader::Result& r) {
            // The dialog outlives the worker (StopWorker joins it), so the result may be stored here.
            result_ = r;
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) self->OnFinished();
                },
                Qt::QueuedConnection);
        });
}

void COverlayProcess::ShowProgress() {
    const std::uint64_t size = loader_.FileSize();
    const std::uint64_t consumed = consumed_.load();
    progress_->setValue(static_cast<int>(size > 0x7FFFFFFF ? consumed / 1024 : consumed));
    if (size == 0) return;
    const double percent = static_cast<double>(consumed) / static_cast<double>(size) * 100.0;
    // Small steps are not shown, but the end of the file always is.
    if (consumed < size && percent - shownPercent_ < 0.5) return;
    shownPercent_ = percent;
    char text[64];
    std::snprintf(text, sizeof text, "Percent complete: %.1f%%", percent);
    status_->setText(QString::fromLatin1(text));
}

void COverlayProcess::OnFinished() {
    ShowProgress();
    StopWorker();
    // A dialog closed by Cancel meanwhile stays cancelled.
    if (result_.cancelled || !isVisible()) return;
    accept();
}

void COverlayProcess::StopWorker() {
    loader_.Cancel();
    // Every step of the worker is short (a bounded read of a local file, one append through the
    // data set's gate, which the shutdown event also ends), so past the bound it is waited for
    // rather than abandoned while it may hold the gate.
    if (!loader_.Wait(kStopWaitMs)) loader_.Wait(platform::kInfinite);
}

void COverlayProcess::reject() {
    StopWorker();
    QDialog::reject();
}

CurveSettingsMap COverlayProcess::CreatedDefaults() const {
    return sink_ ? sink_->CreatedDefaults() : CurveSettingsMap{};
}
