/*
 * Builds a dialog of three path fields with browse and combine buttons. The browse buttons call
 * the replaceable chooser_ and fill the fields, proposing a destination from the first file.
 * OnCombine asks the overwrite question on the GUI thread, then runs CombineFiles on a worker
 * thread while a local event loop that holds back user input keeps the window painted. Each
 * outcome is stored in last_; success accepts the dialog, failure focuses the field the result
 * names.
 */
#include "document/gui/CombineFileDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>
#include <utility>

#include "platform/gui/FileDialogFolders.h"

CCombineFileDlg::CCombineFileDlg(std::string dataFolder, platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), dataFolder_(std::move(dataFolder)), ui_(ui) {
    setWindowTitle(tr("Combine Data Files"));
    first_ = new QLineEdit(this);
    first_->setObjectName(QStringLiteral("firstFile"));
    second_ = new QLineEdit(this);
    second_->setObjectName(QStringLiteral("secondFile"));
    destination_ = new QLineEdit(this);
    destination_->setObjectName(QStringLiteral("destination"));
    first_->setMinimumWidth(360);
    auto* browseFirst = new QPushButton(tr("Browse..."), this);
    browseFirst->setObjectName(QStringLiteral("browseFirst"));
    auto* browseSecond = new QPushButton(tr("Browse..."), this);
    browseSecond->setObjectName(QStringLiteral("browseSecond"));
    combine_ = new QPushButton(tr("Combine Files"), this);
    combine_->setObjectName(QStringLiteral("combine"));
    // Default button, so Enter in any field starts the combine.
    combine_->setDefault(true);

    auto* grid = new QGridLayout;
    // Each label names its field as buddy: Alt and the underlined letter go to the field.
    const std::pair<QString, QLineEdit*> fields[] = {
        {tr("&First file:"), first_}, {tr("&Second file:"), second_}, {tr("&Destination:"), destination_}};
    // Rows 0 to 2 follow the order of fields; the browse buttons then sit beside the first two
    // rows only.
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(fields[row].first, this);
        label->setBuddy(fields[row].second);
        grid->addWidget(label, row, 0);
        grid->addWidget(fields[row].second, row, 1);
    }
    grid->addWidget(browseFirst, 0, 2);
    grid->addWidget(browseSecond, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(combine_, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // Default chooser; SetFileChooser replaces it. The folder of the first selected file is
    // remembered under "Combine" for the next dialog.
    chooser_ = [](QWidget* p, const QString& folder) {
        QFileDialog dlg(p, tr("Select Files to Combine"), platform::DialogStart("Combine", folder));
        dlg.setFileMode(QFileDialog::ExistingFiles);
        dlg.setDefaultSuffix(QStringLiteral("tdg"));
        dlg.setNameFilters(
            {tr("Helmscope Job File (*.tdg)"), tr("Helmscope Data File (*.csv)"), tr("All files (*)")});
        // Cancel or an empty selection returns an empty list, which OnBrowse treats as no change.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QStringList{};
        platform::RememberDialogFolder("Combine", dlg.selectedFiles().front());
        return dlg.selectedFiles();
    };
    connect(browseFirst, &QPushButton::clicked, this, [this] { OnBrowse(true); });
    connect(browseSecond, &QPushButton::clicked, this, [this] { OnBrowse(false); });
    connect(combine_, &QPushButton::clicked, this, &CCombineFileDlg::OnCombine);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CCombineFileDlg::OnBrowse(bool firstButton) {
    const QStringList files = chooser_(this, QString::fromStdString(dataFolder_));
    if (files.isEmpty()) return;
    // One file from the second button fills only the second field; otherwise the first file goes
    // to the first field and a second one to the second field.
    if (!firstButton && files.size() == 1) {
        second_->setText(files[0]);
    } else {
        first_->setText(files[0]);
        if (files.size() > 1) second_->setText(files[1]);
    }
    // Only an empty destination is filled, so a destination the user typed is never replaced.
    if (destination_->text().isEmpty() && !first_->text().isEmpty())
        destination_->setText(QString::fromStdString(CombinedDestinationName(first_->text().toStdString())));
}

void CCombineFileDlg::OnCombine() {
    // Fields are trimmed, so surrounding blanks never reach CombineFiles.
    CombineRequest request{first_->text().trimmed().toStdString(), second_->text().trimmed().toStdString(),
                           destination_->text().trimmed().toStdString()};
    // Asked here, before the worker starts: a worker never waits for the user.
    if (CombineReplacesDestination(request)) {
        if (ui_.Ask("Destination file already exists. Do you want to overwrite?", platform::MsgButtons::YesNo,
                    platform::MsgIcon::Question) != platform::MsgAnswer::Yes) {
            // A declined overwrite is recorded as a fresh result with declined set, and the dialog
            // stays open.
            last_ = CombineResult{};
            last_.declined = true;
            return;
        }
        request.overwriteConfirmed = true;
    }
    // The copy may take a while for long jobs: it runs beside a local event loop.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    CombineResult result;
    // Captures request, result and loop by reference; all live in this frame until join returns.
    std::thread worker([&] {
        result = CombineFiles(request, ui_);
        // Queued, so quit runs in the GUI thread's loop; a worker finishing before exec starts
        // still leaves the quit pending for it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Paint and timer events keep running, while clicks and keys are held until the loop ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // Kept for both outcomes so LastResult reports the last attempt.
    last_ = result;
    if (result.ok) {
        accept();
        return;
    }
    // Field::None leaves focus where it is.
    switch (result.focus) {
        case CombineResult::Field::First:
            first_->setFocus();
            break;
        case CombineResult::Field::Second:
            second_->setFocus();
            break;
        case CombineResult::Field::Destination:
            destination_->setFocus();
            break;
        case CombineResult::Field::None:
            break;
    }
}
