/*
 * Two modal dialogs for custom variable definitions. CCustomVarDlg edits a working list and keeps
 * an untouched snapshot beside it. Add and Edit open CCustomVarDefDlg, store its Result() only
 * when that dialog is accepted, and then call Fill, which rebuilds the list widget, reselects a
 * row and refreshes the missing-sources label. CCustomVarDefDlg lists the header's variable names
 * as sources, preselects the ones already chosen, and refuses OK while CheckCustomSelection
 * reports a message for the type and the source count.
 */
#include "view/gui/CustomVariableDlgs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using view::CustomVariable;

CCustomVarDefDlg::CCustomVarDefDlg(const CustomVariable& initial, const JobHeader& header,
                                   platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), ui_(ui) {
    setWindowTitle(QStringLiteral("Custom Variable"));
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(QString::fromStdString(initial.name));
    name_->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Name:"), name_);
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("type"));
    for (const char* t : view::kCustomVariableTypeNames) type_->addItem(QString::fromLatin1(t));
    // Clamps a stored type index that is out of range to the first or last entry instead of
    // leaving the combo with no selection.
    type_->setCurrentIndex(std::clamp(initial.type, 0, type_->count() - 1));
    form->addRow(QStringLiteral("Type:"), type_);
    outer->addLayout(form);
    outer->addWidget(new QLabel(QStringLiteral("Variables:")));
    sources_ = new QListWidget;
    sources_->setObjectName(QStringLiteral("sources"));
    sources_->setSelectionMode(QAbstractItemView::MultiSelection);
    // The header's own columns (custom ones too, except this definition's).
    const std::string own = initial.name + "*";
    // Clamps varCount to 0..kMaxVariables so a negative or oversized count cannot index past the
    // names array.
    for (int i = 0; i < std::clamp(header.varCount, 0, kMaxVariables); ++i) {
        const std::string& n = header.names[static_cast<std::size_t>(i)].str();
        if (!initial.name.empty() && n == own) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(n), sources_);
        // Preselects sources that the header still has. A saved source missing from the header
        // gets no row, so it is absent from Result().
        item->setSelected(std::find(initial.sources.begin(), initial.sources.end(), n) !=
                          initial.sources.end());
    }
    outer->addWidget(sources_, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(box);
    resize(320, 380);
}

CustomVariable CCustomVarDefDlg::Result() const {
    CustomVariable v;
    v.name = name_->text().toStdString();
    v.type = type_->currentIndex();
    // The sources come out in list order, which is header order, not the order in which they were
    // clicked.
    for (int i = 0; i < sources_->count(); ++i)
        if (sources_->item(i)->isSelected()) v.sources.push_back(sources_->item(i)->text().toStdString());
    return v;
}

void CCustomVarDefDlg::accept() {
    const CustomVariable v = Result();
    // An empty message means the source count fits the type. Otherwise the message is shown and
    // returning early keeps the dialog open.
    if (const std::string message = view::CheckCustomSelection(v.type, v.sources.size()); !message.empty()) {
        ui_.Show(message, platform::MsgIcon::Error);
        return;
    }
    QDialog::accept();
}

CCustomVarDlg::CCustomVarDlg(view::CustomVariableList list, const JobHeader& header, platform::IUiHost& ui,
                             QWidget* parent)
    : QDialog(parent), list_(std::move(list)), before_(list_), header_(header), ui_(ui) {
    setWindowTitle(QStringLiteral("Custom Variables"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    listBox_ = new QListWidget;
    listBox_->setObjectName(QStringLiteral("definitions"));
    left->addWidget(listBox_, 1);
    missing_ = new QLabel;
    missing_->setObjectName(QStringLiteral("missing"));
    missing_->setWordWrap(true);
    missing_->setStyleSheet(QStringLiteral("color: #b00000"));
    left->addWidget(missing_);
    outer->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add..."));
    edit_ = new QPushButton(QStringLiteral("Edit..."));
    delete_ = new QPushButton(QStringLiteral("Delete"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
    for (QPushButton* b : {add_, edit_, delete_}) {
        // With auto-default off, Enter goes to the button box's OK instead of whichever of Add,
        // Edit or Delete last had focus.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    buttons->addWidget(box);
    outer->addLayout(buttons);
    connect(add_, &QPushButton::clicked, this, &CCustomVarDlg::OnAdd);
    connect(edit_, &QPushButton::clicked, this, &CCustomVarDlg::OnEdit);
    connect(delete_, &QPushButton::clicked, this, &CCustomVarDlg::OnDelete);
    connect(listBox_, &QListWidget::currentRowChanged, this, [this] { ShowMissing(); });
    connect(listBox_, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Starts with no row selected, so the missing label starts empty.
    Fill(-1);
    resize(440, 300);
}

void CCustomVarDlg::Fill(int select) {
    listBox_->clear();
    for (const CustomVariable& v : list_) {
        auto* item = new QListWidgetItem(QString::fromStdString(view::DescribeCustomVariable(v)), listBox_);
        // A definition that reads a variable the current job lacks is greyed out.
        if (!view::MissingSources(v, header_).empty()) item->setForeground(Qt::gray);
    }
    // After clear() the current row is already -1, so setCurrentRow(-1) emits no change.
    // ShowMissing is therefore called directly.
    listBox_->setCurrentRow(select);
    ShowMissing();
}

void CCustomVarDlg::ShowMissing() {
    const int row = listBox_->currentRow();
    // With no valid selection the label is cleared rather than left showing the previous
    // definition.
    if (row < 0 || row >= static_cast<int>(list_.size())) {
        missing_->clear();
        return;
    }
    const auto missing = view::MissingSources(list_[static_cast<std::size_t>(row)], header_);
    QStringList names;
    for (const std::string& m : missing) names << QString::fromStdString(m);
    missing_->setText(names.isEmpty()
                          ? QString()
                          : QStringLiteral("Not in the current header: ") + names.join(QStringLiteral(", ")));
}

void CCustomVarDlg::OnAdd() {
    // Starts from an empty definition, so no header entry is skipped as its own.
    CCustomVarDefDlg dlg(CustomVariable{}, header_, ui_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    list_.push_back(dlg.Result());
    // Selects the new definition, which is always appended last.
    Fill(static_cast<int>(list_.size()) - 1);
}

void CCustomVarDlg::OnEdit() {
    const int row = listBox_->currentRow();
    if (row < 0) {
        ui_.Show("Please select a variable from the above list", platform::MsgIcon::Error);
        return;
    }
    if (row >= static_cast<int>(list_.size())) {
        ui_.Show("Cannot edit this variable. Please delete and re-create it", platform::MsgIcon::Error);
        return;
    }
    CCustomVarDefDlg dlg(list_[static_cast<std::size_t>(row)], header_, ui_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    list_[static_cast<std::size_t>(row)] = dlg.Result();
    Fill(row);
}

void CCustomVarDlg::OnDelete() {
    const int row = listBox_->currentRow();
    if (row < 0 || row >= static_cast<int>(list_.size())) {
        ui_.Show("Please select a variable from the above list to delete", platform::MsgIcon::Error);
        return;
    }
    list_.erase(list_.begin() + row);
    // Keeps the same index, which now holds the next definition, or falls back to the new last
    // one. Deleting index 2 of three selects index 1, and deleting the only definition selects -1.
    Fill(std::min(row, static_cast<int>(list_.size()) - 1));
}

void CCustomVarDlg::accept() {
    // An unchanged list ends as a rejection, so the caller cannot tell OK from Cancel and stores
    // nothing.
    if (view::SameDefinitions(list_, before_))
        reject();
    else
        QDialog::accept();
}
