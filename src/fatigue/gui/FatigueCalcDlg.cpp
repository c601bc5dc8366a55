/*
 * Runs the Fatigue Calculation window: the gooseneck radius and distances, the path of the fatigue
 * database, the reel chosen from that database with its details, and the string loaded on that
 * reel. reels_ and strings_ are managers over the same db_; Reload fills them, and they are passed
 * to the management and load dialogs. Each action that changes data ends in Reload with the reel
 * that was current, which reloads both lists and refills the form. OpenDatabase runs at
 * construction and after Browse, and it closes the old database first.
 */
#include "fatigue/gui/FatigueCalcDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "fatigue/Formatters.h"
#include "fatigue/gui/AddReelDlg.h"
#include "fatigue/gui/AddStringDlg.h"
#include "fatigue/gui/LoadStringDlg.h"
#include "platform/gui/FileDialogFolders.h"

namespace fatigue {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CFatigueCalc::CFatigueCalc(CFatigueDB& db, const std::string& databasePath, const MaterialCatalog& catalog,
                           platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), db_(db), catalog_(catalog), ui_(ui), reels_(db), strings_(db) {
    setWindowTitle(QStringLiteral("Fatigue Calculation"));

    auto* gooseneck = new QGroupBox(QStringLiteral("Gooseneck"));
    auto* gooseForm = new QFormLayout(gooseneck);
    gooseForm->addRow(QStringLiteral("&Radius (R):"), radius_ = new QComboBox);
    for (int r : {48, 72, 90, 100, 120}) radius_->addItem(QString::number(r), r);
    auto* distances = new QGroupBox(QStringLiteral("Distances"));
    auto* distForm = new QFormLayout(distances);
    distForm->addRow(QStringLiteral("&A:"), distanceA_ = new QLineEdit);
    distForm->addRow(QStringLiteral("&B:"), distanceB_ = new QLineEdit);
    distForm->addRow(QStringLiteral("C:"), distanceC_ = new QLineEdit);
    gooseForm->addRow(distances);

    auto* management = new QGroupBox(QStringLiteral("Reel Management"));
    auto* manForm = new QFormLayout(management);
    database_ = new QLineEdit;
    database_->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Br&owse..."));
    auto* dbRow = new QHBoxLayout;
    dbRow->addWidget(database_, 1);
    dbRow->addWidget(browse);
    manForm->addRow(QStringLiteral("Database:"), dbRow);
    manForm->addRow(QStringLiteral("Reel &Name:"), reel_ = new QComboBox);
    manForm->addRow(QStringLiteral("Type:"), type_ = new QLabel);
    manForm->addRow(QStringLiteral("Model:"), model_ = new QLabel);
    manForm->addRow(QStringLiteral("Core Dia (in):"), core_ = new QLabel);
    manForm->addRow(QStringLiteral("Flange Dia (in):"), flange_ = new QLabel);
    manForm->addRow(QStringLiteral("Width (in):"), width_ = new QLabel);
    manForm->addRow(QStringLiteral("Weight (lbs):"), weight_ = new QLabel);
    manageReel_ = new QPushButton(QStringLiteral("&Manage Reel..."));
    manForm->addRow(manageReel_);

    auto* loaded = new QGroupBox(QStringLiteral("Loaded String"));
    auto* loadedForm = new QFormLayout(loaded);
    loadedForm->addRow(QStringLiteral("Name:"), stringName_ = new QLabel);
    loadedForm->addRow(QStringLiteral("Manufacturer:"), manufacturer_ = new QLabel);
    loadedForm->addRow(QStringLiteral("Material:"), material_ = new QLabel);
    loadedForm->addRow(QStringLiteral("OD:"), od_ = new QLabel);
    loadedForm->addRow(QStringLiteral("Length (ft):"), length_ = new QLabel);
    note_ = new QLabel(QStringLiteral("Note: No string has been loaded on this reel"));
    loadedForm->addRow(note_);
    manageString_ = new QPushButton(QStringLiteral("Manage &String..."));
    load_ = new QPushButton(QStringLiteral("&Load String To Reel"));
    unload_ = new QPushButton(QStringLiteral("&Unload From String"));
    auto* stringButtons = new QHBoxLayout;
    stringButtons->addWidget(manageString_);
    stringButtons->addWidget(load_);
    stringButtons->addWidget(unload_);
    loadedForm->addRow(stringButtons);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter closes, as Escape does: otherwise the first button after the field (Browse) takes it.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(management);
    right->addWidget(loaded);
    auto* top = new QHBoxLayout;
    top->addWidget(gooseneck);
    top->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &CFatigueCalc::OnBrowse);
    // ShowReel runs on every selection change; Reload blocks these signals while it refills the
    // box.
    connect(reel_, &QComboBox::currentIndexChanged, this, [this] { ShowReel(); });
    connect(manageReel_, &QPushButton::clicked, this, &CFatigueCalc::OnManageReel);
    connect(manageString_, &QPushButton::clicked, this, &CFatigueCalc::OnManageString);
    connect(load_, &QPushButton::clicked, this, &CFatigueCalc::OnLoadString);
    connect(unload_, &QPushButton::clicked, this, &CFatigueCalc::OnUnload);

    // The window is still built when the database fails to open; the lists then stay empty.
    OpenDatabase(databasePath);
}

// Clears the reel box before switching databases, and reloads whether or not Open succeeds. A
// failed open therefore leaves an empty form with the path still shown. Returns Open's result.
bool CFatigueCalc::OpenDatabase(const std::string& path) {
    db_.Close();
    reel_->clear();
    database_->setText(Q(path));
    db_.SetPath(path);
    const bool ok = db_.Open();
    if (!ok) ui_.Show(db_.Error().message, platform::MsgIcon::Error);
    Reload(0);
    return ok;
}

