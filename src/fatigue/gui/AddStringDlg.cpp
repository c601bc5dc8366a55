/*
 * Builds the String Management dialog and its segment grid. The dialog edits strings_, a copy of
 * the manager's strings, through Current(), the entry behind the list's current row. ShowString
 * copies that entry into the form with filling_ set, and FieldsChanged, OdChosen, MaterialChosen
 * and GridChanged copy the form back and set modified. The grid reports edits through changed and
 * refused numbers through numberRefused. Both classes keep their own filling_ flag so that changes
 * made by the program trigger no change handling. Save hands only the modified entries and the
 * collected deletion ids to the manager.
 */
#include "fatigue/gui/AddStringDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "fatigue/Formatters.h"
#include "fatigue/ReelCapacity.h"
#include "platform/Numbers.h"

namespace fatigue {

namespace {

// Converts with fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads a derating cell. The text is trimmed first and ParseNumber's result is ignored, so v keeps
// its starting 0 unless ParseNumber writes to it.
double TypedNumber(const QString& text) {
    double v = 0;
    ParseNumber(text.trimmed().toStdString(), v);
    return v;
}

}  // namespace

// ---- the segment grid ----------------------------------------------------------------------------

CFatigueGridCtrl::CFatigueGridCtrl(QWidget* parent) : QWidget(parent), table_(new QTableWidget(0, kColumns)) {
    // The headings follow the Column order. Stretch spreads the table's width equally over the
    // four columns, which minimumSizeHint relies on.
    table_->setHorizontalHeaderLabels({QStringLiteral("Thickness (in)"), QStringLiteral("Length (ft)"),
                                       QStringLiteral("Weld"), QStringLiteral("Derating (%)")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // Only user edits count here. While filling_ is set (rows being built or a refused text being
    // put back) the change is ignored, and a refused number emits numberRefused instead of
    // changed.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || !AcceptTyped(item)) return;
        emit changed();
    });
}

// Only the length and derating cells are checked, because the other columns hold cell widgets and
// no items. Empty text or a parsable number is accepted, and its raw text is stored under
// kAcceptedText as the value to put back after the next refusal. Example: a cell accepted "120"
// and the user types "abc"; ParseNumber fails, the cell shows "120" again and false is returned.
bool CFatigueGridCtrl::AcceptTyped(QTableWidgetItem* item) {
    if (item->column() != kLength && item->column() != kDerating) return true;
    const QString text = item->text().trimmed();
    double value = 0;
    if (text.isEmpty() || ParseNumber(text.toStdString(), value)) {
        item->setData(kAcceptedText, item->text());
        return true;
    }
    // Text without a number is put back as it was: read as 0 it would shorten the string unseen.
    filling_ = true;
    // With filling_ set, the itemChanged raised by this setText returns early, so the restore
    // neither runs this check again nor emits changed.
    item->setText(item->data(kAcceptedText).toString());
    filling_ = false;
    emit numberRefused(item->row(), item->column());
    return false;
}

QSize CFatigueGridCtrl::minimumSizeHint() const {
    // Asked when the layout is settled, so the headings are measured in the font and style shown.
    // Stretched columns are equally wide: each needs the widest heading's width.
    int widest = 0;
    for (int c = 0; c < kColumns; ++c)
        widest = std::max(widest, table_->horizontalHeader()->sectionSizeHint(c));
    // Example: if the widest heading is 120 px, the four columns need 480 px, plus the row-number
    // header, a vertical scroll bar that may appear, and the frame on both sides.
    const int width = kColumns * widest + table_->verticalHeader()->sizeHint().width() +
                      table_->verticalScrollBar()->sizeHint().width() + 2 * table_->frameWidth();
    const QSize base = QWidget::minimumSizeHint();
    // Only the width is raised; the height stays what QWidget computes from the layout.
    return {std::max(base.width(), width), base.height()};
}

// Returns null when the row has no cell widget or the widget is not a QComboBox; each row built by
// AddRow has one.
QComboBox* CFatigueGridCtrl::ThicknessBox(int row) const {
    return qobject_cast<QComboBox*>(table_->cellWidget(row, kThickness));
}

QComboBox* CFatigueGridCtrl::WeldBox(int row) const {
    return qobject_cast<QComboBox*>(table_->cellWidget(row, kWeld));
}

// Index 0 is a blank entry carrying 0.0 and is chosen when value is 0 or less. If SameDiameter
// matches more than one catalogue size, the last match wins.
void CFatigueGridCtrl::FillThicknessBox(QComboBox* box, double value) const {
    box->clear();
    box->addItem(QString(), 0.0);
    int chosen = 0;
    for (double t : thicknesses_) {
        box->addItem(Q(CFormatManager::Get(0).Format(t)), t);
        if (value > 0 && SameDiameter(t, value)) chosen = box->count() - 1;
    }
    // A stored wall that is not a catalogue size is still shown as it is.
    if (value > 0 && chosen == 0) {
        box->addItem(Q(CFormatManager::Get(0).Format(value)), value);
        chosen = box->count() - 1;
    }
    box->setCurrentIndex(chosen);
}

// Appends one row built from a segment. Each caller sets filling_ first, so building the row emits
// no changed.
void CFatigueGridCtrl::AddRow(const StringSegment& s) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* thickness = new QComboBox;
    FillThicknessBox(thickness, s.thickness);
    table_->setCellWidget(row, kThickness, thickness);
    auto* length =
        new QTableWidgetItem(s.length == 0 ? QString() : Q(CFormatManager::Get(2).FormatNumber(s.length)));
    // Seeding kAcceptedText means that a refused first entry reverts to the text shown here.
    length->setData(kAcceptedText, length->text());
    table_->setItem(row, kLength, length);
    auto* weld = new QComboBox;
    // The blank weld entry carries -1 and the others carry their index in WeldTypes. A stored weld
    // that is not a valid index is not found by findData, so the row falls back to the blank
    // entry.
    weld->addItem(QString(), -1);
    for (std::size_t i = 0; i < WeldTypes().size(); ++i) weld->addItem(WeldTypes()[i], static_cast<int>(i));
    const int w = weld->findData(s.weld);
    weld->setCurrentIndex(w < 0 ? 0 : w);
    table_->setCellWidget(row, kWeld, weld);
    auto* derating = new QTableWidgetItem(
        s.derating == 0 && s.length == 0 ? QString() : Q(platform::FormatFixed(s.derating, 1)));
    derating->setData(kAcceptedText, derating->text());
    table_->setItem(row, kDerating, derating);
    // Any index change, including one made by the program, reports a change unless filling_ is
    // set.
    connect(thickness, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) emit changed();
    });
    // activated fires only when the user makes a choice, so refilling the box never overwrites a
    // derating. The row is found by scanning for this box because rows shift after RemoveRow. The
    // new derating text also goes through itemChanged and AcceptTyped.
    connect(weld, &QComboBox::activated, this, [this, weld] {
        // Each weld type brings its derating.
        for (int r = 0; r < table_->rowCount(); ++r)
            if (table_->cellWidget(r, kWeld) == weld)
                table_->item(r, kDerating)
                    ->setText(Q(platform::FormatFixed(DeratingForWeld(weld->currentData().toInt()), 1)));
        emit changed();
    });
}

