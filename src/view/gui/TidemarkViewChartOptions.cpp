// The main view's "Chart Options..." command: the sheet over copies, then the settings applied.
#include <ctime>

#include "app/Config.h"
#include "view/gui/AxisPage.h"
#include "view/gui/ChartSheet.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/OverlayPage.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::OnChartOptions() {
    if (!graph_) return;
    advgraph::AdvGraphSettings shown = advancedSettings_;
    {
        std::lock_guard lock(advancedMutex_);
        if (advanced_) shown = advanced_->CurrentSettings();
    }
    const AverageSettings before = doc_.Average();
    CChartSheet sheet(view::PageFromAdvGraph(shown), before, ui_, this);
    sheet.AddAxisPage(new CAxisPage(AxisPageFromChart(), HeaderNames(), ui_));
    sheet.AddOverlayPage(new COverlayPage(app_.Overlay(), graph_->TrackCount(), ui_, app_.OverlayFile()));
    if (sheet.exec() != QDialog::Accepted) return;

    graph_->SetDrawingEnabled(false);
    // Vertical axis, tracks, variables and known variables.
    const AxisPageValues axis = sheet.AxisPage()->Values();
    ApplyAxisPage(sheet.AxisPage()->Opened(), axis);
    // Running average.
    AverageSettings after = sheet.AveragePage()->Values();
    after.unitsShown = axis.unitsShown;
    graph_->SetPlotAveraged(after.enabled);
    bool recomputed = false;
    const Graph::CSeriesBunch* bunch = graph_->BunchA();
    const view::AverageChange change =
        view::PlanAverageChange(before.points, after.points, bunch ? bunch->Count() : 0);
    const bool agreed =
        !change.ask || ui_.Ask(view::kAverageQuestion, platform::MsgButtons::YesNo,
                               platform::MsgIcon::Question, "Running Average") == platform::MsgAnswer::Yes;
    if (change.apply && agreed) {
        recomputed = graph_->SetAverageWindow(after.points);
    } else {
        after.points = before.points;  // the number in effect stays, and is what is stored
    }
    Config& config = app_.Configuration();
    view::WriteAverageSettings(config, after);
    config.SaveConfig();
    doc_.SetAverage(after);
    if (after.displayAveraged != before.displayAveraged || recomputed) {
        graph_->SetReadAveraged(after.displayAveraged);
        if (displays_) {
            displays_->SetAveraged(after.displayAveraged);
            if (bunch && bunch->Count() > 0) {
                const std::size_t last = bunch->Count() - 1;
                // The chart gives the record as the read-outs now show it (averaged or not).
                if (const auto shown = graph_->RecordAt(last)) displays_->OnRecord(*shown, *shown);
            }
        }
    }
    // The Advanced Graph window's settings.
    SetAdvancedGraphSettings(view::AdvGraphFromPage(sheet.AdvGraphPage()->Values(), std::time(nullptr)));
    // The overlay, then the curve settings the rows changed.
    ApplyOverlayPage(sheet.OverlayPage()->Values());
    WriteCurveSettings(config, doc_.CurveSettings(), ui_);

    graph_->SetDrawingEnabled(true);
    graph_->RequestRepaint(Graph::PaintRequest::Full);
    std::lock_guard lock(advancedMutex_);
    if (advanced_) advanced_->OnHeader(HeaderCopy());
}
