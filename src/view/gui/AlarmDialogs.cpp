#include "view/gui/AlarmDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace {

// Limits are shown and read in the user's locale (a decimal comma where that is the custom),
// without group separators, so that what the dialog shows is what it reads back. A typed group
// separator is refused: under a German locale "2.500" then reads as the point form, 2.5, not 2500.
QLocale NumberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

QString LimitText(double v) {
    return NumberLocale().toString(v, 'f', 2);
}

// What a limit field lets be typed: an optional sign, digits and one decimal separator.
QRegularExpression LimitPattern() {
    return QRegularExpression(QStringLiteral("^[+-]?[0-9]*([.,][0-9]*)?$"));
}

// The user's locale first; a number written with a decimal point is understood too.
std::optional<double> ParseLimit(const QString& text) {
    bool ok = false;
    double v = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok) v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

CAlarmDlg::CAlarmDlg(const std::vector<std::string>& variables, const view::AlarmSettings& settings,
                     platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), ui_(ui), base_(settings) {
    setWindowTitle(QStringLiteral("Alarm Configuration"));
    auto* outer = new QVBoxLayout(this);
    auto* rowsWidget = new QWidget;
    auto* grid = new QGridLayout(rowsWidget);
    const char* headers[] = {
        "Variable Name", "Indicate Green\nWhen In\nRange", "Min", "Min Value", "Max", "Max Value",
        "Alarm Type"};
    for (int c = 0; c < 7; ++c) grid->addWidget(new QLabel(QString::fromLatin1(headers[c])), 0, c);
    int r = 1;
    for (const std::string& name : variables) {
        const auto it = settings.limits.find(name);
        const view::AlarmLimits l = it != settings.limits.end() ? it->second : view::AlarmLimits{};
        Row row{name,          new QCheckBox,
                new QCheckBox, new QLineEdit(LimitText(l.minValue)),
                new QCheckBox, new QLineEdit(LimitText(l.maxValue)),
                new QComboBox};
        row.green->setChecked(l.greenWhenInRange);
        row.minOn->setChecked(l.minEnabled);
        row.maxOn->setChecked(l.maxEnabled);
        // Digits with one decimal separator, the locale's or a point: a validator of the
        // locale alone swallowed a typed point under a German locale, so "2.5" became 25.
        for (QLineEdit* e : {row.min, row.max})
            e->setValidator(new QRegularExpressionValidator(LimitPattern(), e));
        row.type->addItem(QStringLiteral("Visual"), 0);
        row.type->addItem(QStringLiteral("Visual + Control"), 1);
        row.type->setCurrentIndex(l.type == view::AlarmType::VisualControl ? 1 : 0);
        grid->addWidget(new QLabel(QString::fromStdString(name)), r, 0);
        grid->addWidget(row.green, r, 1, Qt::AlignHCenter);
        grid->addWidget(row.minOn, r, 2, Qt::AlignHCenter);
        grid->addWidget(row.min, r, 3);
        grid->addWidget(row.maxOn, r, 4, Qt::AlignHCenter);
        grid->addWidget(row.max, r, 5);
        grid->addWidget(row.type, r, 6);
        rows_.push_back(row);
        ++r;
    }
    // The rows start under the headings; spare height stays below the last one.
    grid->setRowStretch(r, 1);
    // Rows that do not fit scroll.
    auto* scroll = new QScrollArea;
    scroll->setWidget(rowsWidget);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    auto* flags = new QHBoxLayout;
    flags->addWidget(new QLabel(QStringLiteral("Beep when alarm occurs:")));
    beepYes_ = new QRadioButton(QStringLiteral("Yes"));
    beepNo_ = new QRadioButton(QStringLiteral("No"));
    auto* group = new QButtonGroup(this);
    group->addButton(beepYes_);
    group->addButton(beepNo_);
    (settings.beepOnAlarm ? beepYes_ : beepNo_)->setChecked(true);
    flags->addWidget(beepYes_);
    flags->addWidget(beepNo_);
    flags->addSpacing(20);
    disable_ = new QCheckBox(QStringLiteral("Disable Alarms:"));
    disable_->setLayoutDirection(Qt::RightToLeft);
    disable_->setChecked(settings.disableAlarms);
    flags->addWidget(disable_);
    flags->addStretch(1);
    outer->addLayout(flags);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (TryAccept()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(box);
    resize(760, 480);
}

view::AlarmSettings CAlarmDlg::Result() const {
    view::AlarmSettings s = base_;
    for (const Row& row : rows_) {
        // A field that holds no number keeps the stored limit (OK refuses it anyway).
        const auto stored = base_.limits.find(row.name);
        const view::AlarmLimits before = stored != base_.limits.end() ? stored->second : view::AlarmLimits{};
        view::AlarmLimits l;
        l.greenWhenInRange = row.green->isChecked();
        l.minEnabled = row.minOn->isChecked();
        l.minValue = ParseLimit(row.min->text()).value_or(before.minValue);
        l.maxEnabled = row.maxOn->isChecked();
        l.maxValue = ParseLimit(row.max->text()).value_or(before.maxValue);
        l.type = row.type->currentIndex() == 1 ? view::AlarmType::VisualControl : view::AlarmType::Visual;
        s.limits[row.name] = l;
    }
    s.beepOnAlarm = beepYes_->isChecked();
    s.disableAlarms = disable_->isChecked();
    return s;
}

bool CAlarmDlg::TryAccept() {
    for (const Row& row : rows_) {
        for (const auto& [edit, which] : {std::pair{row.min, "minimum"}, std::pair{row.max, "maximum"}}) {
            if (ParseLimit(edit->text())) continue;
            ui_.Show("Please enter a number as the " + std::string(which) + " value of variable '" +
                         row.name + "'",
                     platform::MsgIcon::Error);
            edit->setFocus();
            return false;
        }
    }
    const std::string errors = view::CheckAlarmSettings(Result());
    if (errors.empty()) return true;
    ui_.Show("Cannot save configuration. Error details:\r\n\r\n" + errors, platform::MsgIcon::Error);
    return false;
}