// Rebuilds every row. setRowCount(0) drops the old rows together with their cell widgets, and
// filling_ keeps the rebuild from emitting changed.
void CFatigueGridCtrl::SetSegments(const std::vector<StringSegment>& segments,
                                   const std::vector<double>& thicknesses) {
    filling_ = true;
    thicknesses_ = thicknesses;
    table_->setRowCount(0);
    for (const StringSegment& s : segments) AddRow(s);
    filling_ = false;
}

// Refills each thickness box in place. A row whose value is not in the new list is passed 0 and
// goes blank, which also drops a non-catalogue wall shown as an extra entry. Example: a row holds
// 0.156 and the new list offers only 0.175, so the row becomes blank. No changed is emitted.
void CFatigueGridCtrl::SetThicknesses(const std::vector<double>& thicknesses) {
    filling_ = true;
    thicknesses_ = thicknesses;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QComboBox* box = ThicknessBox(r);
        const double value = box->currentData().toDouble();
        bool offered = false;
        for (double t : thicknesses_) offered = offered || SameDiameter(t, value);
        FillThicknessBox(box, offered ? value : 0);
    }
    filling_ = false;
}

// Reads the rows back in display order. A blank thickness gives 0 and a blank weld gives -1.
// Length is parsed with CFormatManager::Get(2), the format it was shown with, while derating goes
// through TypedNumber.
std::vector<StringSegment> CFatigueGridCtrl::Segments() const {
    std::vector<StringSegment> out;
    for (int r = 0; r < table_->rowCount(); ++r) {
        StringSegment s;
        s.thickness = ThicknessBox(r)->currentData().toDouble();
        double length = 0;
        CFormatManager::Get(2).Parse(table_->item(r, kLength)->text().toStdString(), length);
        s.length = length;
        s.weld = WeldBox(r)->currentData().toInt();
        s.derating = TypedNumber(table_->item(r, kDerating)->text());
        out.push_back(s);
    }
    return out;
}

