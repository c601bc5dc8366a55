/*
 * Implements the wellbore completion page. CEditList is a one-column table with its own key rules
 * for adding, editing and deleting rows. CWellboreEntry ties it to a tree of components and to
 * lines_, the map from component index to that component's lines. Each row stores in kBindingRole
 * the index of its line within the current component's vector, or -1 until its first committed
 * edit. editEnded writes the text into that line or appends one and binds the row; rowDeleted
 * erases the line and renumbers later bindings. Choosing a component rebuilds the list from
 * lines_.
 */
#include "reports/gui/WellboreEntry.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "jobdata/JobFile.h"
#include "platform/Numbers.h"
#include "platform/UiHost.h"

namespace reports {

namespace {

// A location typed with the locale's decimal comma is kept with a decimal point, as the file and
// every reader of it expect ("1234,5" under a German locale becomes "1234.5").
QString NormalizeLocation(const QString& text) {
    // Only under a locale whose decimal point is a comma is anything changed.
    if (QLocale().decimalPoint() != QStringLiteral(",")) return text;
    // Exactly one comma and no point: "1.234,5" or "1,2,3" are kept as typed.
    if (!text.contains(',') || text.contains('.') || text.count(',') != 1) return text;
    QString dotted = text;
    dotted.replace(',', '.');
    const std::string s = dotted.trimmed().toStdString();
    std::size_t used = 0;
    // LeadingDouble reports in used how many characters form a number. The dotted text is kept
    // only if the whole trimmed text parsed, so "12,5x" stays unchanged.
    platform::LeadingDouble(s, &used);
    return used == s.size() && used > 0 ? dotted : text;
}

bool OpensEdit(const QKeyEvent* e) {
    const QString t = e->text();
    // Only keys that produce exactly one character can open an edit.
    if (t.size() != 1) return false;
    const QChar c = t[0];
    // Digits always open an edit; a point or comma opens one only from the keypad.
    return c.isDigit() || ((e->modifiers() & Qt::KeypadModifier) && (c == '.' || c == ','));
}

}  // namespace

// ---- CEditList ----

CEditList::CEditList(QWidget* parent) : QTableWidget(0, 1, parent) {
    setHorizontalHeaderLabels({tr("Locations")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
}

void CEditList::AddRow() {
    const int row = rowCount();
    insertRow(row);
    auto* item = new QTableWidgetItem(QString());
    // -1 marks the row as unbound, so its first committed edit appends a new line.
    item->setData(kBindingRole, -1);
    setItem(row, 0, item);
    setCurrentCell(row, 0);
    editItem(item);
}

void CEditList::DeleteCurrentRow() {
    const int row = currentRow();
    if (row < 0) return;
    // The binding is read before removeRow, which deletes the item.
    const int binding = item(row, 0) ? item(row, 0)->data(kBindingRole).toInt() : -1;
    removeRow(row);
    emit rowDeleted(row, binding);
}

void CEditList::keyPressEvent(QKeyEvent* e) {
    // While an editor is open every key goes to it unchanged.
    if (state() == QAbstractItemView::EditingState) {
        QTableWidget::keyPressEvent(e);
        return;
    }
    const int row = currentRow();
    switch (e->key()) {
        case Qt::Key_Insert:
            AddRow();
            return;
        case Qt::Key_Down:
            // Down on the last row adds a row only if that row has text; on an empty last row the
            // key is swallowed. On other rows Down moves as usual.
            if (row >= 0 && row == rowCount() - 1) {
                if (item(row, 0) && !item(row, 0)->text().isEmpty()) AddRow();
                return;
            }
            break;
        case Qt::Key_Delete:
            DeleteCurrentRow();
            return;
        case Qt::Key_F2:
            break;
        default:
            // Only a number's characters start an edit; other keys keep their list meaning.
            if (!e->text().isEmpty() && e->text()[0].isPrint() && !OpensEdit(e)) return;
            break;
    }
    QTableWidget::keyPressEvent(e);
}

void CEditList::commitData(QWidget* editor) {
    QTableWidget::commitData(editor);
    // Runs after the model took the text; the row is taken from currentRow().
    if (const auto* edit = qobject_cast<QLineEdit*>(editor)) emit editEnded(currentRow(), edit->text());
}

void CEditList::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The row is captured before the base class closes the editor.
    const int row = currentRow();
    QTableWidget::closeEditor(editor, hint);
    // Only a reverted edit (Esc) can remove the row.
    if (hint != QAbstractItemDelegate::RevertModelCache) return;
    // Esc on a row that was just added and is still empty: the row goes.
    QTableWidgetItem* it = item(row, 0);
    // A negative binding proves the row was never committed to a line, so removing it leaves
    // lines_ consistent.
    if (row >= 0 && row == rowCount() - 1 && it && it->text().isEmpty() && it->data(kBindingRole).toInt() < 0)
        removeRow(row);
}

// ---- CWellboreEntry ----

CWellboreEntry::CWellboreEntry(const std::string& path, platform::IUiHost& ui, QWidget* parent)
    : QWidget(parent), ui_(ui) {
    if (!path.empty()) {
        int error = 0;
        // On a read failure lines_ is cleared so no partial content is shown; the page is still
        // built.
        if (!ReadWellboreLines(path, lines_, error)) {
            lines_.clear();
            ui_.Show(FileErrorText(path, error), platform::MsgIcon::Error);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Wellbore Completion Item:"), this));
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    for (int i = 0; i < kWellboreComponentCount; ++i) {
        auto* item = new QTreeWidgetItem(
            tree_, {QString::fromUtf8(kWellboreNames[static_cast<std::size_t>(i)].data(),
                                      static_cast<int>(kWellboreNames[static_cast<std::size_t>(i)].size()))});
        // The stored index is the key ShowComponent looks up in lines_.
        item->setData(0, Qt::UserRole, i);
    }
    layout->addWidget(tree_, 1);
    layout->addWidget(new QLabel(tr("Location:"), this));
    list_ = new CEditList(this);
    list_->setObjectName(QStringLiteral("Locations"));
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(tr("&Add"), this);
    delete_ = new QPushButton(tr("&Delete"), this);
    delete_->setEnabled(false);
    buttons->addWidget(add_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(tr("Note: Press INS key to add an entry. DEL key to delete one."), this));
    connect(add_, &QPushButton::clicked, this, [this] {
        list_->setFocus();
        list_->AddRow();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        list_->setFocus();
        list_->DeleteCurrentRow();
    });
    // Delete has something to remove only while a row is selected.
    connect(list_, &QTableWidget::itemSelectionChanged, this,
            [this] { delete_->setEnabled(!list_->selectedItems().isEmpty()); });

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) ShowComponent(item->data(0, Qt::UserRole).toInt());
    });
    connect(list_, &CEditList::editEnded, this, &CWellboreEntry::OnEditEnded);
    connect(list_, &CEditList::rowDeleted, this, &CWellboreEntry::OnRowDeleted);
    // A component is always selected, so a new location always has a place.
    SelectComponent(0);
}

void CWellboreEntry::SelectComponent(int index) {
    if (index < 0 || index >= tree_->topLevelItemCount()) return;
    tree_->setCurrentItem(tree_->topLevelItem(index));
}

void CWellboreEntry::ShowComponent(int index) {
    component_ = index;
    // Clearing deletes the old items; the list is then refilled from lines_.
    list_->setRowCount(0);
    const auto it = lines_.find(index);
    if (it == lines_.end()) return;
    for (std::size_t k = 0; k < it->second.size(); ++k) {
        const WellboreLine& line = it->second[k];
        if (!line.isLocation) continue;
        const int row = list_->rowCount();
        list_->insertRow(row);
        auto* item = new QTableWidgetItem(QString::fromStdString(line.text));
        // k is the position in the whole vector, including lines that are not locations and so
        // have no row.
        item->setData(CEditList::kBindingRole, static_cast<int>(k));
        list_->setItem(row, 0, item);
    }
    if (list_->rowCount() > 0) list_->setCurrentCell(0, 0);
}

void CWellboreEntry::OnEditEnded(int row, const QString& typed) {
    QTableWidgetItem* item = list_->item(row, 0);
    if (!item || component_ < 0) return;
    const QString text = NormalizeLocation(typed);
    if (text != typed) {
        // Blocks the list's signals while the normalized text is written back into the item.
        const QSignalBlocker block(list_);
        item->setText(text);
    }
    // operator[] creates an empty vector for a component the file did not contain.
    std::vector<WellboreLine>& lines = lines_[component_];
    const int binding = item->data(CEditList::kBindingRole).toInt();
    // A binding outside the vector is treated as new: the line is appended and the row bound to
    // it.
    if (binding >= 0 && binding < static_cast<int>(lines.size())) {
        lines[static_cast<std::size_t>(binding)] = MakeWellboreLine(text.toStdString());
    } else {
        lines.push_back(MakeWellboreLine(text.toStdString()));
        item->setData(CEditList::kBindingRole, static_cast<int>(lines.size() - 1));
    }
    modified_ = true;
}

void CWellboreEntry::OnRowDeleted(int, int binding) {
    const auto it = lines_.find(component_);
    // Nothing is erased when the component has no lines or the row was unbound.
    if (it == lines_.end() || binding < 0 || binding >= static_cast<int>(it->second.size())) return;
    it->second.erase(it->second.begin() + binding);
    // Rows bound to later lines move up with them.
    for (int r = 0; r < list_->rowCount(); ++r) {
        QTableWidgetItem* item = list_->item(r, 0);
        const int b = item ? item->data(CEditList::kBindingRole).toInt() : -1;
        // Deleting binding 2 turns bindings 3 and 5 into 2 and 4, keeping every row pointed at its
        // line.
        if (b > binding) item->setData(CEditList::kBindingRole, b - 1);
    }
    modified_ = true;
}

bool CWellboreEntry::SaveWellboreFile(const std::string& path) {
    // SaveWellboreLines returns 0 on success; modified_ is not reset by saving.
    if (SaveWellboreLines(path, lines_) == 0) return true;
    ui_.Show(WellboreSaveErrorText(path), platform::MsgIcon::Error, kWellboreSaveCaption);
    return false;
}

}  // namespace reports
