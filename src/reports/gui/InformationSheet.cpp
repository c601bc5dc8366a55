/*
 * Builds the Job Information dialog: three pages of fields over one JobInformation record, plus a
 * completion-diagram page, and saves, loads or applies that record. Each page keeps its line edits
 * in a map from field key to edit, filled and read through the field table's member pointers. Each
 * page also adds its own widgets for comments, dates, the tool table and the installation flags.
 * The sheet gathers from every page over a copy of the record it started from and hands the result
 * to the job information save functions.
 */
#include "reports/gui/InformationSheet.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Config.h"
#include "document/TidemarkDoc.h"
#include "platform/UiHost.h"
#include "platform/gui/FileDialogFolders.h"
#include "reports/JobInfoSave.h"

namespace reports {

namespace {

// Looks a key up in the string-field table. A key missing from the table throws, so every key
// given to AddEdits or put into an edit map must be in it.
const JobInfoStringField& Field(const std::string& key) {
    for (const auto& f : JobInfoStringFields())
        if (key == f.key) return f;
    throw std::logic_error("no job information field " + key);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Line edits for the keys, in a form, each under its caption.
void AddEdits(QFormLayout* form, QWidget* owner, std::map<std::string, QLineEdit*>& edits,
              std::initializer_list<const char*> keys) {
    // Each edit is named after its key and registered under it in edits; a key used twice replaces
    // the earlier map entry, while the first edit stays in the form.
    for (const char* key : keys) {
        auto* e = new QLineEdit(owner);
        e->setObjectName(key);
        form->addRow(QString::fromUtf8(Field(key).label), e);
        edits[key] = e;
    }
}

// Returns nullptr for a key the page has no edit for; callers that dereference the result rely on
// that key having been added.
QLineEdit* Find(const std::map<std::string, QLineEdit*>& edits, const std::string& key) {
    const auto it = edits.find(key);
    return it == edits.end() ? nullptr : it->second;
}

// Fills each edit from the record member its key names; fields without an edit on this page are
// not touched.
void ShowEdits(const std::map<std::string, QLineEdit*>& edits, const JobInformation& info) {
    for (const auto& [key, e] : edits) e->setText(Q(info.*Field(key).member));
}
// Writes each edit's text back into its member, leaving every field that has no edit on this page
// as it was in info.
void GatherEdits(const std::map<std::string, QLineEdit*>& edits, JobInformation& info) {
    for (const auto& [key, e] : edits) info.*Field(key).member = e->text().toStdString();
}

}  // namespace

// ---- Job Information --------------------------------------------------------------------------

CLocationCrewDlg::CLocationCrewDlg(const JobInformation& info, QWidget* parent) : QWidget(parent) {
    auto* columns = new QHBoxLayout(this);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    // The groups are added in this order so that the comment box sits after the type of operation
    // and before the state.
    AddEdits(left, this, edits_, {"client", "well", "field", "country", "typeOfOperation"});
    comments_ = new QPlainTextEdit(this);
    left->addRow(QString::fromUtf8(Field("comments").label), comments_);
    AddEdits(left, this, edits_, {"state", "lease", "county", "longitude", "latitude"});
    date_ = new QDateEdit(this);
    // Dates show as month/day/year, the same order in which the job date functions take their
    // parts.
    date_->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    date_->setCalendarPopup(true);
    left->addRow(tr("Date:"), date_);
    AddEdits(right, this, edits_,
             {"serviceCompany", "representative", "supervisor", "technician", "trainee", "operator1",
              "operator2", "operator3", "crew"});
    auto* logoRow = new QHBoxLayout;
    auto* logo = new QLineEdit(this);
    logo->setObjectName("logoFile");
    // The logo edit is put into the map by hand, next to its Browse button, but it is filled and
    // gathered like the other edits; accept looks it up as logoFile.
    edits_["logoFile"] = logo;
    browse_ = new QPushButton(tr("Browse..."), this);
    logoRow->addWidget(logo);
    logoRow->addWidget(browse_);
    right->addRow(tr("Company Logo:"), logoRow);
    address_ = new QPlainTextEdit(this);
    right->addRow(tr("Address:"), address_);
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(tr("&Save"), this);
    saveAs_ = new QPushButton(tr("Save &As..."), this);
    load_ = new QPushButton(tr("&Load From File..."), this);
    buttons->addWidget(save_);
    buttons->addWidget(saveAs_);
    buttons->addWidget(load_);
    right->addRow(buttons);
    columns->addLayout(left);
    columns->addLayout(right);
    connect(browse_, &QPushButton::clicked, this, [this, logo] {
        // The file dialog starts from the current logo path, and a cancelled choice leaves the
        // path unchanged.
        const QString path = platform::OpenFileIn(
            "CompanyLogo", this, tr("Company Logo"), platform::FieldDialogStart("CompanyLogo", logo->text()),
            tr("JPEG (*.jpg);;Bitmap (*.bmp);;PNG (*.png);;All files (*.*)"));
        if (!path.isEmpty()) logo->setText(path);
    });
    // Show runs last, once every widget it fills exists.
    Show(info);
}

void CLocationCrewDlg::Show(const JobInformation& info) {
    ShowEdits(edits_, info);
    comments_->setPlainText(Q(info.comments));
    address_->setPlainText(Q(info.companyAddress));
    int m = 0;
    int d = 0;
    int y = 0;
    // Example: a stored date that parses to month 13 fails isValid, and the edit shows today
    // instead.
    if (ParseJobDate(info.date, m, d, y) && QDate(y, m, d).isValid())
        date_->setDate(QDate(y, m, d));
    else
        date_->setDate(QDate::currentDate());
}

void CLocationCrewDlg::Gather(JobInformation& info) const {
    GatherEdits(edits_, info);
    info.comments = comments_->toPlainText().toStdString();
    info.companyAddress = address_->toPlainText().toStdString();
    const QDate d = date_->date();
    info.date = d.isValid() ? FormatJobDate(d.month(), d.day(), d.year()) : FormatJobDate(0, 0, 0);
}

QLineEdit* CLocationCrewDlg::Edit(const std::string& key) const {
    return Find(edits_, key);
}

// ---- Tubing Casing ----------------------------------------------------------------------------

CCompletionDlg::CCompletionDlg(const JobInformation& info, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    AddEdits(left, this, edits_,
             {"tubingSize", "casingSize", "depthFrom", "rotaryTable", "elevationKB", "elevationDF",
              "tubingHanger", "groundLevel"});
    AddEdits(right, this, edits_,
             {"tubingCapacity", "endOfTubing", "topPerf", "bottomPerf", "casingCapacity", "zeroTakenAt",
              "swabValue"});
    top->addLayout(left);
    top->addLayout(right);
    layout->addLayout(top);
    tools_ = new QTableWidget(kJobInfoTableRows, kJobInfoTableColumns, this);
    tools_->setHorizontalHeaderLabels(
        {tr("Component Description"), tr("OD"), tr("Length"), tr("Fishing Neck Size")});
    tools_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Every row gets its combo and an item in each other column here, so Show and Gather can use
    // cellWidget and item without checking for null.
    for (int r = 0; r < kJobInfoTableRows; ++r) {
        auto* combo = new QComboBox(tools_);
        combo->setEditable(true);
        // The list offers the known components, but because the combo is editable it accepts any
        // text.
        for (const char* c : kComponents) combo->addItem(QString::fromUtf8(c));
        tools_->setCellWidget(r, 0, combo);
        for (int c = 1; c < kJobInfoTableColumns; ++c) tools_->setItem(r, c, new QTableWidgetItem);
    }
    layout->addWidget(tools_);
    Show(info);
}

void CCompletionDlg::Show(const JobInformation& info) {
    ShowEdits(edits_, info);
    for (int r = 0; r < kJobInfoTableRows; ++r) {
        const auto& row = info.toolString[static_cast<std::size_t>(r)];
        QComboBox* combo = Component(r);
        // Exactly equal to a listed name selects it; any other text (even one differing only in
        // case) is shown as typed.
        const int at = combo->findText(Q(row[0]), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0)
            combo->setCurrentIndex(at);
        else
            combo->setEditText(Q(row[0]));
        for (int c = 1; c < kJobInfoTableColumns; ++c)
            tools_->item(r, c)->setText(Q(row[static_cast<std::size_t>(c)]));
    }
}

void CCompletionDlg::Gather(JobInformation& info) const {
    GatherEdits(edits_, info);
    for (int r = 0; r < kJobInfoTableRows; ++r) {
        auto& row = info.toolString[static_cast<std::size_t>(r)];
        // For an editable combo, currentText is the typed text, so a name that is not in the list
        // is saved as typed.
        row[0] = Component(r)->currentText().toStdString();
        for (int c = 1; c < kJobInfoTableColumns; ++c)
            row[static_cast<std::size_t>(c)] = tools_->item(r, c)->text().toStdString();
    }
}

QLineEdit* CCompletionDlg::Edit(const std::string& key) const {
    return Find(edits_, key);
}

QComboBox* CCompletionDlg::Component(int row) const {
    // Returns null when column 0 of the row holds no combo; the constructor puts one in every row.
    return qobject_cast<QComboBox*>(tools_->cellWidget(row, 0));
}

// ---- Well Information -------------------------------------------------------------------------

std::array<const char*, 3> CWellInfo::LineLabels(int jobType) {
    // Captions of the three line fields by job type: cable for 0, wire for 1 and 2, coiled tubing
    // for every other value.
    switch (jobType) {
        case 0:
            return {"Cable Size", "Cable Type", "Total Cable Cuts"};
        case 1:
        case 2:
            return {"Wire Size", "Wire Type", "Total Wire Cuts"};
        default:
            return {"CT Size", "CT Wall\nThickness", "Total Cycles"};
    }
}

// The single letter stored with the record when the sheet is gathered, chosen from the same job
// type as the captions.
std::uint8_t CWellInfo::LetterCode(int jobType) {
    switch (jobType) {
        case 0:
            return 'W';
        case 1:
            return 'S';
        case 2:
            return 'P';
        default:
            return 'C';
    }
}

CWellInfo::CWellInfo(const JobInformation& info, int jobType, QWidget* parent)
    : QWidget(parent), jobType_(jobType) {
    auto* columns = new QHBoxLayout(this);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    AddEdits(left, this, edits_,
             {"oilWell", "gasWell", "waterWell", "wellString", "tubingHeadPressure", "h2s", "fluidLevel",
              "co2", "aAnnulusPressure", "depthReached"});
    AddEdits(right, this, edits_, {"truckNumber"});
    const auto labels = LineLabels(jobType);
    // The three line fields keep the same keys for every job type; only their captions change, and
    // the labels are kept in lineLabels_.
    const char* lineKeys[] = {"lineSize", "lineType", "lineCuts"};
    for (int i = 0; i < 3; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(lineKeys[i]);
        auto* l = new QLabel(QString::fromUtf8(labels[static_cast<std::size_t>(i)]), this);
        right->addRow(l, e);
        edits_[lineKeys[i]] = e;
        lineLabels_[static_cast<std::size_t>(i)] = l;
    }
    AddEdits(right, this, edits_,
             {"timeWellOpened", "timeWellClosed", "workingPressureRating", "serviceType", "pressureTestedTo",
              "testMedium", "recordBy", "witnessBy"});
    auto* place = new QGroupBox(tr("Installation"), this);
    auto* placeRow = new QVBoxLayout(place);
    // Show and Gather pair these buttons with the JobInfoFlagFields entries by position, so the
    // nth flag goes to the nth button and that list can hold no more than five flags.
    const char* names[] = {"Land", "Platform", "Jack-up", "Semi Sub", "Drill Ship"};
    for (int i = 0; i < 5; ++i) {
        installation_[static_cast<std::size_t>(i)] = new QRadioButton(tr(names[i]), place);
        placeRow->addWidget(installation_[static_cast<std::size_t>(i)]);
    }
    // No exclusive group object is made, so the buttons rely on Qt's auto-exclusivity among
    // siblings.
    right->addRow(place);
    columns->addLayout(left);
    columns->addLayout(right);
    Show(info);
}

void CWellInfo::Show(const JobInformation& info) {
    ShowEdits(edits_, info);
    // Radio buttons are exclusive in a group; a record with several flags set checks each one.
    for (auto* b : installation_) b->setAutoExclusive(false);
    std::size_t i = 0;
    for (const auto& f : JobInfoFlagFields()) installation_[i++]->setChecked(info.*f.member);
    // Exclusivity is restored only after all flags are set, so later clicks again leave a single
    // choice.
    for (auto* b : installation_) b->setAutoExclusive(true);
}

void CWellInfo::Gather(JobInformation& info) const {
    GatherEdits(edits_, info);
    std::size_t i = 0;
    for (const auto& f : JobInfoFlagFields()) info.*f.member = installation_[i++]->isChecked();
    // The letter code is set on every gather from the job type the page was built with, whatever
    // the record held before.
    info.letterCode = LetterCode(jobType_);
}

QLineEdit* CWellInfo::Edit(const std::string& key) const {
    return Find(edits_, key);
}

// ---- The sheet --------------------------------------------------------------------------------

CInformationSheet::CInformationSheet(CTidemarkDoc& doc, Config& config, platform::IUiHost& ui,
                                     std::string reportFolder, std::string dataFolder, int jobType,
                                     QWidget* parent)
    : QDialog(parent),
      doc_(doc),
      config_(config),
      ui_(ui),
      reportFolder_(std::move(reportFolder)),
      dataFolder_(std::move(dataFolder)),
      original_(doc.JobInfo()) {
    setWindowTitle(tr("Job Information"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // The three pages start from original_, the record the document held when the sheet opened.
    location_ = new CLocationCrewDlg(original_, tabs_);
    completion_ = new CCompletionDlg(original_, tabs_);
    well_ = new CWellInfo(original_, jobType, tabs_);
    tabs_->addTab(location_, tr("Job Information"));
    tabs_->addTab(completion_, tr("Tubing Casing"));
    tabs_->addTab(well_, tr("Well Information"));
    // The completion-diagram page edits the wellbore file, separately from the job information
    // record.
    wellbore_ = new CWellboreEntry(doc.WellboreFile(), ui, tabs_);
    tabs_->addTab(wellbore_, tr("Completion Diagram"));
    layout->addWidget(tabs_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes through the overriding accept, which applies the logo and saves a changed record and
    // a modified wellbore file before closing.
    connect(box, &QDialogButtonBox::accepted, this, &CInformationSheet::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    connect(location_->SaveButton(), &QPushButton::clicked, this, &CInformationSheet::OnSave);
    connect(location_->SaveAsButton(), &QPushButton::clicked, this, [this] {
        QString path =
            platform::SaveFileIn("JobInformation", this, tr("Save As"),
                                 platform::DialogStart("JobInformation", QString::fromStdString(dataFolder_)),
                                 tr("Helmscope (*.tdg);;All files (*.*)"));
        if (path.isEmpty()) return;
        // Example: "well" becomes "well.tdg", but a dot anywhere in the path, a folder name's
        // included, leaves the path as typed.
        if (!path.contains('.')) path += QStringLiteral(".tdg");
        SaveAs(path.toStdString());
    });
    connect(location_->LoadButton(), &QPushButton::clicked, this, [this] {
        const QString path =
            platform::OpenFileIn("JobInformation", this, tr("Load From File"),
                                 platform::DialogStart("JobInformation", QString::fromStdString(dataFolder_)),
                                 tr("Helmscope (*.tdg);;All files (*.*)"));
        // Loading only fills the pages; nothing is written until Save, Save As or OK.
        if (!path.isEmpty()) LoadFrom(path.toStdString());
    });
}

bool CInformationSheet::Collect(JobInformation& out) const {
    // Starting from original_ keeps every field that no page shows; the result is true only when
    // some page changed the record.
    out = original_;
    location_->Gather(out);
    completion_->Gather(out);
    well_->Gather(out);
    return !(out == original_);
}

void CInformationSheet::OnSave() {
    JobInformation info;
    // Collect's result is unused here; SaveJobInformation also receives original_ and reports
    // kUnchanged itself.
    Collect(info);
    std::string error;
    switch (SaveJobInformation(doc_, config_, original_, info, error)) {
        case JobInfoSaveResult::kUnchanged:
            ui_.Show("There are no changes to be saved", platform::MsgIcon::Information, "Job Information");
            break;
        case JobInfoSaveResult::kSaved:
            ui_.SetStatusText("File has been saved");
            ui_.Show("Information has been saved in '" + doc_.JobFiles().JobFilePath() + "'",
                     platform::MsgIcon::Information, "Job Information");
            break;
        case JobInfoSaveResult::kFailed:
            ui_.Show(error, platform::MsgIcon::Error, "Job Information");
            break;
    }
}

void CInformationSheet::SaveAs(const std::string& path) {
    JobInformation info;
    Collect(info);
    std::string error;
    // Save As writes the gathered record, with the document's markers, to the chosen path; on
    // failure it shows the error and does nothing else.
    if (!SaveJobInformationAs(path, info, doc_.Markers(), error)) {
        ui_.Show(error, platform::MsgIcon::Error);
        return;
    }
    ui_.Show("Information has been saved in '" + path + "'", platform::MsgIcon::Information,
             "Job Information");
}

void CInformationSheet::LoadFrom(const std::string& path) {
    JobInformation info;
    std::string error;
    // A load that fails shows its error and leaves every page as it was.
    if (!LoadJobInformation(path, info, doc_.Markers(), error)) {
        ui_.Show(error, platform::MsgIcon::Error);
        return;
    }
    ShowRecord(info);
}

// Fills the three record pages; the completion-diagram page is not touched.
void CInformationSheet::ShowRecord(const JobInformation& info) {
    location_->Show(info);
    completion_->Show(info);
    well_->Show(info);
}

void CInformationSheet::accept() {
    // Applying the first page: the logo path is checked (and the picture kept in the report folder).
    std::string logo = location_->Edit("logoFile")->text().toStdString();
    // ApplyLogoPath may rewrite logo; when it refuses, the dialog stays open and nothing is saved.
    if (!ApplyLogoPath(logo, reportFolder_, ui_)) return;
    // The edit takes the applied path before Collect, so the saved record holds it.
    location_->Edit("logoFile")->setText(QString::fromStdString(logo));
    JobInformation info;
    if (Collect(info)) {
        std::string error;
        // A failed save is reported, but the dialog still closes; an unchanged record is not saved
        // at all.
        if (SaveJobInformation(doc_, config_, original_, info, error) == JobInfoSaveResult::kFailed)
            ui_.Show(error, platform::MsgIcon::Error, "Job Information");
    }
    // The plot shows what the file holds now (the old contents when the save failed).
    if (wellbore_->Modified()) {
        // The document reloads the wellbore file right after it is written.
        wellbore_->SaveWellboreFile(doc_.WellboreFile());
        doc_.LoadWellboreFile();
    }
    // The dialog closes only after both saves have been tried.
    QDialog::accept();
}

}  // namespace reports