// The row is built with filling_ set, and then a single changed reports it.
void CFatigueGridCtrl::AppendRow() {
    filling_ = true;
    AddRow(StringSegment{0, 0, 0, 0, -1, 0});
    filling_ = false;
    emit changed();
}

// Emits changed even when row is out of range; in that case removeRow leaves the table as it was.
void CFatigueGridCtrl::RemoveRow(int row) {
    table_->removeRow(row);
    emit changed();
}

// A row holds data when either box has a choice other than the blank entry, or when either number
// cell has non-blank text.
bool CFatigueGridCtrl::RowHasData(int row) const {
    return ThicknessBox(row)->currentIndex() > 0 || !table_->item(row, kLength)->text().trimmed().isEmpty() ||
           WeldBox(row)->currentIndex() > 0 || !table_->item(row, kDerating)->text().trimmed().isEmpty();
}

// ---- the dialog ----------------------------------------------------------------------------------

CAddStringDlg::CAddStringDlg(CStringManager& strings, const MaterialCatalog& catalog, platform::IUiHost& ui,
                             std::int64_t selectId, QWidget* parent)
    : CSaveOnCloseDlg(ui, parent), manager_(strings), catalog_(catalog), strings_(strings.Strings()) {
    setWindowTitle(QStringLiteral("String Management"));

    auto* listBox = new QGroupBox(QStringLiteral("Already Defined Strings"));
    list_ = new QListWidget;
    auto* newButton = new QPushButton(QStringLiteral("New"));
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    weld_ = new QPushButton(QStringLiteral("Weld"));
    weld_->setEnabled(false);  // weld management is not part of this version
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(newButton);
    listButtons->addWidget(remove);
    listButtons->addWidget(weld_);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->addWidget(list_);
    listLayout->addLayout(listButtons);

    auto* definition = new QGroupBox(QStringLiteral("String Definition"));
    auto* form = new QFormLayout(definition);
    form->addRow(QStringLiteral("Name:"), name_ = new QLineEdit);
    form->addRow(QStringLiteral("OD:"), od_ = new QComboBox);
    form->addRow(QStringLiteral("Manufacturer:"), manufacturer_ = new QComboBox);
    form->addRow(QStringLiteral("Material:"), material_ = new QComboBox);
    // Each box starts with a blank entry meaning nothing chosen. ShowString falls back to that
    // entry when a stored value is not found.
    od_->addItem(QString(), 0.0);
    for (double d : catalog_.Diameters()) od_->addItem(Q(CFormatManager::Get(0).Format(d)), d);
    manufacturer_->addItem(QString());
    for (const Manufacturer& m : Manufacturers()) manufacturer_->addItem(m.name);
    material_->addItem(QString());
    for (const Material& m : catalog_.Materials()) material_->addItem(Q(m.name));
    grid_ = new CFatigueGridCtrl;
    form->addRow(grid_);
    note_ = new QLabel(QStringLiteral("Note: String is loaded on a reel and cannot be deleted."));
    form->addRow(note_);

    auto* totals = new QGroupBox(QStringLiteral("String Totals"));
    auto* totalsForm = new QFormLayout(totals);
    totalsForm->addRow(QStringLiteral("Total Length (ft):"), totalLength_ = new QLabel);
    totalsForm->addRow(QStringLiteral("Volume (bbl):"), volume_ = new QLabel);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(definition);
    right->addWidget(totals);
    auto* top = new QHBoxLayout;
    top->addWidget(listBox);
    top->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    connect(newButton, &QPushButton::clicked, this, &CAddStringDlg::OnNew);
    connect(remove, &QPushButton::clicked, this, &CAddStringDlg::OnDelete);
    connect(list_, &QListWidget::currentRowChanged, this, &CAddStringDlg::ShowString);
    connect(name_, &QLineEdit::textEdited, this, &CAddStringDlg::FieldsChanged);
    connect(manufacturer_, &QComboBox::currentIndexChanged, this, &CAddStringDlg::FieldsChanged);
    connect(od_, &QComboBox::currentIndexChanged, this, &CAddStringDlg::OdChosen);
    connect(material_, &QComboBox::currentIndexChanged, this, &CAddStringDlg::MaterialChosen);
    connect(grid_, &CFatigueGridCtrl::changed, this, &CAddStringDlg::GridChanged);
    // A refused grid number is announced, and its cell is made current so the user can type it
    // again.
    connect(grid_, &CFatigueGridCtrl::numberRefused, this, [this](int row, int column) {
        ui_.Show("Please enter a number.", platform::MsgIcon::Warning);
        grid_->Table()->setCurrentCell(row, column);
    });
    // The shortcuts belong to the dialog, so they work whichever widget has focus. OnInsertRow and
    // OnDeleteRow therefore do their own checks.
    auto* insertRow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    connect(insertRow, &QShortcut::activated, this, &CAddStringDlg::OnInsertRow);
    auto* deleteRow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(deleteRow, &QShortcut::activated, this, &CAddStringDlg::OnDeleteRow);

    FillList();
    int row = 0;
    // Picks the last string whose id equals selectId, and otherwise row 0; an empty list gets -1.
    for (std::size_t i = 0; i < strings_.size(); ++i)
        if (strings_[i].id == selectId) row = static_cast<int>(i);
    list_->setCurrentRow(strings_.empty() ? -1 : row);
    // ShowString is called directly because setCurrentRow emits currentRowChanged only when the
    // row actually changes.
    ShowString(list_->currentRow());
}

