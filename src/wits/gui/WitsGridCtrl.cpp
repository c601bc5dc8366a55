/*
 * Edits a list of WITS field mappings as a four-column table whose name, record and item cells are
 * picked from drop-downs, and converts between that table and wits::WitsFields. LoadFields fills
 * the rows with loading_ set, so the itemChanged handler neither marks the grid modified nor
 * reacts to its own writes. Fields reads the rows back by taking the leading number of the record
 * and item texts that RecordText and ItemText produce. A row's item drop-down depends on that
 * row's record cell, and changing the record relabels or blanks the item cell.
 */
#include "wits/gui/WitsGridCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/Numbers.h"
#include "wits/WitsTable.h"

namespace {

// Role on the "Enabled" cell that carries the row's var number, which no column shows; AppendRow
// stores it and Fields reads it back.
constexpr int kVarNoRole = Qt::UserRole + 1;

// Record and item cells hold texts like "5 - name" or a bare number, so the number is recovered
// from the leading digits; a missing cell counts as 0.
int LeadingNumber(const QTableWidgetItem* item) {
    return item ? platform::LeadingInt(item->text().toStdString()) : 0;
}

// Drop-downs for the name, record and item columns.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    explicit ChoiceDelegate(CStravikToWitsGridCtrl* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // The object name lets EndEdit find this editor among the viewport's children.
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("gridChoice"));
        if (index.column() == CStravikToWitsGridCtrl::kFieldName) {
            box->addItems(grid_->FieldNameChoices());
            // A name the job does not have (yet) may still be typed.
            box->setEditable(true);
        } else if (index.column() == CStravikToWitsGridCtrl::kRecord) {
            for (const auto& [record, items] : wits::WitsRecordTable::Builtin().Records())
                box->addItem(CStravikToWitsGridCtrl::RecordText(record));
        } else {
            // The item list comes from the record chosen in the same row, so a record without a
            // built-in item list gives an empty drop-down.
            const int record = LeadingNumber(grid_->item(index.row(), CStravikToWitsGridCtrl::kRecord));
            if (const auto* items = wits::WitsRecordTable::Builtin().Record(record))
                for (const wits::WitsItemDef& d : *items)
                    box->addItem(CStravikToWitsGridCtrl::ItemText(record, d.item));
        }
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        const QString text = index.data().toString();
        // Text that is not in the list survives only in the editable name box; the record and item
        // boxes keep the entry they already show, which setModelData then writes.
        const int at = box->findText(text);
        if (at >= 0)
            box->setCurrentIndex(at);
        else if (box->isEditable())
            box->setEditText(text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Writes the shown text back, e.g. "5 - name" for the item column, so that Fields can
        // parse its leading number.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    CStravikToWitsGridCtrl* grid_;
};

}  // namespace

void SetWitsColumnWidths(QTableWidget& grid, std::initializer_list<int> widths) {
    QHeaderView* header = grid.horizontalHeader();
    int total = 0;
    int c = 0;
    for (const int w : widths) {
        if (c >= grid.columnCount()) break;
        // Entries beyond the grid's columns are ignored, and columns without an entry keep their
        // width. Example: with {70, 180, 75, 220} and a header hint of 90 for the first column,
        // that column gets 90 and total becomes 565.
        const int width = std::max(w, header->sectionSizeHint(c));
        grid.setColumnWidth(c++, width);
        total += width;
    }
    // Row numbers up to four digits, the frame and a vertical scroll bar besides the columns.
    const QHeaderView* rows = grid.verticalHeader();
    // A hidden row header takes no width; otherwise it gets at least the width of five digits.
    const int rowNumbers = rows->isHidden()
                               ? 0
                               : std::max(rows->sizeHint().width(),
                                          rows->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    grid.setMinimumWidth(total + rowNumbers + 2 * grid.frameWidth() +
                         grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid));
}

CStravikToWitsGridCtrl::CStravikToWitsGridCtrl(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
    setObjectName(QStringLiteral("witsGrid"));
    setHorizontalHeaderLabels({QStringLiteral("Enabled"), QStringLiteral("Field Name"),
                               QStringLiteral("WITS Table"), QStringLiteral("WITS Data ID")});
    // Relative widths 70 : 180 : 75 : 220.
    SetWitsColumnWidths(*this, {70, 180, 75, 220});
    horizontalHeader()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Any trigger, including a single click or typing, opens the delegate's drop-down.
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    auto* delegate = new ChoiceDelegate(this);
    // One delegate serves all three choice columns; it is parented to the grid and switches on the
    // column index.
    for (int c : {kFieldName, kRecord, kItem}) setItemDelegateForColumn(c, delegate);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == kEnabled) ToggleAllEnabled();
    });
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* changed) {
        // Programmatic fills run with loading_ set and do not count as user edits; check-box
        // toggles, including those from ToggleAllEnabled, do count.
        if (loading_) return;
        modified_ = true;
        // Another record: the item is chosen again from that record's list.
        if (changed->column() == kRecord) {
            if (QTableWidgetItem* i = item(changed->row(), kItem)) {
                const int record = LeadingNumber(changed);
                const int itemNo = LeadingNumber(i);
                // setText emits itemChanged again, and loading_ keeps that nested call from
                // marking or relabelling anything. Example: the record goes from 1 to 2 while the
                // item cell shows item 5; if record 2 has item 5, the cell gets record 2's text
                // for it, otherwise it is emptied.
                loading_ = true;
                i->setText(wits::WitsRecordTable::Builtin().Find(record, itemNo) ? ItemText(record, itemNo)
                                                                                 : QString());
                loading_ = false;
            }
        }
    });
}

