/*
 * Builds a tabbed options dialog from copies of the settings and reads each page back through its
 * Values(). The constructor creates the advanced-graph and running-average pages, and the caller
 * inserts the axis and overlay pages afterwards. OK runs each page's commit in a fixed order
 * (axis, overlay, average count) and stops at the first refusal, so the dialog stays open. The
 * average page keeps its own copy of the settings, and that copy holds the last accepted point
 * count.
 */
#include "view/gui/ChartSheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "view/gui/AxisPage.h"
#include "view/gui/OverlayPage.h"

namespace {

// Turns minutes since midnight into an "HH:mm" edit, wrapping the hour modulo 24. For example,
// 1500 minutes gives hour 1500/60 % 24 = 1 and minute 1500 % 60 = 0, which shows as 01:00.
QTimeEdit* MinutesEdit(int minutes) {
    auto* e = new QTimeEdit(QTime(minutes / 60 % 24, minutes % 60));
    // Hours and minutes whatever the locale's time format.
    e->setDisplayFormat(QStringLiteral("HH:mm"));
    return e;
}

// Reverses MinutesEdit, so 13:45 gives 13*60+45 = 825. The result stays within 0..1439, so a value
// of 1440 or more that went in comes back reduced modulo a day.
int MinutesOf(const QTimeEdit* e) {
    return e->time().hour() * 60 + e->time().minute();
}

}  // namespace

CAdvGraphPage::CAdvGraphPage(const view::AdvGraphPageValues& v, QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    subTitle_ = new QLineEdit(QString::fromStdString(v.subTitle));
    // Caps the typed length at the settings' sub-title capacity, so the edited text cannot grow
    // past what the settings hold.
    subTitle_->setMaxLength(static_cast<int>(advgraph::AdvGraphSettings::kSubTitleCapacity));
    form->addRow(QStringLiteral("Sub Title"), subTitle_);
    auto* group = new QGroupBox(QStringLiteral("X-Axis"));
    auto* x = new QFormLayout(group);
    start_ = MinutesEdit(v.startMinutes);
    end_ = MinutesEdit(v.endMinutes);
    zoom_ = new QSpinBox;
    // The zoom spans 0 to one day in minutes, the same day that the start and end edits cover.
    zoom_->setRange(0, 24 * 60);
    zoom_->setValue(v.zoomMinutes);
    zoom_->setSuffix(QStringLiteral(" min"));
    autoScale_ = new QCheckBox;
    autoScale_->setChecked(v.autoScale);
    x->addRow(QStringLiteral("Start:"), start_);
    x->addRow(QStringLiteral("End:"), end_);
    x->addRow(QStringLiteral("Zoom:"), zoom_);
    x->addRow(QStringLiteral("Auto Scale:"), autoScale_);
    form->addRow(group);
    // The four titles map to trackTitles[0..3], and their labels are numbered from 1.
    for (int i = 0; i < 4; ++i) {
        titles_[i] = new QLineEdit(QString::fromStdString(v.trackTitles[i]));
        form->addRow(QStringLiteral("Track %1 Title:").arg(i + 1), titles_[i]);
    }
}

// Reads every field from the widgets at the time of the call, not from the values given to the
// constructor.
view::AdvGraphPageValues CAdvGraphPage::Values() const {
    view::AdvGraphPageValues v;
    v.subTitle = subTitle_->text().toStdString();
    v.startMinutes = MinutesOf(start_);
    v.endMinutes = MinutesOf(end_);
    v.zoomMinutes = zoom_->value();
    v.autoScale = autoScale_->isChecked();
    for (int i = 0; i < 4; ++i) v.trackTitles[i] = titles_[i]->text().toStdString();
    return v;
}

CAveragePage::CAveragePage(const AverageSettings& average, platform::IUiHost& ui, QWidget* parent)
    : QWidget(parent), ui_(ui), average_(average) {
    auto* form = new QFormLayout(this);
    enable_ = new QCheckBox;
    enable_->setChecked(average.enabled);
    display_ = new QCheckBox;
    // Shows "display averaged" checked only when averaging is also enabled, so a saved display
    // flag without enable starts unchecked.
    display_->setChecked(average.enabled && average.displayAveraged);
    points_ = new QLineEdit(QString::number(average.points));
    form->addRow(QStringLiteral("Enable data point running average:"), enable_);
    form->addRow(QStringLiteral("Display averaged values:"), display_);
    form->addRow(QStringLiteral("Number of points to average:"), points_);
    // Averaged values cannot be shown without the average.
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) display_->setChecked(false);
    });
    // editingFinished fires on Enter or on loss of focus, so a refused count is reported as soon
    // as the user leaves the field.
    connect(points_, &QLineEdit::editingFinished, this, [this] { CommitPoints(); });
}

bool CAveragePage::CommitPoints() {
    QString text = points_->text();
    // An empty field is parsed as zero rather than as empty text.
    if (text.isEmpty()) text = QStringLiteral("0");
    const auto v = view::ParseAveragePoints(text.toStdString());
    if (!v) {
        ui_.Show(view::kAveragePointsRefusal, platform::MsgIcon::Error);
        // Puts back the last committed count, so the field never keeps text that was refused.
        points_->setText(QString::number(average_.points));
        return false;
    }
    average_.points = *v;
    return true;
}

AverageSettings CAveragePage::Values() const {
    // Starts from the copy, so points comes from the last successful commit and any other fields
    // pass through unchanged.
    AverageSettings a = average_;
    a.enabled = enable_->isChecked();
    a.displayAveraged = display_->isChecked();
    return a;
}

CChartSheet::CChartSheet(const view::AdvGraphPageValues& advanced, const AverageSettings& average,
                         platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Chart Options"));
    auto* outer = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    advanced_ = new CAdvGraphPage(advanced);
    average_ = new CAveragePage(average, ui);
    tabs_->addTab(advanced_, QStringLiteral("Advanced Graph"));
    tabs_->addTab(average_, QStringLiteral("Running Average"));
    outer->addWidget(tabs_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(box);
}

// Inserting at index 0 and selecting it makes the dialog open on the axis page.
void CChartSheet::AddAxisPage(CAxisPage* page) {
    axis_ = page;
    tabs_->insertTab(0, page, QStringLiteral("Axis"));
    tabs_->setCurrentIndex(0);
}

void CChartSheet::AddOverlayPage(COverlayPage* page) {
    overlay_ = page;
    tabs_->addTab(page, QStringLiteral("Overlay File"));
}

void CChartSheet::accept() {
    // What is still being typed is committed first; a refused text or a range that cannot be
    // drawn keeps the sheet open.
    if (axis_ && !axis_->CheckOnOk()) return;
    if (overlay_ && !overlay_->CommitPending()) return;
    // Runs the commit again at OK so that text typed but not yet committed is parsed before the
    // dialog closes.
    if (!average_->CommitPoints()) return;
    QDialog::accept();
}
