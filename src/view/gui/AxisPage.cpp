/*
 * Builds the Axis page and the widgets it uses, keeping two copies of the values: opened_ as given
 * and edited_, which each control's handler or commit callback writes into. Numeric fields are
 * CEditEnter controls whose onCommit lambdas parse the text. On refusal a lambda shows a message,
 * puts the value in effect back into the field and returns false. Track fields always show the
 * track at currentTrack_, and OnTab commits them before switching. CheckOnOk commits every pending
 * field and then checks the whole sheet. Values adds the known-variable names and the units flag
 * to edited_.
 */
#include "view/gui/AxisPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "chart/gui/ColorBox.h"
#include "view/gui/EditEnter.h"

namespace {

// Numbers are shown in the user's locale without group separators, so that what is shown reads
// back; a typed group separator is refused, so a point is read as a decimal point.
QLocale NumberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

// The locale's decimal separator, given to view::CheckDecimalText along with the text.
std::string LocaleDecimal() {
    return QLocale().decimalPoint().toStdString();
}

// The user's locale first; a decimal point is understood too.
bool ParseLocaleNumber(const QString& text, double* out) {
    // *out is written only on success. Under a decimal-comma locale, "1,5" reads as 1.5 here.
    // "1.5" fails (a group separator is refused), then reads as 1.5 in the C locale. A non-finite
    // result is refused.
    bool ok = false;
    double v = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok) v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) *out = v;
    return ok && std::isfinite(v);
}

// Shown when a pen width is refused.
constexpr const char* kIntegerMessage = "Please enter a valid integer value";

}  // namespace

CTrackTabs::CTrackTabs(int count, QWidget* parent) : QTabBar(parent) {
    // Tabs are labelled from 1, and the tab index is the track index.
    for (int i = 0; i < count; ++i) addTab(QStringLiteral("Track %1").arg(i + 1));
}

CVarCombo::CVarCombo(const std::vector<std::string>& names, QWidget* parent) : QComboBox(parent) {
    for (const std::string& n : names) addItem(QString::fromStdString(n));
}

