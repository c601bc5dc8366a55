/*
 * Builds the Export Graph dialog: a line edit holding the proposed path, a Browse button, and OK
 * and Cancel. Browse goes through the replaceable chooser_, whose default runs a save dialog and
 * remembers its folder under the ExportGraph key. Path reads the edit, trimmed.
 */
#include "reports/gui/ExportGraphDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/FileDialogFolders.h"

namespace reports {

CExportGraphDlg::CExportGraphDlg(const QString& path, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Export Graph"));
    fileName_ = new QLineEdit(path, this);
    // The object name lets the edit be found with findChild.
    fileName_->setObjectName(QStringLiteral("fileName"));
    browse_ = new QPushButton(tr("&Browse..."), this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("File &Name:"), this);
    label->setBuddy(fileName_);
    row->addWidget(label);
    row->addWidget(fileName_, 1);
    row->addWidget(browse_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setMinimumWidth(480);

    chooser_ = [](QWidget* parent, const QString& current) {
        // The proposed name, in the folder the last graph went to (the report folder at first).
        const QFileInfo proposal(current);
        const QString start =
            platform::DialogStartWithName("ExportGraph", proposal.path(), proposal.fileName());
        QFileDialog dialog(parent, tr("Export Graph"), start, tr("PDF (*.pdf);;All files (*.*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without a suffix gets .pdf.
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.selectFile(start);
        // Cancelling returns an empty string, which Browse treats as keeping the current text.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        // Only an accepted file moves the remembered folder.
        platform::RememberDialogFolder("ExportGraph", dialog.selectedFiles().front());
        return dialog.selectedFiles().front();
    };
    connect(browse_, &QPushButton::clicked, this, &CExportGraphDlg::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CExportGraphDlg::Path() const {
    // Surrounding spaces are dropped, so a name of only spaces reads as empty and ends the
    // command.
    return fileName_->text().trimmed();
}

void CExportGraphDlg::Browse() {
    const QString chosen = chooser_(this, fileName_->text());
    if (!chosen.isEmpty()) fileName_->setText(chosen);
}

}  // namespace reports
