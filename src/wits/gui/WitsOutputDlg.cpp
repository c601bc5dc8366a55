/*
 * Runs the serial WITS0 dialog with a port, a baud rate and a CStravikToWitsGridCtrl of field
 * mappings; it serves output by default and input after SetInputMode. It also provides free
 * functions that choose a mapping CSV, load it into or save it from the grid, and word the load
 * and save errors. The Load and Save buttons go through chooser_ and then read or update the
 * file's output half, or its input half once input_ is set. accept closes only when a baud rate
 * and a port are chosen, and it commits any open cell editor first.
 */
#include "wits/gui/WitsOutputDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/FileDialogFolders.h"
#include "wits/WitsMappingFile.h"

QString ChooseWitsMappingFile(QWidget* parent, bool save, const QString& folder) {
    QFileDialog dialog(parent, save ? QStringLiteral("Save As") : QStringLiteral("Open"),
                       platform::DialogStart("WitsMapping", folder),
                       QStringLiteral("Comma Separated File (*.csv);;All files (*.*)"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // In save mode, a name typed without a suffix gets ".csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Cancel or an empty selection returns an empty string, which callers treat as nothing chosen;
    // the folder is remembered only for an accepted choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    platform::RememberDialogFolder("WitsMapping", dialog.selectedFiles().front());
    return dialog.selectedFiles().front();
}

bool LoadWitsMappingInto(CStravikToWitsGridCtrl& grid, const std::string& path, std::string& error) {
    wits::WitsMappingFile file;
    platform::ErrorRecord e;
    if (!file.Read(path, &e)) {
        error = e.message;
        return false;
    }
    grid.LoadFields(file.outputFields);
    // LoadFields clears the modified flag, so it is set again: the grid now differs from what the
    // dialog was opened with.
    grid.SetModified(true);
    return true;
}

bool SaveWitsMappingFrom(const CStravikToWitsGridCtrl& grid, const std::string& path, std::string& error) {
    // The grid's fields, Date and Time rows included, are written as the output half of the file
    // at path; failures come back in error.
    return wits::WitsMappingFile::Update(path, wits::WitsMappingFile::Half::Output, grid.Fields(), error);
}

std::string WitsLoadErrorText(const std::string& path, const std::string& error) {
    return "Could not read WITS0 mapping from " + path + ". Error: " + error;
}

std::string WitsSaveErrorText(const std::string& path, const std::string& error) {
    return "Could not save WITS0 configuration to " + path + ". Error: " + error;
}

CWitsOutputDlg::CWitsOutputDlg(platform::IUiHost& ui, std::string configFolder,
                               std::vector<platform::SerialPortInfo> ports,
                               const wits::WitsLinkSettings& settings, const QStringList& variables,
                               bool running, QWidget* parent)
    : QDialog(parent), ui_(ui), folder_(std::move(configFolder)), portInfo_(std::move(ports)) {
    setWindowTitle(QStringLiteral("Output to WITS0"));
    setObjectName(QStringLiteral("witsOutputDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    ports_ = new QComboBox(this);
    ports_->setObjectName(QStringLiteral("comPort"));
    // A port the system does not list (an adapter without a device link, a pseudo-terminal) can be
    // typed in; the configured one is offered even when it is not listed.
    ports_->setEditable(true);
    ports_->setInsertPolicy(QComboBox::NoInsert);
    if (!settings.comport.empty()) {
        const std::string configured = platform::SerialDevicePath(settings.comport);
        bool listed = false;
        // A port counts as listed when its name matches either the configured text or that text's
        // device-path form.
        for (const auto& p : portInfo_) listed = listed || p.name == settings.comport || p.name == configured;
        // An unlisted configured port is appended under its device path with no display name, so
        // it shows by that path.
        if (!listed) portInfo_.push_back({configured, ""});
    }
    // The first port is the default, a later match with the configured port overrides it, and an
    // empty list leaves no selection.
    int selected = portInfo_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < portInfo_.size(); ++i) {
        const auto& p = portInfo_[i];
        ports_->addItem(QString::fromStdString(p.displayName.empty() ? p.name : p.displayName));
        if (!settings.comport.empty() &&
            (p.name == settings.comport || platform::SerialDevicePath(settings.comport) == p.name))
            selected = static_cast<int>(i);
    }
    ports_->setCurrentIndex(selected);
    bauds_ = new QComboBox(this);
    bauds_->setObjectName(QStringLiteral("baudRate"));
    for (int b : kBaudRates) bauds_->addItem(QString::number(b), b);
    // A configured rate missing from kBaudRates gives index -1, so no rate is selected and accept
    // asks for one.
    bauds_->setCurrentIndex(bauds_->findData(settings.baudRate));
    form->addRow(QStringLiteral("Com Port:"), ports_);
    form->addRow(QStringLiteral("Baud Rate:"), bauds_);
    layout->addLayout(form);

    grid_ = new CStravikToWitsGridCtrl(this);
    grid_->SetVariableNames(variables);
    grid_->LoadFields(settings.fields);
    layout->addWidget(grid_, 1);

    auto* mapping = new QHBoxLayout();
    auto* load = new QPushButton(QStringLiteral("Load Mapping"), this);
    load->setObjectName(QStringLiteral("loadMapping"));
    auto* save = new QPushButton(QStringLiteral("Save Mapping"), this);
    save->setObjectName(QStringLiteral("saveMapping"));
    mapping->addWidget(load);
    mapping->addWidget(save);
    mapping->addStretch(1);
    layout->addLayout(mapping);
    connect(load, &QPushButton::clicked, this, &CWitsOutputDlg::OnLoadMapping);
    connect(save, &QPushButton::clicked, this, &CWitsOutputDlg::OnSaveMapping);

    auto* buttons = new QDialogButtonBox(this);
    // The accept button's text reflects whether output is already running; Cancel keeps its
    // standard text.
    ok_ = buttons->addButton(running ? QStringLiteral("Restart Output") : QStringLiteral("Start Output"),
                             QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 480);
}

std::string CWitsOutputDlg::Port() const {
    const QString text = ports_->currentText().trimmed();
    if (text.isEmpty()) return {};
    // A listed port by its shown name, else the typed name (a bare name is under /dev).
    for (int i = 0; i < ports_->count() && static_cast<std::size_t>(i) < portInfo_.size(); ++i)
        if (ports_->itemText(i) == text) return portInfo_[static_cast<std::size_t>(i)].name;
    return platform::SerialDevicePath(text.toStdString());
}

int CWitsOutputDlg::BaudRate() const {
    // No selection gives 0, which accept rejects.
    return bauds_->currentIndex() >= 0 ? bauds_->currentData().toInt() : 0;
}

void CWitsOutputDlg::SetInputMode(bool running) {
    input_ = true;
    setWindowTitle(QStringLiteral("Download from WITS0"));
    ok_->setText(running ? QStringLiteral("Restart Acquisition") : QStringLiteral("Start Acquisition"));
    // While acquisition runs, the port and baud rate cannot be changed, only the mapping.
    ports_->setEnabled(!running);
    bauds_->setEnabled(!running);
    grid_->setToolTip(QStringLiteral(
        "Serial input: the enabled items become the job's columns after TIME, in row order; the Time "
        "item sets TIME (HHMMSS) and the record's time, the Date item its date."));
}

void CWitsOutputDlg::OnLoadMapping() {
    const QString path = chooser_(this, false, QString::fromStdString(folder_));
    if (path.isEmpty()) return;
    std::string error;
    // Output mode loads the file's output fields; the input path below reads the same file but
    // takes its input fields.
    if (!input_) {
        if (!LoadWitsMappingInto(*grid_, path.toStdString(), error))
            ui_.Show(WitsLoadErrorText(path.toStdString(), error), platform::MsgIcon::Error);
        return;
    }
    wits::WitsMappingFile file;
    platform::ErrorRecord e;
    if (!file.Read(path.toStdString(), &e)) {
        ui_.Show(WitsLoadErrorText(path.toStdString(), e.message), platform::MsgIcon::Error);
        return;
    }
    grid_->LoadFields(file.inputFields);
    // Marked modified because the grid no longer matches the settings the dialog was opened with.
    grid_->SetModified(true);
}

void CWitsOutputDlg::OnSaveMapping() {
    const QString path = chooser_(this, true, QString::fromStdString(folder_));
    if (path.isEmpty()) return;
    std::string error;
    // A save that worked says nothing here; one that failed must not pass for a save.
    const bool saved =
        input_ ? wits::WitsMappingFile::Update(path.toStdString(), wits::WitsMappingFile::Half::Input,
                                               grid_->Fields(), error)
               : SaveWitsMappingFrom(*grid_, path.toStdString(), error);
    if (!saved) ui_.Show(WitsSaveErrorText(path.toStdString(), error), platform::MsgIcon::Error);
}

void CWitsOutputDlg::accept() {
    // The baud rate is checked before the port, so with both missing only the baud-rate message
    // appears.
    if (BaudRate() <= 0) {
        ui_.Show("Please choose a baud rate", platform::MsgIcon::Error);
        return;
    }
    if (Port().empty()) {
        ui_.Show("Please choose a COM port", platform::MsgIcon::Error);
        return;
    }
    // EndEdit commits a drop-down that is still open, so fields read after the dialog closes
    // include that choice.
    grid_->EndEdit();
    QDialog::accept();
}
