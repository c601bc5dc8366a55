/*
 * Shows the From File dialog, filled from the given FromFileOptions, with a file name and a data
 * rate in records per minute. Options() gives the edited values back. accept() keeps the dialog
 * open until a non-blank file name is entered. RunFromFileCommand wraps the dialog as the dialog
 * step of FromFileSteps, passes the caller's connect step along, and leaves the order of steps and
 * the outcome to PlayFromFile.
 */
#include "document/gui/FromFileDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/gui/FileDialogFolders.h"

CFromFileDlg::CFromFileDlg(const FromFileOptions& options, std::string dataFolder, platform::IUiHost& ui,
                           QWidget* parent)
    : QDialog(parent), dataFolder_(std::move(dataFolder)), ui_(ui) {
    setWindowTitle(tr("From File"));
    file_ = new QLineEdit(QString::fromStdString(options.fileName), this);
    file_->setObjectName(QStringLiteral("fileName"));
    file_->setMinimumWidth(360);
    auto* browse = new QPushButton(tr("&Browse..."), this);
    browse->setObjectName(QStringLiteral("browse"));
    rate_ = new QSpinBox(this);
    rate_->setObjectName(QStringLiteral("dataRate"));
    rate_->setRange(FromFileOptions::kMinRate, FromFileOptions::kMaxRate);
    // A stored rate outside the spin box's range is shown as the nearest bound instead of being
    // rejected, and Options() then returns that bound.
    rate_->setValue(std::clamp(options.dataRate, FromFileOptions::kMinRate, FromFileOptions::kMaxRate));
    rate_->setSuffix(tr(" records/min"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    // The file field sits in a row with its button, so its label is given the field as its buddy
    // itself (otherwise the "&" would show instead of underlining the key).
    auto* fileLabel = new QLabel(tr("&File:"), this);
    fileLabel->setBuddy(file_);
    form->addRow(fileLabel, fileRow);
    form->addRow(tr("Data &rate:"), rate_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The default chooser takes one file from an open dialog starting at the data folder. It
    // returns it as a one-item list, or an empty list on cancel.
    chooser_ = [](QWidget* p, const QString& folder) {
        const QString file =
            platform::OpenFileIn("Playback", p, tr("From File"), platform::DialogStart("Playback", folder),
                                 tr("Data file (*.csv *.txt);;All files (*)"));
        return file.isEmpty() ? QStringList{} : QStringList{file};
    };
    connect(browse, &QPushButton::clicked, this, &CFromFileDlg::OnBrowse);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFromFileDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

FromFileOptions CFromFileDlg::Options() const {
    FromFileOptions o;
    o.fileName = file_->text().trimmed().toStdString();
    o.dataRate = rate_->value();
    return o;
}

void CFromFileDlg::OnBrowse() {
    // Browsing starts at the data folder, not at the typed file, and only the first file returned
    // is used.
    const QStringList files = chooser_(this, QString::fromStdString(dataFolder_));
    if (!files.isEmpty()) file_->setText(files.front());
}

void CFromFileDlg::accept() {
    // Trimming makes a name of only spaces count as empty. The field gets focus so the operator
    // can type at once.
    if (file_->text().trimmed().isEmpty()) {
        ui_.Show("Please select a file to play back", platform::MsgIcon::Error);
        file_->setFocus();
        return;
    }
    QDialog::accept();
}

FromFileOutcome RunFromFileCommand(CTidemarkDoc& doc, platform::IUiHost& ui, platform::ProfileStore& profile,
                                   const std::string& dataFolder,
                                   std::function<bool(std::unique_ptr<CFileDevice>)> connect, QWidget* parent,
                                   const std::function<void(CFromFileDlg&)>& prepare) {
    FromFileSteps steps;
    // The dialog step shows the dialog with the current options and, on OK, overwrites them with
    // the edited values. It returns false when the dialog is not accepted, leaving options
    // unchanged.
    steps.dialog = [&](FromFileOptions& options) {
        CFromFileDlg dlg(options, dataFolder, ui, parent);
        // prepare runs before exec, so a caller can replace the file chooser or fill fields before
        // the dialog is shown.
        if (prepare) prepare(dlg);
        if (dlg.exec() != QDialog::Accepted) return false;
        options = dlg.Options();
        return true;
    };
    steps.connect = std::move(connect);
    return PlayFromFile(doc, ui, profile, steps);
}