// filling_ is set because clearing and refilling the list moves its current row, and ShowString
// must not react before a row is chosen.
void CAddStringDlg::FillList() {
    filling_ = true;
    list_->clear();
    for (const StringDefinition& s : strings_) list_->addItem(Q(s.name));
    filling_ = false;
}

// Returns a pointer into strings_, or null when no row is current. The pointer is valid only until
// strings_ grows or shrinks, so each handler fetches it again.
StringDefinition* CAddStringDlg::Current() {
    const int row = list_->currentRow();
    return row >= 0 && row < static_cast<int>(strings_.size()) ? &strings_[static_cast<std::size_t>(row)]
                                                               : nullptr;
}

// While the boxes are set, filling_ stops their change signals from running FieldsChanged,
// OdChosen or MaterialChosen, which would mark the shown string as modified.
void CAddStringDlg::ShowString(int) {
    if (filling_) return;
    const StringDefinition* s = Current();
    filling_ = true;
    name_->setText(s ? Q(s->name) : QString());
    int od = 0;
    for (int i = 1; s && i < od_->count(); ++i)
        if (SameDiameter(od_->itemData(i).toDouble(), s->od)) od = i;
    if (s && s->od > 0 && od == 0) {  // a diameter that is not a catalogue size
        od_->addItem(Q(CFormatManager::Get(0).Format(s->od)), s->od);
        od = od_->count() - 1;
    }
    od_->setCurrentIndex(od);
    const int maker = s ? manufacturer_->findText(Q(s->manufacturer)) : 0;
    manufacturer_->setCurrentIndex(maker < 0 ? 0 : maker);
    const int material = s ? material_->findText(Q(s->material)) : 0;
    material_->setCurrentIndex(material < 0 ? 0 : material);
    // The grid is offered the catalogue walls for the string's OD; with no string, the grid is
    // emptied.
    grid_->SetSegments(s ? s->segments : std::vector<StringSegment>{},
                       s ? catalog_.ThicknessesFor(s->od) : std::vector<double>{});
    // A string on a reel (reelId not 0) is shown read-only together with the note. When no string
    // is chosen, every field is disabled as well.
    const bool loaded = s && s->reelId != 0;
    note_->setVisible(loaded);
    for (QWidget* w : std::initializer_list<QWidget*>{name_, od_, manufacturer_, material_, grid_})
        w->setEnabled(s && !loaded);
    filling_ = false;
    UpdateTotals();
}

