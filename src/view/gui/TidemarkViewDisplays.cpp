// The main view's read-outs: creating the panel, feeding it and the curve settings it opens.
#include <QVBoxLayout>

#include "app/CurveSettings.h"
#include "chart/gui/SeriesEditDlg.h"
#include "document/TidemarkDoc.h"
#include "view/AlarmRules.h"
#include "view/DigitalDisplays.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::CreateDisplays() {
    CDigitalDisplayPanel::Context context;
    context.loggerSource = [this] { return doc_.LoggerSource(); };
    context.loggerOverTcp = [this] { return doc_.LoggerOverTcp(); };
    context.loggerAddress = [this] { return app_.LoggerAddress(); };
    context.utilityPort = [this] { return app_.UtilityPort(); };
    context.openCurveSettings = [this](int column) { OpenCurveSettings(column); };
    displays_ = new CDigitalDisplayPanel(ui_, std::move(context), readouts_);
    auto* fill = new QVBoxLayout(readouts_);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(displays_);
    displays_->SetTotalInRow(view::ReadTotalInRow(app_.Configuration()));
    displays_->SetAlarmSettings(view::ReadAlarmSettings(app_.Configuration()));
}

void CTidemarkView::ShowRecordOnDisplays(const Data& record, std::int64_t stored) {
    if (!displays_) return;
    // With the running average shown, the read-outs show the averaged record the chart stored.
    std::optional<Data> shown;
    if (graph_ && stored >= 0) shown = graph_->RecordAt(static_cast<std::size_t>(stored));
    displays_->OnRecord(shown ? *shown : record, record);
}

void CTidemarkView::OpenCurveSettings(int column) {
    if (column < 0 || column >= kMaxVariables) return;
    Graph::CSeries* s = series_[static_cast<std::size_t>(column)];
    if (!s) return;
    Graph::CSeriesEditDlg dlg(*s, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const Graph::CSeriesEditDlg::Values v = dlg.Result();
    if (!Graph::CSeriesEditDlg::ApplyTo(*s, v)) return;
    auto& curves = doc_.CurveSettings();
    const JobHeader h = HeaderCopy();
    const std::string key = column < h.varCount ? h.names[static_cast<std::size_t>(column)].str() : s->name;
    if (auto it = curves.find(key); it != curves.end()) {
        CurveSettings& cs = it->second;
        cs.color = (static_cast<Rgb>(v.color.red()) << 16) | (static_cast<Rgb>(v.color.green()) << 8) |
                   static_cast<Rgb>(v.color.blue());
        cs.overlayColor = (static_cast<Rgb>(v.overlayColor.red()) << 16) |
                          (static_cast<Rgb>(v.overlayColor.green()) << 8) |
                          static_cast<Rgb>(v.overlayColor.blue());
        cs.thickness = v.thickness;
        cs.overlayThickness = v.overlayWidth;
        cs.precision = v.precision;
        WriteCurveSettings(app_.Configuration(), curves, ui_);
    }
    if (CDigitalDisplay* d = displays_ ? displays_->Display(column) : nullptr) {
        d->SetColor(v.color);
        d->SetPrecision(v.precision);
    }
}