// findText gives -1 for a name the header lacks, which leaves no item current, so Value returns
// the remembered name instead.
void CVarCombo::Select(const std::string& name) {
    given_ = name;
    setCurrentIndex(findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

std::string CVarCombo::Value() const {
    return currentIndex() < 0 ? given_ : currentText().toStdString();
}

// Item data is the 0-based track. A selected track outside 0..tracks-1 gives findData -1 and no
// current item. For example, 4 tracks with selected 2 shows "3".
CTrackCombo::CTrackCombo(int tracks, int selected, QWidget* parent) : QComboBox(parent) {
    for (int i = 0; i < tracks; ++i) addItem(QString::number(i + 1), i);
    setCurrentIndex(findData(selected));
}

CAxisPage::CAxisPage(const AxisPageValues& values, const std::vector<std::string>& headerNames,
                     platform::IUiHost& ui, QWidget* parent)
    : QWidget(parent), ui_(ui), opened_(values), edited_(values) {
    if (opened_.tracks.empty()) {
        // A chart without tracks still offers the four the configuration can hold.
        opened_.tracks.resize(kMaxTracks);
        edited_.tracks = opened_.tracks;
    }
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(BuildVertical());
    top->addWidget(BuildTracks());
    outer->addLayout(top);
    outer->addWidget(BuildRows(), 1);
    outer->addWidget(BuildKnown(headerNames));
    units_ = new QCheckBox(QStringLiteral("Display Units:"));
    units_->setLayoutDirection(Qt::RightToLeft);
    units_->setChecked(values.unitsShown);
    outer->addWidget(units_, 0, Qt::AlignLeft);
    // The texts are filled only now, since ShowVertical and ShowTrack touch widgets from several
    // builders.
    ShowVertical();
    ShowTrack();
}

QWidget* CAxisPage::BuildVertical() {
    auto* box = new QGroupBox;
    auto* grid = new QGridLayout(box);
    time_ = new QRadioButton(QStringLiteral("Plot vs Time:"));
    depth_ = new QRadioButton(QStringLiteral("Plot vs Depth:"));
    (edited_.timeMode ? time_ : depth_)->setChecked(true);
    vAuto_ = new QCheckBox(QStringLiteral("Auto Range"));
    vAuto_->setChecked(edited_.autoRange);
    scaleLabel_ = new QLabel;
    vScale_ = new CEditEnter;
    vMin_ = new CEditEnter;
    vMax_ = new CEditEnter;
    error_ = new QLabel;
    error_->setStyleSheet(QStringLiteral("color: red"));
    grid->addWidget(time_, 0, 0);
    grid->addWidget(depth_, 0, 1);
    grid->addWidget(vAuto_, 1, 0, 1, 2);
    grid->addWidget(scaleLabel_, 2, 0);
    grid->addWidget(vScale_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Min:")), 3, 0);
    grid->addWidget(vMin_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Max:")), 4, 0);
    grid->addWidget(vMax_, 4, 1);
    grid->addWidget(error_, 5, 0, 1, 2);
    vMin_->onCommit = [this](const QString& t) { return CommitRange(true, t); };
    vMax_->onCommit = [this](const QString& t) { return CommitRange(false, t); };
    vScale_->onCommit = [this](const QString& t) { return CommitVerticalScale(t); };
    // Only time_ is connected: the two buttons share the box and exclude each other, so choosing
    // depth toggles time_ off. The scale error is cleared because the fields now show the other
    // mode's pair.
    connect(time_, &QRadioButton::toggled, this, [this](bool on) {
        edited_.timeMode = on;
        error_->clear();
        ShowVertical();
    });
    connect(vAuto_, &QCheckBox::toggled, this, [this](bool on) {
        edited_.autoRange = on;
        EnableVertical();
    });
    return box;
}

QWidget* CAxisPage::BuildTracks() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    tabs_ = new CTrackTabs(static_cast<int>(edited_.tracks.size()));
    v->addWidget(tabs_);
    auto* grid = new QGridLayout;
    tAuto_ = new QCheckBox(QStringLiteral("Auto Range"));
    tScale_ = new CEditEnter;
    tMin_ = new CEditEnter;
    tMax_ = new CEditEnter;
    wellbore_ = new QCheckBox(QStringLiteral("Display Wellbore"));
    grid->addWidget(tAuto_, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Scale:")), 1, 0);
    grid->addWidget(tScale_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Min:")), 2, 0);
    grid->addWidget(tMin_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Max:")), 3, 0);
    grid->addWidget(tMax_, 3, 1);
    grid->addWidget(wellbore_, 4, 0, 1, 2);
    v->addLayout(grid);
    tMin_->onCommit = [this](const QString& t) { return CommitTrackValue(0, t); };
    tMax_->onCommit = [this](const QString& t) { return CommitTrackValue(1, t); };
    tScale_->onCommit = [this](const QString& t) { return CommitTrackValue(2, t); };
    // OnTab may refuse the switch and put the old tab back.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { OnTab(index); });
    connect(tAuto_, &QCheckBox::toggled, this, [this](bool on) {
        // currentTrack_ indexes tracks, which the constructor keeps non-empty.
        edited_.tracks[static_cast<std::size_t>(currentTrack_)].autoRange = on;
        EnableTrack();
    });
    // Uses clicked, not toggled, so ShowTrack's setChecked never moves the wellbore plot. Checking
    // it on track 3 clears isWellboreTrack on every other track, but leaves their showWellbore as
    // it was.
    connect(wellbore_, &QCheckBox::clicked, this, [this](bool on) {
        // The track checked last is the one that shows the plot.
        for (std::size_t i = 0; i < edited_.tracks.size(); ++i)
            edited_.tracks[i].isWellboreTrack = static_cast<int>(i) == currentTrack_;
        edited_.tracks[static_cast<std::size_t>(currentTrack_)].showWellbore = on;
    });
    return box;
}

namespace {

// Column widths shared by the heading and the rows, so that they line up.
constexpr int kColorColumn = 40, kNameColumn = 150, kPlotColumn = 40, kOffsetColumn = 80, kTrackColumn = 50,
              kWidthColumn = 50;

QHBoxLayout* RowLayout(QWidget* row) {
    auto* h = new QHBoxLayout(row);
    // Zero margins, so a row's cells sit at the same x as the heading's cells.
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    return h;
}

void AddCell(QHBoxLayout* h, QWidget* w, int width) {
    w->setFixedWidth(width);
    h->addWidget(w);
}

}  // namespace

CVariableRows::CVariableRows(QWidget* parent) : QWidget(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
    bar_->setSingleStep(1);
    bar_->setPageStep(kPageRows);
    // The range stays 0 and the bar hidden until Place finds rows that do not fit.
    bar_->setRange(0, 0);
    bar_->hide();
    connect(bar_, &QScrollBar::valueChanged, this, [this] { Place(); });
}

void CVariableRows::AddRow(QWidget* row) {
    // Reparenting puts the row under this panel's manual placement, not under a layout.
    row->setParent(this);
    rows_.push_back(row);
    Place();
}

int CVariableRows::FirstShown() const {
    return bar_->value();
}

int CVariableRows::RowHeight() const {
    int h = 0;
    for (const QWidget* r : rows_) h = std::max(h, r->sizeHint().height());
    // At least 1, so an empty panel or zero-height hints still give a positive row height.
    return std::max(h, 1);
}

QSize CVariableRows::sizeHint() const {
    // Room for a few rows; the page's size decides how many are shown.
    const int shown = std::min<int>(static_cast<int>(rows_.size()), 8);
    return {QWidget::sizeHint().width(), std::max(1, shown) * (RowHeight() + kSpacing)};
}

void CVariableRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Place();
}

void CVariableRows::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the rows only when some are hidden; otherwise the event goes to the
    // default handling.
    if (bar_->maximum() > 0)
        QApplication::sendEvent(bar_, event);
    else
        QWidget::wheelEvent(event);
}

void CVariableRows::Place() {
    const int n = static_cast<int>(rows_.size());
    const int rowHeight = RowHeight();
    // Slot k spans k * (h + 2) .. k * (h + 2) + h; it is used while its bottom stays inside.
    slots_ = height() >= rowHeight ? std::min(n, (height() - rowHeight) / (rowHeight + kSpacing) + 1) : 0;
    const int hidden = n - slots_;
    // setRange may clamp the value and emit valueChanged, which would re-enter Place. Blocking it
    // lets the clamped value be read once below.
    const QSignalBlocker block(bar_);  // the rows are placed below, once
    bar_->setRange(0, hidden);
    bar_->setVisible(hidden > 0);
    // Room for the bar is taken from the rows only while the bar is shown.
    const int barWidth = hidden > 0 ? bar_->sizeHint().width() : 0;
    bar_->setGeometry(width() - barWidth, 0, barWidth, height());
    const int first = bar_->value();
    for (int i = 0; i < n; ++i) {
        QWidget* row = rows_[static_cast<std::size_t>(i)];
        const int slot = i - first;
        if (slot < 0 || slot >= slots_) {
            row->hide();
            continue;
        }
        row->setGeometry(0, slot * (rowHeight + kSpacing), width() - barWidth, rowHeight);
        row->show();
    }
}

QWidget* CAxisPage::BuildRows() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(CVariableRows::kSpacing);
    auto* heading = new QWidget;
    QHBoxLayout* hh = RowLayout(heading);
    plotAll_ = new QCheckBox(QStringLiteral("Plot"));
    AddCell(hh, new QLabel(QStringLiteral("Color")), kColorColumn);
    AddCell(hh, new QLabel(QStringLiteral("Variable")), kNameColumn);
    // The plot column is 20 wider in both the heading and the rows, so the "Plot" check box fits.
    AddCell(hh, plotAll_, kPlotColumn + 20);
    AddCell(hh, new QLabel(QStringLiteral("Offset")), kOffsetColumn);
    AddCell(hh, new QLabel(QStringLiteral("Track")), kTrackColumn);
    AddCell(hh, new QLabel(QStringLiteral("Width")), kWidthColumn);
    hh->addStretch(1);
    v->addWidget(heading);
    rowPanel_ = new CVariableRows;
    rowPanel_->setMinimumHeight(60);
    v->addWidget(rowPanel_, 1);
    const int tracks = static_cast<int>(edited_.tracks.size());
    // Starts true only when there are rows, so an empty list leaves "Plot" unchecked. Otherwise it
    // is checked only if every row is visible.
    bool all = !edited_.rows.empty();
    for (std::size_t i = 0; i < edited_.rows.size(); ++i) {
        const AxisVariableValues& v = edited_.rows[i];
        Row r;
        // Each handler below captures the index i. rows_[i] and edited_.rows[i] stay paired,
        // because rows_ is appended once per edited_.rows entry.
        r.color = new Graph::CColorBox(v.color);
        r.name = new QLabel(QString::fromStdString(v.legend));
        r.plot = new QCheckBox;
        r.plot->setChecked(v.visible);
        r.plot->setAccessibleName(QString::fromStdString(v.legend));
        r.offset = new CEditEnter(Number(v.offset));
        r.track = new CTrackCombo(tracks, v.track);
        r.width = new CEditEnter(QString::number(v.width));
        all = all && v.visible;
        auto* row = new QWidget;
        QHBoxLayout* h = RowLayout(row);
        AddCell(h, r.color, kColorColumn);
        AddCell(h, r.name, kNameColumn);
        AddCell(h, r.plot, kPlotColumn + 20);
        AddCell(h, r.offset, kOffsetColumn);
        AddCell(h, r.track, kTrackColumn);
        AddCell(h, r.width, kWidthColumn);
        h->addStretch(1);
        rowPanel_->AddRow(row);
        connect(r.color, &Graph::CColorBox::colorChosen, this,
                [this, i](const QColor& c) { edited_.rows[i].color = c; });
        connect(r.plot, &QCheckBox::toggled, this, [this, i](bool on) { edited_.rows[i].visible = on; });
        connect(r.track, &QComboBox::currentIndexChanged, this, [this, i](int) {
            const QVariant d = rows_[i].track->currentData();
            // currentData is invalid when no item is current, and then the stored track is kept.
            if (d.isValid()) edited_.rows[i].track = d.toInt();
        });
        r.offset->onCommit = [this, i](const QString& t) {
            double v = 0;
            // On refusal the field shows the last accepted offset again.
            if (!ParseLocaleNumber(t, &v)) {
                Refuse(view::kBadNumberMessage);
                rows_[i].offset->Show(Number(edited_.rows[i].offset));
                return false;
            }
            edited_.rows[i].offset = v;
            return true;
        };
        r.width->onCommit = [this, i](const QString& t) {
            bool ok = false;
            const int w = t.trimmed().toInt(&ok);
            // Whole numbers from 1 up: "0", "-2" and "1.5" are refused.
            if (!ok || w < 1) {
                Refuse(kIntegerMessage);
                rows_[i].width->Show(QString::number(edited_.rows[i].width));
                return false;
            }
            edited_.rows[i].width = w;
            return true;
        };
        rows_.push_back(r);
    }
    plotAll_->setChecked(all);
    // Uses clicked, so the setChecked above changes no row. Each row's toggled handler then writes
    // its own visible flag.
    connect(plotAll_, &QCheckBox::clicked, this, [this](bool on) {
        for (Row& r : rows_) r.plot->setChecked(on);
    });
    return box;
}

QWidget* CAxisPage::BuildKnown(const std::vector<std::string>& headerNames) {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    const char* labels[5] = {"Pressure", "Depth", "Working Rate", "Working Volume", "Casing Pressure"};
    const std::string* names[5] = {&edited_.known.pressure, &edited_.known.depth, &edited_.known.totalRate,
                                   &edited_.known.totalVolume, &edited_.known.casingPressure};
    // Two grid rows of three label/combo pairs. For example, i = 4 (casing pressure) goes to row
    // 1, columns 2 and 3.
    for (int i = 0; i < 5; ++i) {
        known_[i] = new CVarCombo(headerNames);
        known_[i]->Select(*names[i]);
        grid->addWidget(new QLabel(QString::fromLatin1(labels[i])), i / 3, (i % 3) * 2);
        grid->addWidget(known_[i], i / 3, (i % 3) * 2 + 1);
    }
    return box;
}

QString CAxisPage::Number(double v) const {
    // Up to 15 significant digits, in the user's locale with no group separator. 2.5 shows as
    // "2,5" under a decimal-comma locale, and 1e20 as "1e+20".
    return NumberLocale().toString(v, 'g', 15);
}

QString CAxisPage::RangeText(double v) const {
    return QString::fromStdString(edited_.timeMode ? view::MinutesText(v) : view::DepthText(v));
}

// A reference into the pair of the mode shown, so time and depth keep separate ranges across mode
// switches.
double& CAxisPage::RangeValue(bool isMin) {
    view::VerticalPairs& p = edited_.pairs;
    if (edited_.timeMode) return isMin ? p.timeStart : p.timeEnd;
    return isMin ? p.depthStart : p.depthEnd;
}

void CAxisPage::ShowVertical() {
    scaleLabel_->setText(edited_.timeMode ? QStringLiteral("Scale (min):") : QStringLiteral("Scale :"));
    vMin_->Show(RangeText(edited_.Start()));
    vMax_->Show(RangeText(edited_.End()));
    vScale_->Show(
        QString::fromStdString(view::ScaleText(edited_.Start(), edited_.End(), edited_.verticalTicks)));
    EnableVertical();
}

void CAxisPage::EnableVertical() {
    // Under automatic range only the scale can be typed; otherwise only the minimum and maximum
    // can.
    vMin_->setEnabled(!edited_.autoRange);
    vMax_->setEnabled(!edited_.autoRange);
    vScale_->setEnabled(edited_.autoRange);
}

void CAxisPage::ShowTrack() {
    // Reads whichever track is current, so it must run again after currentTrack_ changes.
    const AxisTrackValues& t = edited_.tracks[static_cast<std::size_t>(currentTrack_)];
    tMin_->Show(Number(t.min));
    tMax_->Show(Number(t.max));
    tScale_->Show(Number(view::TrackScale(t.min, t.max, t.ticks)));
    // Stops the toggled handler from running while the field only shows the stored flag.
    const QSignalBlocker block(tAuto_);
    tAuto_->setChecked(t.autoRange);
    // Checked only on the track chosen for the wellbore plot.
    wellbore_->setChecked(t.isWellboreTrack && t.showWellbore);
    EnableTrack();
}

void CAxisPage::EnableTrack() {
    const bool automatic = edited_.tracks[static_cast<std::size_t>(currentTrack_)].autoRange;
    tMin_->setEnabled(!automatic);
    tMax_->setEnabled(!automatic);
    tScale_->setEnabled(automatic);
}

void CAxisPage::Refuse(const std::string& message) {
    ui_.Show(message, platform::MsgIcon::Warning, view::kChartOptionsCaption);
}

bool CAxisPage::CommitRange(bool isMin, const QString& text) {
    CEditEnter* edit = isMin ? vMin_ : vMax_;
    double& value = RangeValue(isMin);
    // Time text is checked as minutes. Depth text is checked as a decimal with the locale
    // separator. A message is shown whenever one is given, even for accepted text.
    view::TextCheck c = edited_.timeMode
                            ? view::CheckMinutesText(text.toStdString())
                            : view::CheckDecimalText(text.trimmed().toStdString(), LocaleDecimal());
    if (!c.message.empty()) Refuse(c.message);
    if (c.value) value = *c.value;
    // A refused text, and one taken without a value, show the value in effect again.
    if (!c.value) edit->Show(RangeText(value));
    // The scale follows the range it derives from.
    vScale_->Show(
        QString::fromStdString(view::ScaleText(edited_.Start(), edited_.End(), edited_.verticalTicks)));
    return c.accepted;
}

bool CAxisPage::CommitVerticalScale(const QString& text) {
    const view::TextCheck c = view::CheckScaleText(text.trimmed().toStdString());
    // A refused scale is reported in the red label, not a message box.
    if (!c.accepted) {
        error_->setText(QString::fromLatin1(view::kScaleMessage));
        vScale_->Show(
            QString::fromStdString(view::ScaleText(edited_.Start(), edited_.End(), edited_.verticalTicks)));
        return false;
    }
    error_->clear();
    // Only the end moves. It is derived from the start, the new scale and the tick count, so the
    // maximum field is refreshed.
    RangeValue(false) =
        view::EndFromScale(*c.value, edited_.Start(), edited_.verticalTicks, edited_.timeMode);
    vMax_->Show(RangeText(edited_.End()));
    return true;
}

bool CAxisPage::CommitTrackValue(int which, const QString& text) {
    AxisTrackValues& t = edited_.tracks[static_cast<std::size_t>(currentTrack_)];
    const view::TextCheck c = view::CheckDecimalText(text.trimmed().toStdString(), LocaleDecimal());
    if (!c.accepted) {
        Refuse(c.message);
        // Puts all three fields of the current track back to their stored values.
        ShowTrack();
        return false;
    }
    if (which == 0) t.min = *c.value;
    if (which == 1) t.max = *c.value;
    // A scale sets the maximum from the minimum and the tick count. A minimum or maximum changes
    // the scale that is shown.
    if (which == 2) {
        t.max = view::TrackMax(t.min, *c.value, t.ticks);
        tMax_->Show(Number(t.max));
    } else {
        tScale_->Show(Number(view::TrackScale(t.min, t.max, t.ticks)));
    }
    return true;
}

bool CAxisPage::CommitTrackPending() {
    // Commits only the fields that are enabled in the current range mode.
    if (edited_.tracks[static_cast<std::size_t>(currentTrack_)].autoRange) return tScale_->Commit();
    return tMin_->Commit() && tMax_->Commit();
}

void CAxisPage::OnTab(int index) {
    // Out-of-range or repeated indexes do nothing.
    if (index < 0 || index >= static_cast<int>(edited_.tracks.size()) || index == currentTrack_) return;
    if (!CommitTrackPending()) {
        // Putting the tab back without signals keeps OnTab from running again. currentTrack_ is
        // unchanged.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(currentTrack_);
        return;
    }
    currentTrack_ = index;
    ShowTrack();
}

AxisPageValues CAxisPage::Values() const {
    AxisPageValues v = edited_;
    // Each name comes from its combo: the current text, or the name the header lacks.
    for (int i = 0; i < 5; ++i) {
        std::string* names[5] = {&v.known.pressure, &v.known.depth, &v.known.totalRate, &v.known.totalVolume,
                                 &v.known.casingPressure};
        *names[i] = known_[i]->Value();
    }
    v.unitsShown = units_->isChecked();
    return v;
}

bool CAxisPage::CheckOnOk() {
    // Stops at the first refusal, in this order: the vertical fields, the current track, then each
    // row. Other tracks were committed when their tab was left.
    for (CEditEnter* e : {vMin_, vMax_, vScale_})
        if (!e->Commit()) return false;
    if (!CommitTrackPending()) return false;
    for (Row& r : rows_)
        if (!r.offset->Commit() || !r.width->Commit()) return false;
    std::vector<view::TrackRange> ranges;
    for (const AxisTrackValues& t : edited_.tracks) ranges.push_back({t.min, t.max});
    // Every track's range is checked with the vertical range, not just the track shown.
    if (const auto message =
            view::CheckSheetValues(edited_.Start(), edited_.End(), edited_.verticalTicks, ranges)) {
        ui_.Show(*message, platform::MsgIcon::Error, view::kChartOptionsCaption);
        return false;
    }
    return true;
}
