/*
 * Two report dialogs. CReportPrintDlg lets the user pick a job type, map each report field to one
 * of the header's variables, choose the graphs and vertical page count, and set the job period.
 * Changing the job type relabels the fields and reruns the preselection; Settings, From and To
 * read the choices back. CReportProgress shows a worker's progress. Step and Finish queue their
 * work onto the dialog's thread, so a worker thread can call them. Cancelling only clears the
 * shared keepGoing flag, and the dialog closes when the worker reports back.
 */
#include "reports/gui/ReportDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "reports/ReportChoices.h"
#include "reports/ReportGenerator.h"

namespace reports {

CReportPrintDlg::CReportPrintDlg(const ReportSettings& s, const JobHeader& header,
                                 const KnownVariableNames& known, const QDateTime& from, const QDateTime& to,
                                 QWidget* parent)
    : QDialog(parent), stored_(s), header_(header), known_(known) {
    setWindowTitle(tr("Report Print"));
    auto* layout = new QVBoxLayout(this);

    auto* typeBox = new QGroupBox(tr("Job Type"), this);
    auto* typeRow = new QHBoxLayout(typeBox);
    types_ = new QButtonGroup(this);
    // In the dialog's order; the ids are the job types.
    const std::pair<const char*, int> buttons[] = {
        {"&Acid", 4}, {"&Cementing", 0}, {"&Slickline", 1}, {"&Pumping", 2}, {"C&oiled Tubing", 3}};
    for (const auto& [text, id] : buttons) {
        auto* b = new QRadioButton(tr(text), typeBox);
        types_->addButton(b, id);
        typeRow->addWidget(b);
    }
    // A stored job type with no matching button falls back to Pumping (id 2).
    if (QAbstractButton* b = types_->button(s.jobType))
        b->setChecked(true);
    else
        types_->button(2)->setChecked(true);
    layout->addWidget(typeBox);

    auto* mapBox = new QGroupBox(tr("Field Mapping"), this);
    auto* grid = new QGridLayout(mapBox);
    // Each combo starts with an empty item meaning no variable, followed by the header's names in
    // order. The labels get their text from UpdateCaptions.
    for (int i = 0; i < kChoices; ++i) {
        auto* label = new QLabel(mapBox);
        auto* combo = new QComboBox(mapBox);
        combo->addItem(QString());
        for (int k = 0; k < header.varCount && k < kMaxVariables; ++k)
            combo->addItem(
                QString::fromStdString(std::string(header.names[static_cast<std::size_t>(k)].str())));
        label->setBuddy(combo);
        grid->addWidget(label, i, 0);
        grid->addWidget(combo, i, 1);
        labels_[static_cast<std::size_t>(i)] = label;
        combos_[static_cast<std::size_t>(i)] = combo;
    }
    layout->addWidget(mapBox);

    auto* graphs = new QFormLayout;
    vertical_ = new QCheckBox(tr("Print &Vertical Graph"), this);
    vertical_->setChecked(s.printVertical);
    pages_ = new QSpinBox(this);
    pages_->setRange(0, 1000);
    pages_->setValue(s.verticalPages);
    pages_->setEnabled(s.printVertical);
    // The page count can be edited only while the vertical graph is checked.
    connect(vertical_, &QCheckBox::toggled, pages_, &QWidget::setEnabled);
    horizontal_ = new QCheckBox(tr("Print &Horizontal Graph"), this);
    horizontal_->setChecked(s.printHorizontal);
    graphs->addRow(vertical_);
    graphs->addRow(tr("Total Pa&ges for Vertical Graph:"), pages_);
    graphs->addRow(horizontal_);
    start_ = new QDateTimeEdit(from, this);
    end_ = new QDateTimeEdit(to, this);
    // The period is shown as times of day; the date goes with them (a job may cross midnight).
    for (QDateTimeEdit* e : {start_, end_}) e->setDisplayFormat(QStringLiteral("HH:mm"));
    graphs->addRow(tr("Job Start Ti&me:"), start_);
    graphs->addRow(tr("Job &End Time:"), end_);
    layout->addLayout(graphs);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // idClicked follows the user's clicks, so a new job type relabels and re-preselects the
    // fields. Both are also done once below for the initial type.
    connect(types_, &QButtonGroup::idClicked, this, [this] {
        UpdateCaptions();
        Preselect();
    });
    UpdateCaptions();
    Preselect();
}

// Item 0 is the empty choice. A name that is not found (-1) or is empty (matches item 0) leaves
// the combo blank.
void CReportPrintDlg::Preselect() {
    const auto names =
        PreselectChoices(header_, types_->checkedId(), stored_.variables, stored_.jobType, known_);
    for (int i = 0; i < kChoices; ++i) {
        QComboBox* combo = combos_[static_cast<std::size_t>(i)];
        const int at = combo->findText(QString::fromStdString(names[static_cast<std::size_t>(i)]));
        combo->setCurrentIndex(at > 0 ? at : 0);
    }
}

void CReportPrintDlg::UpdateCaptions() {
    const auto captions = ChoiceCaptions(types_->checkedId());
    for (int i = 0; i < kChoices; ++i)
        labels_[static_cast<std::size_t>(i)]->setText(
            QString::fromUtf8(captions[static_cast<std::size_t>(i)].data(),
                              static_cast<int>(captions[static_cast<std::size_t>(i)].size())));
}

// Only the fields this dialog edits are filled; other ReportSettings members keep their defaults,
// not stored_'s values. A blank choice is stored as an empty string.
ReportSettings CReportPrintDlg::Settings() const {
    ReportSettings s;
    s.jobType = types_->checkedId();
    s.verticalPages = pages_->value();
    s.printVertical = vertical_->isChecked();
    s.printHorizontal = horizontal_->isChecked();
    for (int i = 0; i < kChoices; ++i)
        s.variables[static_cast<std::size_t>(i)] =
            combos_[static_cast<std::size_t>(i)]->currentText().toStdString();
    return s;
}

QDateTime CReportPrintDlg::From() const {
    return start_->dateTime();
}
QDateTime CReportPrintDlg::To() const {
    return end_->dateTime();
}

CReportProgress::CReportProgress(std::atomic<bool>& keepGoing, QWidget* parent)
    : QDialog(parent), keepGoing_(keepGoing) {
    setWindowTitle(tr("Generating Report"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Generating report, please wait..."), this));
    auto* form = new QFormLayout;
    step_ = new QLabel(tr("Creating report template"), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 4);
    bar_->setValue(0);
    form->addRow(tr("Step:"), step_);
    form->addRow(tr("Progress:"), bar_);
    layout->addLayout(form);
    cancel_ = new QPushButton(tr("Cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, &CReportProgress::reject);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
}

// n at or above kResultTemplateFailure ends the dialog with n as its result, while smaller values
// move the bar and step text. Queuing makes this usable from the worker thread.
void CReportProgress::Step(int n) {
    QMetaObject::invokeMethod(
        this,
        [this, n] {
            if (n >= kResultTemplateFailure) {
                done(n);
                return;
            }
            bar_->setValue(n);
            step_->setText(QString::fromUtf8(StepText(n)));
        },
        Qt::QueuedConnection);
}

// Ends the dialog with kDone, queued onto the dialog's thread like Step.
void CReportProgress::Finish() {
    QMetaObject::invokeMethod(
        this, [this] { done(kDone); }, Qt::QueuedConnection);
}

// Overriding reject keeps Cancel and Escape from closing the dialog. It stays open until Step or
// Finish calls done.
void CReportProgress::reject() {
    // The worker stops at its next check and then finishes the dialog.
    keepGoing_ = false;
    // Disabling the button means a second cancel cannot be pressed while the worker winds down.
    cancel_->setEnabled(false);
    step_->setText(tr("Cancelling..."));
}

}  // namespace reports
