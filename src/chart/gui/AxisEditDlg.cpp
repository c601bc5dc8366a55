#include "chart/gui/AxisEditDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cmath>

namespace Graph {

namespace {

bool ParseNumber(const QString& text, double* out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v)) *out = v;
    return ok && std::isfinite(v);
}

}  // namespace

CAxisEditDlg::CAxisEditDlg(double start, double end, const std::string& label, QWidget* parent)
    : QDialog(parent), start_(start), end_(end) {
    setWindowTitle("Axis");
    auto* group = new QGroupBox("Axis Range");
    auto* form = new QFormLayout(group);
    startEdit_ = new QLineEdit(QString::asprintf("%.2f", start));
    endEdit_ = new QLineEdit(QString::asprintf("%.2f", end));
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
