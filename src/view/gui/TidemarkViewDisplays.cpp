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

// Builds the read-out panel with callbacks that read the document, app and view when called, so
// the panel sees current values. The callbacks capture this, so they are valid only while the view
// lives. The panel then fills readouts_ without margins and takes the stored row count, alarm
// settings, dial visibility and unit display.
void CTidemarkView::CreateDisplays() {
    CDigitalDisplayPanel::Context context;
    context.loggerSource = [this] { return doc_.LoggerSource(); };
    context.loggerOverTcp = [this] { return doc_.LoggerOverTcp(); };
    context.loggerAddress = [this] { return app_.LoggerAddress(); };
    context.utilityPort = [this] { return app_.UtilityPort(); };
    context.openCurveSettings = [this](int column) { OpenCurveSettings(column); };
    // The connection state is reported to the panel as 1 when connected and 0 otherwise.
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

// stored is the chart's index for the record, and a negative value means there is none. OnRecord
// always gets the raw record as its second argument.
void CTidemarkView::ShowRecordOnDisplays(const Data& record, std::int64_t stored) {
    if (!displays_) return;
    // With the running average shown, the read-outs show the averaged record the chart stored.
    std::optional<Data> shown;
    // If the chart returns no record for that index, the raw record is shown instead.
    if (graph_ && stored >= 0) shown = graph_->RecordAt(static_cast<std::size_t>(stored));
    displays_->OnRecord(shown ? *shown : record, record);
}

void CTidemarkView::OpenCurveSettings(int column) {
    // Columns outside 0..kMaxVariables-1, and columns without a series, are ignored.
    if (column < 0 || column >= kMaxVariables) return;
    Graph::CSeries* s = series_[static_cast<std::size_t>(column)];
    if (!s) return;
    Graph::CSeriesEditDlg dlg(*s, this);
    if (dlg.exec() != QDialog::Accepted) return;
    ApplyCurveSettings(column, dlg.Result());
}

void CTidemarkView::ApplyCurveSettings(int column, const Graph::CSeriesEditDlg::Values& values) {
    if (column < 0 || column >= kMaxVariables || !graph_) return;
    Graph::CSeries* s = series_[static_cast<std::size_t>(column)];
    if (!s) return;
    // The header is copied before anything changes, to get the old name. A column beyond varCount
    // falls back to the series' own name.
    const JobHeader before = HeaderCopy();
    const std::string oldName =
        column < before.varCount ? before.names[static_cast<std::size_t>(column)].str() : s->name;
    // The dialog shows the legend's name, which carries the unit while units are shown in names.
    const auto trim = [](const std::string& text) {
        const auto first = text.find_first_not_of(" \t");
        return first == std::string::npos ? std::string()
                                          : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    };
    std::string newName = trim(values.name);
    const std::string unitSuffix = " " + s->unit;
    // While units are shown in names, the trailing " unit" is removed. For example, with unit
    // "psi", "Pressure psi" becomes "Pressure". The name must be longer than the suffix, so a bare
    // unit is kept as it is.
    if (graph_->ShowUnitsInNames() && !s->unit.empty() && newName.size() > unitSuffix.size() &&
        newName.compare(newName.size() - unitSuffix.size(), unitSuffix.size(), unitSuffix) == 0)
        newName = trim(newName.substr(0, newName.size() - unitSuffix.size()));
    // The name is cut with Utf8Prefix to the header's name capacity before it is compared with the
    // old name.
    newName = std::string(platform::Utf8Prefix(newName, JobHeader::kNameCapacity));
    Graph::CSeriesEditDlg::Values v = values;
    v.name = s->LegendName();  // the name is renamed below, with everything that keys on it
    Graph::CSeriesEditDlg::ApplyTo(*s, v);

    auto& curves = doc_.CurveSettings();
    // RenameVariable may refuse an empty name, a name with separators or a duplicate name. In that
    // case the header keeps the old name.
    if (newName != oldName) RenameVariable(column, oldName, newName);
    const JobHeader h = HeaderCopy();
    // The key is read from a fresh header copy, so it is the new name if the rename was accepted
    // and the old one if it was refused.
    const std::string key = column < h.varCount ? h.names[static_cast<std::size_t>(column)].str() : s->name;
    // Only an existing entry is updated here, never created. The colours are packed as 0xRRGGBB,
    // the same way as in the axis page code.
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
    }
    // Saves the configuration, the renamed entry with it.
    WriteCurveSettings(app_.Configuration(), curves, ui_);
    if (displays_) displays_->ApplyHeader(h, curves);  // the read-out and the dial take the changes
    graph_->RequestRepaint(Graph::PaintRequest::Full);
}