// Copies all four form fields into the current string at once, whichever one changed. It also
// renames the list entry so the list follows the name.
void CAddStringDlg::FieldsChanged() {
    StringDefinition* s = Current();
    if (filling_ || !s) return;
    s->name = name_->text().toStdString();
    s->manufacturer = manufacturer_->currentText().toStdString();
    s->material = material_->currentText().toStdString();
    s->od = od_->currentData().toDouble();
    s->modified = true;
    if (QListWidgetItem* item = list_->currentItem()) item->setText(name_->text());
    UpdateTotals();
}

// The offered walls change first. SetThicknesses emits no changed, so FieldsChanged stores the OD
// and GridChanged then stores the segments, whose walls may have been reset to blank.
void CAddStringDlg::OdChosen() {
    if (filling_ || !Current()) return;
    grid_->SetThicknesses(catalog_.ThicknessesFor(od_->currentData().toDouble()));
    FieldsChanged();
    GridChanged();
}

// Selects the manufacturer that goes with the material. If that name is not in the box, findText
// gives -1, the box shows nothing and an empty manufacturer is stored.
void CAddStringDlg::MaterialChosen() {
    if (filling_ || !Current()) return;
    const int code = ManufacturerCodeForMaterial(material_->currentText().toStdString());
    manufacturer_->setCurrentIndex(manufacturer_->findText(ManufacturerName(code)));
    FieldsChanged();
}

// Replaces the string's segments with the whole grid, so every row is kept, blank rows included.
void CAddStringDlg::GridChanged() {
    StringDefinition* s = Current();
    if (filling_ || !s) return;
    s->segments = grid_->Segments();
    s->modified = true;
    UpdateTotals();
}

// Totals are computed from the edited copy, so they follow unsaved edits. Length uses format 2 and
// volume uses format 3.
void CAddStringDlg::UpdateTotals() {
    const StringDefinition* s = Current();
    totalLength_->setText(s ? Q(CFormatManager::Get(2).Format(s->TotalLength())) : QString());
    volume_->setText(s ? Q(CFormatManager::Get(3).Format(StringVolume(*s))) : QString());
}

