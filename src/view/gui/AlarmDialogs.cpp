#include "view/gui/AlarmDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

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
                new QCheckBox, new QLineEdit(QString::asprintf("%.2f", l.minValue)),
                new QCheckBox, new QLineEdit(QString::asprintf("%.2f", l.maxValue)),
                new QComboBox};
        row.green->setChecked(l.greenWhenInRange);
        row.minOn->setChecked(l.minEnabled);
        row.maxOn->setChecked(l.maxEnabled);
        for (QLineEdit* e : {row.min, row.max}) {
            auto* v = new QDoubleValidator(e);
            v->setNotation(QDoubleValidator::StandardNotation);
            e->setValidator(v);
        }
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
        view::AlarmLimits l;
        l.greenWhenInRange = row.green->isChecked();
        l.minEnabled = row.minOn->isChecked();
        l.minValue = QLocale().toDouble(row.min->text());
        l.maxEnabled = row.maxOn->isChecked();
        l.maxValue = QLocale().toDouble(row.max->text());
        l.type = row.type->currentIndex() == 1 ? view::AlarmType::VisualControl : view::AlarmType::Visual;
        s.limits[row.name] = l;
    }
    s.beepOnAlarm = beepYes_->isChecked();
    s.disableAlarms = disable_->isChecked();
    return s;
}

bool CAlarmDlg::TryAccept() {
    const std::string errors = view::CheckAlarmSettings(Result());
    if (errors.empty()) return true;
    ui_.Show("Cannot save configuration. Error details:\r\n\r\n" + errors, platform::MsgIcon::Error);
    return false;
}