// The checks run in order: empty name, separators, then a name another shown series already has.
// Each refusal warns the user and changes nothing.
void CTidemarkView::RenameVariable(int column, const std::string& from, const std::string& to) {
    Graph::CSeries* s = series_[static_cast<std::size_t>(column)];
    if (to.empty()) {
        ui_.Show("A variable needs a name; " + from + " keeps its name.", platform::MsgIcon::Warning);
        return;
    }
    // Header and data lines separate names by blanks, commas and tabs: such a name would come back
    // from the data file as several columns.
    if (to.find_first_of(" ,\t") != std::string::npos) {
        ui_.Show("A variable name cannot contain blanks, commas or tabs; " + from + " keeps its name.",
                 platform::MsgIcon::Warning);
        return;
    }
    for (const Graph::CSeries* other : series_)
        if (other && other != s && other->name == to) {
            ui_.Show("A variable named " + to + " is already shown; " + from + " keeps its name.",
                     platform::MsgIcon::Warning);
            return;
        }
    {
        // The track name lists change under the graph lock. Every occurrence of the old name is
        // replaced, and each track is marked dirty.
        std::unique_lock lock(graph_->GraphLock());
        for (int t = 0; t < graph_->TrackCount(); ++t) {
            Graph::CTrack* track = graph_->Track(t);
            std::replace(track->variableNames.begin(), track->variableNames.end(), from, to);
            track->dirty = true;
        }
    }
    s->SetName(to);
    // Headers that arrive later keep the name the user gave this column.
    doc_.SetVariableName(column, to);
    JobHeader h;
    {
        // header_ is updated under headerMutex_ and copied out, so SetJobHeader runs outside the
        // lock. The dial's name follows if this column is the dial's.
        std::lock_guard lock(headerMutex_);
        if (column < header_.varCount) header_.names[static_cast<std::size_t>(column)] = to;
        if (header_.dialIndex == column) header_.dialName = to;
        h = header_;
    }
    app_.SetJobHeader(h);
    Config& config = app_.Configuration();
    RenameCurveVariable(config, doc_.CurveSettings(), from, to);
    // Alarm limits are kept by name as well.
    view::AlarmSettings alarms = view::ReadAlarmSettings(config);
    // The limit under the old name is moved to the new one, and any limit already under the new
    // name is dropped first. The configuration is saved, and the panel updated, only when the old
    // name had a limit.
    if (auto node = alarms.limits.extract(from)) {
        alarms.limits.erase(to);
        node.key() = to;
        alarms.limits.insert(std::move(node));
        view::WriteAlarmSettings(config, alarms);
        config.SaveConfig();
        if (displays_) displays_->SetAlarmSettings(alarms);
    }
}

// Refreshes the panel's source. If the source label is a CDownloadLabel, it gets the state and the
// command id. Its click handler is installed only once.
void CTidemarkView::RefreshDisplaysSource(int state) {
    if (displays_) displays_->RefreshSource();
    if (auto* label = qobject_cast<CDownloadLabel*>(sourceLabel_)) {
        label->SetState(state);
        label->SetCommandId(sourceCommand_);
        if (!label->onClick)
            label->onClick = [this](bool, int) {
                // Running, opening or waiting to reconnect: a click stops it.
                const acquisition::LinkState state = status_.state;
                if (state == acquisition::LinkState::kConnected ||
                    state == acquisition::LinkState::kConnecting ||
                    state == acquisition::LinkState::kReconnecting) {
                    // A stray click must not end a recording: the label asks first.
                    if (ui_.Ask(
                            "Are you sure you want to stop recording from " + sourceName_.toStdString() + "?",
                            platform::MsgButtons::YesNo,
                            platform::MsgIcon::Question) == platform::MsgAnswer::Yes)
                        OnStopRecording(0);
                    return;
                }
                // What opened the current source opens it again; the copy stays valid while the
                // new attempt replaces the remembered action.
                if (const std::function<void()> reopen = reopen_)
                    reopen();
                else
                    OnFromStravik(false);
            };
    }
}

bool CTidemarkView::DialShown() const {
    // Returns false when there is no panel.
    return displays_ && displays_->Dial()->DialShown();
}

void CTidemarkView::OnAnalogDial() {
    if (!displays_) return;
    // Toggles the dial from what it shows now, then stores the new state and saves the
    // configuration.
    const bool on = !DialShown();
    displays_->ShowDial(on);
    view::WriteShowDial(app_.Configuration(), on);
    app_.Configuration().SaveConfig();
}

void CTidemarkView::OnAlarmOptions() {
    const JobHeader h = HeaderCopy();
    std::vector<std::string> names;
    // The list holds only names up to varCount, capped at kMaxVariables.
    for (int c = 0; c < std::min(h.varCount, kMaxVariables); ++c)
        names.push_back(h.names[static_cast<std::size_t>(c)].str());
    Config& config = app_.Configuration();
    CAlarmDlg dlg(names, view::ReadAlarmSettings(config), ui_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const view::AlarmSettings settings = dlg.Result();
    view::WriteAlarmSettings(config, settings);
    // A failed save is reported, but the panel still gets the new settings.
    if (!config.SaveConfig()) ui_.Show("Alarm settings could not be saved", platform::MsgIcon::Error);
    if (displays_) displays_->SetAlarmSettings(settings);
}

void CTidemarkView::OnDigitalDisplayOptions() {
    if (!displays_) return;
    std::vector<CDisplaySettingsDlg::Entry> entries;
    // The dialog gets one entry for each non-null series.
    for (const Graph::CSeries* s : series_)
        if (s) entries.push_back({s->name, s->digitalVisible, s->canBeZeroedWithPressure, s->canBeZeroed});
    CDisplaySettingsDlg dlg(entries, displays_->TotalInRow(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    Config& config = app_.Configuration();
    // The row count is written and applied only when it changed.
    if (dlg.TotalInRow() != displays_->TotalInRow()) {
        view::WriteTotalInRow(config, dlg.TotalInRow());
        displays_->SetTotalInRow(dlg.TotalInRow());
    }
    auto& curves = doc_.CurveSettings();
    for (const CDisplaySettingsDlg::Entry& e : dlg.Result()) {
        // Every series with the entry's name takes the flags. The curve entry is updated only if
        // it already exists.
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
    // The panel takes the header again, together with the updated curve settings.
    displays_->ApplyHeader(HeaderCopy(), curves);
}
