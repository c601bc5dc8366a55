#include "reports/gui/ExportGraphDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace reports {

CExportGraphDlg::CExportGraphDlg(const QString& path, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Export Graph"));
    fileName_ = new QLineEdit(path, this);
    fileName_->setObjectName(QStringLiteral("fileName"));
    browse_ = new QPushButton(tr("Browse..."), this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("File Name:"), this));
    row->addWidget(fileName_, 1);
    row->addWidget(browse_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setMinimumWidth(480);

    chooser_ = [](QWidget* parent, const QString& current) {
        QFileDialog dialog(parent, tr("Export Graph"), current, tr("PDF (*.pdf);;All files (*.*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.selectFile(current);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().front()
                   : QString();
    };
    connect(browse_, &QPushButton::clicked, this, &CExportGraphDlg::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CExportGraphDlg::Path() const {
    return fileName_->text().trimmed();
}

void CExportGraphDlg::Browse() {
    const QString chosen = chooser_(this, fileName_->text());
    if (!chosen.isEmpty()) fileName_->setText(chosen);
}

}  // namespace reports