void CStravikToWitsGridCtrl::SetVariableNames(const QStringList& names) {
    // Replaces the list wholesale; only drop-downs opened afterwards show the new names.
    variables_ = names;
}

QStringList CStravikToWitsGridCtrl::FieldNameChoices() const {
    // "Date" and "Time" always lead, followed by the variables in the given order, duplicates
    // included.
    return QStringList{QStringLiteral("Date"), QStringLiteral("Time")} + variables_;
}

QString CStravikToWitsGridCtrl::RecordText(int record) {
    const std::string_view title = wits::WitsRecordTable::Title(record);
    // A record without a title falls back to its number, and a record of 0 or below gives an empty
    // cell.
    return title.empty() ? (record > 0 ? QString::number(record) : QString())
                         : QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

QString CStravikToWitsGridCtrl::ItemText(int record, int item) {
    // Item 0 or below means no item is chosen and shows as an empty cell.
    if (item <= 0) return {};
    if (const wits::WitsItemDef* d = wits::WitsRecordTable::Builtin().Find(record, item))
        return QStringLiteral("%1 - %2").arg(item).arg(QString::fromStdString(d->name));
    // An item beyond the published ones (custom records) keeps its number.
    return QString::number(item);
}

void CStravikToWitsGridCtrl::AppendRow(const wits::WitsField& f) {
    const int row = rowCount();
    insertRow(row);
    auto* check = new QTableWidgetItem();
    // Without ItemIsEditable, only the check state of this cell can change.
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    check->setCheckState(f.enabled ? Qt::Checked : Qt::Unchecked);
    check->setData(kVarNoRole, static_cast<int>(f.varNo));
    setItem(row, kEnabled, check);
    setItem(row, kFieldName, new QTableWidgetItem(QString::fromStdString(f.name)));
    setItem(row, kRecord, new QTableWidgetItem(RecordText(f.record)));
    setItem(row, kItem, new QTableWidgetItem(ItemText(f.record, f.item)));
}

void CStravikToWitsGridCtrl::LoadFields(const wits::WitsFields& fields) {
    loading_ = true;
    // The rows are dropped and rebuilt while loading_ is set, so filling them neither runs the
    // record handler nor sets modified_.
    setRowCount(0);
    bool date = false, time = false;
    for (const auto& f : fields) {
        // Names are matched exactly and case-sensitively, so a field named "date" does not prevent
        // the default Date row.
        date = date || f.name == "Date";
        time = time || f.name == "Time";
    }
    // The default rows take var number 0 and come before all loaded fields.
    if (!date) AppendRow({"Date", "", 1, 5, 0, true});
    if (!time) AppendRow({"Time", "", 1, 6, 0, true});
    for (const auto& f : fields) AppendRow(f);
    loading_ = false;
    // A freshly loaded grid counts as unmodified; callers that load from a file set the flag
    // again.
    modified_ = false;
}

wits::WitsFields CStravikToWitsGridCtrl::Fields() const {
    wits::WitsFields out;
    for (int r = 0; r < rowCount(); ++r) {
        wits::WitsField f;
        const QTableWidgetItem* check = item(r, kEnabled);
        // A row missing its check cell reads as disabled, with var number 0.
        f.enabled = check && check->checkState() == Qt::Checked;
        f.varNo = static_cast<std::int16_t>(check ? check->data(kVarNoRole).toInt() : 0);
        // Names are trimmed, and a missing name cell leaves the name empty.
        if (const QTableWidgetItem* n = item(r, kFieldName)) f.name = n->text().trimmed().toStdString();
        f.record = LeadingNumber(item(r, kRecord));
        f.item = LeadingNumber(item(r, kItem));
        out.push_back(std::move(f));
    }
    return out;
}

void CStravikToWitsGridCtrl::AddRow() {
    // The new row's var number is the row count before insertion, e.g. 3 when three rows exist; it
    // is not checked against var numbers already in use.
    AppendRow({"", "", 0, 0, static_cast<std::int16_t>(rowCount()), true});
    modified_ = true;
}

void CStravikToWitsGridCtrl::DeleteRow(int row) {
    if (rowCount() == 0) return;
    // An index outside the rows, such as -1, removes the last row; with no rows nothing happens.
    if (row < 0 || row >= rowCount()) row = rowCount() - 1;
    removeRow(row);
    modified_ = true;
}

void CStravikToWitsGridCtrl::ClearRows() {
    loading_ = true;
    setRowCount(0);
    // Unlike LoadFields, this adds no Date or Time rows, and the grid ends up marked modified.
    for (int i = 1; i <= kClearedRows; ++i) AppendRow({"", "", 0, 0, static_cast<std::int16_t>(i), true});
    loading_ = false;
    modified_ = true;
}

void CStravikToWitsGridCtrl::ToggleAllEnabled() {
    // One unchecked row makes the click check every row; all rows are unchecked only when every
    // row is checked or there are no rows.
    bool anyClear = false;
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, kEnabled) && item(r, kEnabled)->checkState() != Qt::Checked) anyClear = true;
    for (int r = 0; r < rowCount(); ++r)
        if (QTableWidgetItem* i = item(r, kEnabled)) i->setCheckState(anyClear ? Qt::Checked : Qt::Unchecked);
}

void CStravikToWitsGridCtrl::EndEdit() {
    // Without an open editor there is nothing to commit.
    if (state() != QAbstractItemView::EditingState) return;
    // The open editor is a drop-down made by the delegate directly on the viewport.
    for (QComboBox* editor :
         viewport()->findChildren<QComboBox*>(QStringLiteral("gridChoice"), Qt::FindDirectChildrenOnly)) {
        if (!editor->isVisible()) continue;
        // commitData runs the delegate's setModelData, so the chosen text reaches the cell before
        // the editor closes; hidden editors are skipped.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}
