/*
 * Builds the Export LAS dialog: the input job or data file, the index (time or the named depth
 * variable) and the output path. The output defaults to the input's stem plus .las in outFolder.
 * OnExport checks both paths, asks before replacing an existing file or one of the job's own
 * files, and reads the job information when the job file exists. It then runs ExportLas on a
 * worker thread while a local event loop keeps a progress dialog with Cancel responsive. The
 * outcome, with counts of left-out lines, records and characters from result_, is shown through
 * the UI host, and only success closes the dialog.
 */
#include "document/gui/ExportLasDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <atomic>
#include <filesystem>
#include <thread>

#include "document/JobOutputs.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"
#include "platform/gui/FileDialogFolders.h"

CExportLasDlg::CExportLasDlg(const std::string& dataFile, const std::string& outFolder, std::string depthName,
                             platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), ui_(ui), depthName_(std::move(depthName)) {
    setWindowTitle(tr("Export LAS"));
    input_ = new QLineEdit(QString::fromStdString(dataFile), this);
    // Example: dataFile /jobs/A12.tdg with outFolder /out proposes /out/A12.las; an empty dataFile
    // proposes /out/Job.las.
    const std::string stem = dataFile.empty() ? "Job" : std::filesystem::path(dataFile).stem().string();
    output_ = new QLineEdit(
        QString::fromStdString((std::filesystem::path(outFolder) / (stem + ".las")).string()), this);
    index_ = new QComboBox(this);
    // Item order matters: OnExport maps index 1 to LasIndex::Depth and any other index to time.
    index_->addItem(tr("Time since the job's first record"));
    index_->addItem(tr("Depth (%1)").arg(QString::fromStdString(depthName_)));

    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(input_);
    auto* browseIn = new QPushButton(tr("&Browse..."), this);
    inputRow->addWidget(browseIn);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(output_);
    auto* browseOut = new QPushButton(tr("B&rowse..."), this);
    outputRow->addWidget(browseOut);

    auto* form = new QFormLayout(this);
    // Rows holding a field and its button: the label is given the field as its buddy itself.
    auto* inputLabel = new QLabel(tr("&Job or data file:"), this);
    inputLabel->setBuddy(input_);
    auto* outputLabel = new QLabel(tr("&LAS file:"), this);
    outputLabel->setBuddy(output_);
    form->addRow(inputLabel, inputRow);
    form->addRow(tr("&Index:"), index_);
    form->addRow(outputLabel, outputRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    setMinimumWidth(520);

    // In the default chooser, the save dialog starts in the field's folder with its file name
    // proposed, and the open dialog starts from the field text. SetFileChooser replaces this
    // chooser.
    chooser_ = [](QWidget* parent, const QString& current, bool save) {
        if (save) {
            const QFileInfo proposal(current);
            return platform::SaveFileIn(
                "ExportLas", parent, tr("Export LAS"),
                platform::DialogStartWithName("ExportLas", proposal.path(), proposal.fileName()),
                tr("LAS files (*.las);;All files (*)"));
        }
        return platform::OpenFileIn("LasSource", parent, tr("Job or data file"),
                                    platform::FieldDialogStart("LasSource", current),
                                    tr("Job and data files (*.tdg *.csv);;All files (*)"));
    };
    connect(browseIn, &QPushButton::clicked, this, [this] { Browse(input_, false); });
    connect(browseOut, &QPushButton::clicked, this, [this] { Browse(output_, true); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportLasDlg::OnExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// An empty result means the dialog was cancelled, and the field is kept. For a save, .las is
// appended when missing, ignoring case: report becomes report.las, while A12.LAS stays as it is.
void CExportLasDlg::Browse(QLineEdit* edit, bool save) {
    const QString chosen = chooser_(this, edit->text(), save);
    if (chosen.isEmpty()) return;
    QString path = chosen;
    if (save && !path.endsWith(QStringLiteral(".las"), Qt::CaseInsensitive)) path += QStringLiteral(".las");
    edit->setText(path);
}

void CExportLasDlg::OnExport() {
    // Both paths are trimmed, so a field holding only spaces counts as empty.
    const std::string input = input_->text().trimmed().toStdString();
    const std::string output = output_->text().trimmed().toStdString();
    if (input.empty()) {
        ui_.Show("Choose the job or data file to export", platform::MsgIcon::Warning);
        return;
    }
    if (output.empty()) {
        ui_.Show("Choose the LAS file to write", platform::MsgIcon::Warning);
        return;
    }
    // LasFilesOf gives the data file and the job file for the chosen input. The export and the
    // progress label use dataFile, and both files are checked against the output.
    const LasInputFiles files = LasFilesOf(input);
    const std::string& dataFile = files.dataFile;
    const std::string& jobFile = files.jobFile;
    // Writing over the job's own files would destroy the recording: the question says so.
    const std::string own = OwnFileReplacedBy(output, {dataFile, jobFile});
    const std::string question =
        !own.empty() ? OwnFileText(output, own) + ". The recording would be lost. Do you want to replace it?"
                     : "The file " + output + " already exists. Do you want to replace it?";
    // The question is asked when the output exists or names one of the inputs. Any answer but Yes
    // stops the export, and the icon is a warning when the recording itself would be replaced.
    if ((PathExists(output) || !own.empty()) &&
        ui_.Ask(question, platform::MsgButtons::YesNo,
                !own.empty() ? platform::MsgIcon::Warning : platform::MsgIcon::Question) !=
            platform::MsgAnswer::Yes)
        return;

    JobInformation info;
    MarkerLists markers;
    std::string error;
    // The well section is a courtesy: a data file without its job file still exports.
    if (PathExists(jobFile) && !ReadJobFile(jobFile, info, markers, nullptr, &error)) info = {};

    // Cancel in the progress dialog sets this flag, and ExportLas receives it through options.
    std::atomic<bool> cancel{false};
    LasExportOptions options;
    options.index = index_->currentIndex() == 1 ? LasIndex::Depth : LasIndex::Time;
    options.depthName = depthName_;
    options.cancel = &cancel;

    // A range of 0 to 0 makes the progress dialog a busy indicator. Window modality blocks this
    // dialog while the export runs, and the progress dialog appears only if the export lasts
    // longer than 300 ms.
    QProgressDialog progress(tr("Exporting %1...").arg(QString::fromStdString(dataFile)), tr("Cancel"), 0, 0,
                             this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    QEventLoop loop;
    bool ok = false;
    result_ = {};
    // The worker writes ok, result_ and error, then posts a queued quit to the loop. Because the
    // quit is queued, it takes effect even when the export ends before loop.exec() starts.
    std::thread worker([&] {
        ok = ExportLas(dataFile, info, options, output, result_, error);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The local loop keeps events flowing, so the progress dialog repaints and Cancel works. join
    // then waits for the thread before the locals it references go out of scope.
    loop.exec();
    worker.join();
    progress.reset();

    if (!ok) {
        // A cancelled export returns without a message; only a failure that was not cancelled
        // shows error.
        if (!cancel) ui_.Show(error, platform::MsgIcon::Error);
        return;
    }
    std::string text = "The job has been exported to " + output;
    // Each count adds its own line only when it is above zero. For example, 3 skipped lines add "3
    // lines of the data file were not understood and left out."
    if (result_.skippedLines > 0)
        text += "\n" + std::to_string(result_.skippedLines) +
                " lines of the data file were not understood and left out.";
    if (result_.withoutDepth > 0)
        text += "\n" + std::to_string(result_.withoutDepth) + " records without a depth value were left out.";
    if (result_.notAscii > 0)
        text += "\nLAS files are ASCII: " + std::to_string(result_.notAscii) +
                " characters of names and job information were written without their accents or as '?'.";
    ui_.Show(text, platform::MsgIcon::Information);
    accept();
}