// The start folder comes from the path in the field. An empty result means the file dialog was
// cancelled, and nothing changes.
void CFatigueCalc::OnBrowse() {
    const QString chosen = platform::OpenFileIn(
        "FatigueDatabase", this, QString(), platform::FieldDialogStart("FatigueDatabase", database_->text()),
        kDatabaseFilter);
    if (!chosen.isEmpty()) OpenDatabase(chosen.toStdString());
}

// Reloads reel types, reels and strings, then selects selectReel. If that id is not present (for
// example 0, or a reel that was just deleted), the first reel is selected, or none. Signals are
// blocked so the refill does not run ShowReel for each item; ShowReel is called once at the end.
void CFatigueCalc::Reload(std::int64_t selectReel) {
    reel_->blockSignals(true);
    reel_->clear();
    if (db_.IsOpen()) {
        // A failure to read leaves the lists empty; the text says why.
        if (!reels_.LoadReelTypes() || !reels_.LoadReels())
            ui_.Show(reels_.Error().message, platform::MsgIcon::Error);
        // The strings are loaded even when the reels failed to load, and each failure is reported
        // on its own.
        if (!strings_.LoadStrings()) ui_.Show(strings_.Error().message, platform::MsgIcon::Error);
        for (const Reel& r : reels_.Reels()) reel_->addItem(Q(r.name), QVariant::fromValue<qlonglong>(r.id));
    }
    const int at = reel_->findData(QVariant::fromValue<qlonglong>(selectReel));
    // The index is -1 when the box is empty, so CurrentReelId gives 0.
    reel_->setCurrentIndex(at >= 0 ? at : (reel_->count() ? 0 : -1));
    reel_->blockSignals(false);
    manageReel_->setEnabled(db_.IsOpen());
    ShowReel();
}

// 0 stands for no reel. The id is kept in the item data as a qlonglong.
std::int64_t CFatigueCalc::CurrentReelId() const {
    return reel_->currentIndex() >= 0 ? reel_->currentData().toLongLong() : 0;
}

// All labels are blanked when the database is closed or no reel is chosen. Load shows when the
// reel holds no string and is enabled only with a reel, Unload shows when the reel holds a string,
// and the note shows only for a chosen reel without a string.
void CFatigueCalc::ShowReel() {
    const Reel* r = db_.IsOpen() ? reels_.FindReel(CurrentReelId()) : nullptr;
    const ReelType* t = r ? reels_.FindReelType(r->reelTypeId) : nullptr;
    type_->setText(t ? Q(t->description) : QString());
    model_->setText(r ? Q(r->model) : QString());
    core_->setText(r ? Q(IntInch::Format(r->coreDiaIn)) : QString());
    flange_->setText(r ? Q(IntInch::Format(r->flangeDiaIn)) : QString());
    width_->setText(r ? QString::number(r->widthIn) : QString());
    weight_->setText(r ? QStringLiteral("%1 lbs").arg(r->emptyWeightLbs) : QString());
    const StringDefinition* s = r ? strings_.StringOnReel(r->id) : nullptr;
    stringName_->setText(s ? Q(s->name) : QString());
    manufacturer_->setText(s ? Q(s->manufacturer) : QString());
    material_->setText(s ? Q(s->material) : QString());
    od_->setText(s ? Q(CFormatManager::Get(0).Format(s->od)) : QString());
    length_->setText(s ? Q(CFormatManager::Get(2).Format(s->TotalLength())) : QString());
    unload_->setVisible(s != nullptr);
    load_->setVisible(s == nullptr);
    load_->setEnabled(r != nullptr);
    note_->setVisible(r != nullptr && s == nullptr);
    manageString_->setEnabled(db_.IsOpen());
}

void CFatigueCalc::OnManageReel() {
    if (!db_.IsOpen()) return;
    // The id is read before the dialog runs so that Reload can reselect the same reel. A cancelled
    // dialog reloads nothing.
    const std::int64_t current = CurrentReelId();
    CAddReelDlg dlg(reels_, strings_, catalog_, ui_, current, this);
    if (runDialog(dlg) == QDialog::Accepted) Reload(current);
}

void CFatigueCalc::OnManageString() {
    if (!db_.IsOpen()) return;
    const std::int64_t current = CurrentReelId();
    // The dialog opens on the string loaded on the current reel, or on the first string when the
    // reel holds none.
    const StringDefinition* s = strings_.StringOnReel(current);
    CAddStringDlg dlg(strings_, catalog_, ui_, s ? s->id : 0, this);
    if (runDialog(dlg) == QDialog::Accepted) Reload(current);
}

void CFatigueCalc::OnLoadString() {
    const std::int64_t current = CurrentReelId();
    // Both a closed database and a missing reel are checked here, because the button is enabled
    // whenever a reel is shown.
    if (!db_.IsOpen() || current == 0) return;
    CFatigueLoadManagerString dlg(strings_, current, ui_, this);
    if (runDialog(dlg) == QDialog::Accepted) Reload(current);
}

void CFatigueCalc::OnUnload() {
    const std::int64_t current = CurrentReelId();
    if (!db_.IsOpen() || current == 0) return;
    // After a confirmed unload the form is reloaded even if the unload failed, so it shows what
    // the database holds.
    if (ui_.Ask("Are you sure you want to unload string?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Warning) != platform::MsgAnswer::Yes)
        return;
    if (!strings_.UnloadReel(current)) ui_.Show(strings_.Error().message, platform::MsgIcon::Error);
    Reload(current);
}

}  // namespace fatigue