// The name uses the count plus one, so it can repeat an existing name. Example: with String 1 to
// 3, deleting String 2 and pressing New gives a second "String 3". Because modified is set, Save
// writes the new string.
void CAddStringDlg::OnNew() {
    StringDefinition s;
    s.name = "String " + std::to_string(strings_.size() + 1);
    s.modified = true;
    strings_.push_back(s);
    FillList();
    list_->setCurrentRow(static_cast<int>(strings_.size()) - 1);
}

void CAddStringDlg::OnDelete() {
    const StringDefinition* s = Current();
    if (!s) {
        ui_.Show("Please choose a string from the list to delete", platform::MsgIcon::Warning);
        return;
    }
    if (s->reelId != 0) {
        ui_.Show(CStringManager::kLoadedStringCannotBeDeleted, platform::MsgIcon::Warning);
        return;
    }
    if (ui_.Ask("Are you sure you would like to delete this string?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Warning) != platform::MsgAnswer::Yes)
        return;
    // row is read before erase; s must not be used after erase because erase invalidates it.
    const int row = list_->currentRow();
    // Only a string already stored (id above 0) needs a deletion; an unsaved string is simply
    // dropped.
    if (s->id > 0) deletions_.push_back(s->id);
    strings_.erase(strings_.begin() + row);
    // The item is removed with filling_ set, so the current-row change it causes is ignored.
    // Example: deleting row 2 of 3 leaves 2 items and selects row 1; deleting the only string
    // selects -1.
    filling_ = true;
    delete list_->takeItem(row);
    filling_ = false;
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    // Called directly because after takeItem the list may already sit on the chosen row, and then
    // setCurrentRow emits nothing.
    ShowString(list_->currentRow());
}

// A loaded string's grid is disabled, but the shortcut still reaches this method, so the reel
// check is repeated here.
void CAddStringDlg::OnInsertRow() {
    const StringDefinition* s = Current();
    if (!s) return;
    if (s->reelId != 0) {
        ui_.Show(CStringManager::kLoadedStringCannotBeModified, platform::MsgIcon::Warning);
        return;
    }
    grid_->AppendRow();
}

void CAddStringDlg::OnDeleteRow() {
    const StringDefinition* s = Current();
    if (!s) return;
    if (s->reelId != 0) {
        ui_.Show(CStringManager::kLoadedStringCannotBeModified, platform::MsgIcon::Warning);
        return;
    }
    QTableWidget* t = grid_->Table();
    if (t->rowCount() == 0) return;
    // Removes the current grid row, or the last row when none is current. Only a row that holds
    // data asks for confirmation.
    const int row = t->currentRow() >= 0 ? t->currentRow() : t->rowCount() - 1;
    if (grid_->RowHasData(row) &&
        ui_.Ask("Row has data are you sure you want to delete it?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Warning) != platform::MsgAnswer::Yes)
        return;
    grid_->RemoveRow(row);
}

bool CAddStringDlg::HasChanges() const {
    if (!deletions_.empty()) return true;
    for (const StringDefinition& s : strings_)
        if (s.modified) return true;
    return false;
}

// Sends only the modified strings together with the deletion ids. On failure the message is shown
// and the copy and the deletions are kept, so Save can be tried again.
bool CAddStringDlg::Save() {
    std::vector<StringDefinition> changed;
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < strings_.size(); ++i)
        if (strings_[i].modified) {
            changed.push_back(strings_[i]);
            rows.push_back(i);
        }
    if (!manager_.SaveStrings(changed, deletions_)) {
        ui_.Show(manager_.Error().message, platform::MsgIcon::Error);
        return false;
    }
    // Writes the entries passed to SaveStrings back into their rows by the recorded indices,
    // keeping whatever SaveStrings set in them. Clearing the deletions keeps them from being sent
    // twice.
    for (std::size_t i = 0; i < rows.size(); ++i) strings_[rows[i]] = changed[i];
    deletions_.clear();
    return true;
}

}  // namespace fatigue
