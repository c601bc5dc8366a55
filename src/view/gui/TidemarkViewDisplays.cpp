// The main view's read-outs: creating the panel, feeding it and the curve settings it opens.
#include <QVBoxLayout>
#include <algorithm>

#include "app/Config.h"

#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "chart/gui/SeriesEditDlg.h"
#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "view/AlarmRules.h"
#include "view/DigitalDisplays.h"
#include "view/gui/AlarmDialogs.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/DisplaySettingsDlg.h"
#include "view/gui/DownloadLabel.h"
#include "view/gui/SpeedoMeter.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::CreateDisplays() {
    CDigitalDisplayPanel::Context context;
    context.loggerSource = [this] { return doc_.LoggerSource(); };
    context.loggerOverTcp = [this] { return doc_.LoggerOverTcp(); };
    context.loggerAddress = [this] { return app_.LoggerAddress(); };
    context.utilityPort = [this] { return app_.UtilityPort(); };
    context.openCurveSettings = [this](int column) { OpenCurveSettings(column); };
    context.connectionState = [this] { return connected_ ? 1 : 0; };
    context.commands = &services_.commands;
    displays_ = new CDigitalDisplayPanel(ui_, std::move(context), readouts_);
    auto* fill = new QVBoxLayout(readouts_);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(displays_);
    displays_->SetTotalInRow(view::ReadTotalInRow(app_.Configuration()));
    displays_->SetAlarmSettings(view::ReadAlarmSettings(app_.Configuration()));
    displays_->ShowDial(ReadShowDial(app_.Configuration()));
    displays_->Dial()->SetShowUnits(doc_.Average().unitsShown);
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
    if (displays_) displays_->ApplyHeader(h, curves);  // the read-out and the dial take the changes
}

void CTidemarkView::RefreshDisplaysSource(int state) {
    if (displays_) displays_->RefreshSource();
    if (auto* label = qobject_cast<CDownloadLabel*>(sourceLabel_)) {
        label->SetState(state);
        if (state == CDownloadLabel::kConnected)
            label->SetCommandId(doc_.LoggerOverTcp() ? cmd::kFromStravik : cmd::kFromSerial);
        if (!label->onClick)
            label->onClick = [this](bool connected, int command) {
                if (connected)
                    OnStopRecording(0);
                else if (command == cmd::kFromSerial)
                    OnFromSerial();
                else
                    OnFromStravik(false);
            };
    }
}

bool CTidemarkView::DialShown() const {
    return displays_ && displays_->Dial()->DialShown();
}

void CTidemarkView::OnAnalogDial() {
    if (!displays_) return;
    const bool on = !DialShown();
    displays_->ShowDial(on);
    view::WriteShowDial(app_.Configuration(), on);
    app_.Configuration().SaveConfig();
}

void CTidemarkView::OnAlarmOptions() {
    const JobHeader h = HeaderCopy();
    std::vector<std::string> names;
    for (int c = 0; c < std::min(h.varCount, kMaxVariables); ++c)
        names.push_back(h.names[static_cast<std::size_t>(c)].str());
    Config& config = app_.Configuration();
    CAlarmDlg dlg(names, view::ReadAlarmSettings(config), ui_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const view::AlarmSettings settings = dlg.Result();
    view::WriteAlarmSettings(config, settings);
    if (!config.SaveConfig()) ui_.Show("Alarm settings could not be saved", platform::MsgIcon::Error);
    if (displays_) displays_->SetAlarmSettings(settings);
}

void CTidemarkView::OnDigitalDisplayOptions() {
    if (!displays_) return;
    std::vector<CDisplaySettingsDlg::Entry> entries;
    for (const Graph::CSeries* s : series_)
        if (s) entries.push_back({s->name, s->digitalVisible, s->canBeZeroedWithPressure, s->canBeZeroed});
    CDisplaySettingsDlg dlg(entries, displays_->TotalInRow(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    Config& config = app_.Configuration();
    if (dlg.TotalInRow() != displays_->TotalInRow()) {
        view::WriteTotalInRow(config, dlg.TotalInRow());
        displays_->SetTotalInRow(dlg.TotalInRow());
    }
    auto& curves = doc_.CurveSettings();
    for (const CDisplaySettingsDlg::Entry& e : dlg.Result()) {
        for (Graph::CSeries* s : series_) {
            if (!s || s->name != e.name) continue;
            s->digitalVisible = e.digitalVisible;
            s->canBeZeroedWithPressure = e.canBeZeroedWithPressure;
            s->canBeZeroed = e.canBeZeroed;
        }
        if (auto it = curves.find(e.name); it != curves.end()) {
            it->second.digitalVisible = e.digitalVisible;
            it->second.canBeZeroedWithPressure = e.canBeZeroedWithPressure;
            it->second.canBeZeroed = e.canBeZeroed;
        }
    }
    // Saves the configuration, the row count with it.
    WriteCurveSettings(config, curves, ui_);
    displays_->ApplyHeader(HeaderCopy(), curves);
}
