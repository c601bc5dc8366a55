#include "chart/gui/AxisEditDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cmath>

namespace Graph {

namespace {

// Numbers are shown and read in the user's locale (a decimal comma where that is the custom),
// without group separators, so that what the dialog shows is what it reads back; a typed group
// separator is refused, so a point is read as a decimal point.
QLocale NumberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

// The user's locale first; a number written with a decimal point is understood too.
bool ParseNumber(const QString& text, double* out) {
    bool ok = false;
    double v = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok) v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) *out = v;
    return ok && std::isfinite(v);
}

}  // namespace

CAxisEditDlg::CAxisEditDlg(double start, double end, const std::string& label, QWidget* parent)
    : QDialog(parent), start_(start), end_(end) {
    setWindowTitle("Axis");
    auto* group = new QGroupBox("Axis Range");
    auto* form = new QFormLayout(group);
    startEdit_ = new QLineEdit(NumberLocale().toString(start, 'f', 2));
    endEdit_ = new QLineEdit(NumberLocale().toString(end, 'f', 2));
    form->addRow("Start", startEdit_);
    form->addRow("End", endEdit_);
    auto* labelForm = new QFormLayout;
    labelEdit_ = new QLineEdit(QString::fromStdString(label));
    labelForm->addRow("Axis Label", labelEdit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAxisEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAxisEditDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(labelForm);
    layout->addWidget(buttons);
}

std::string CAxisEditDlg::Label() const {
    return labelEdit_->text().toStdString();
}

void CAxisEditDlg::accept() {
    double start = 0;
    double end = 0;
    if (!ParseNumber(startEdit_->text(), &start) || !ParseNumber(endEdit_->text(), &end)) {
        QMessageBox::warning(this, windowTitle(), "Please enter a number.");
        return;
    }
    if (start >= end) {
        QMessageBox::warning(this, windowTitle(), "The start of the range must lie before its end.");
        return;
    }
    start_ = start;
    end_ = end;
    QDialog::accept();
}

}  // namespace Graph
