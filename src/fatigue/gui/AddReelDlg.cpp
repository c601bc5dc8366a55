/*
 * A Qt dialog for editing reels. The manager's reels fill the dialog's reels_ list and a list
 * widget, the current row's fields appear in line edits and combo boxes, and edits are written
 * straight back into reels_ and marked modified. New, Duplicate and Delete change only reels_ and
 * the pending deletions; Save sends the modified reels and the deletions to
 * CReelManager::SaveReels in one call. The filling_ flag marks programmatic widget updates so
 * their change signals do not write back into the reels. A capacity box shows MaxReelLength for
 * the current reel and a chosen pipe diameter.
 */
#include "fatigue/gui/AddReelDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "fatigue/Formatters.h"
#include "fatigue/ReelCapacity.h"
#include "platform/Numbers.h"

namespace fatigue {

namespace {

// Inclusive range outside which a typed core diameter prompts a warning. For example, 8 or 4000
// asks, while 12 does not.
constexpr int kCoreMin = 12;
constexpr int kCoreMax = 3600;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The integer taken from the trimmed field text by platform::LeadingInt. FieldsChanged reads every
// numeric field through it.
int TypedInt(const QString& text) {
    return platform::LeadingInt(text.trimmed().toStdString());
}

CAddReelDlg::CAddReelDlg(CReelManager& reels, const CStringManager& strings, const MaterialCatalog& catalog,
                         platform::IUiHost& ui, std::int64_t selectId, QWidget* parent)
    : CSaveOnCloseDlg(ui, parent), manager_(reels), strings_(strings), reels_(reels.Reels()) {
    setWindowTitle(QStringLiteral("Reel Management"));

    auto* listBox = new QGroupBox(QStringLiteral("Existing Reels:"));
    list_ = new QListWidget;
    auto* newButton = new QPushButton(QStringLiteral("New"));
    auto* duplicate = new QPushButton(QStringLiteral("Duplicate"));
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(newButton);
    listButtons->addWidget(duplicate);
    listButtons->addWidget(remove);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->addWidget(list_);
    listLayout->addLayout(listButtons);

    auto* definition = new QGroupBox(QStringLiteral("Reel Definition"));
    auto* form = new QFormLayout(definition);
    auto intEdit = [this] {
        auto* e = new QLineEdit;
        e->setValidator(new QIntValidator(0, 999999, e));
        return e;
    };
    form->addRow(QStringLiteral("Reel Name:"), name_ = new QLineEdit);
    form->addRow(QStringLiteral("Type:"), type_ = new QComboBox);
    form->addRow(QStringLiteral("Model:"), model_ = new QLineEdit);
    form->addRow(QStringLiteral("Core Dia (in):"), core_ = intEdit());
    form->addRow(QStringLiteral("Flange Dia (in):"), flange_ = intEdit());
    form->addRow(QStringLiteral("Empty Weight (lbs):"), weight_ = intEdit());
    form->addRow(QStringLiteral("Width (in):"), width_ = intEdit());
    // A blank first entry with id 0 stands for no type. A reel with reelTypeId 0, or one whose
    // type is not listed, shows this entry.
    type_->addItem(QString(), QVariant::fromValue<qlonglong>(0));
    for (const ReelType& t : manager_.ReelTypes())
        type_->addItem(Q(t.description), QVariant::fromValue<qlonglong>(t.id));

    auto* capacity = new QGroupBox(QStringLiteral("Capacity Calculation"));
    auto* capForm = new QFormLayout(capacity);
    capForm->addRow(QStringLiteral("Pipe OD:"), pipeOd_ = new QComboBox);
    capForm->addRow(QStringLiteral("Max Length:"), maxLength_ = new QLabel);
    // The blank entry at index 0 means no diameter is chosen, and UpdateCapacity then clears the
    // result.
    pipeOd_->addItem(QString(), 0.0);
    for (double od : catalog.Diameters()) pipeOd_->addItem(Q(CFormatManager::Get(0).Format(od)), od);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(definition);
    right->addWidget(capacity);
    auto* top = new QHBoxLayout;
    top->addWidget(listBox);
    top->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    connect(newButton, &QPushButton::clicked, this, &CAddReelDlg::OnNew);
    connect(duplicate, &QPushButton::clicked, this, &CAddReelDlg::OnDuplicate);
    connect(remove, &QPushButton::clicked, this, &CAddReelDlg::OnDelete);
    connect(list_, &QListWidget::currentRowChanged, this, &CAddReelDlg::ShowReel);
    // textEdited fires only on user edits, not on setText, so showing a reel does not mark it
    // modified.
    for (QLineEdit* e : {name_, model_, core_, flange_, weight_, width_})
        connect(e, &QLineEdit::textEdited, this, &CAddReelDlg::FieldsChanged);
    connect(type_, &QComboBox::currentIndexChanged, this, &CAddReelDlg::FieldsChanged);
    // The range check waits until editing finishes rather than firing on each keystroke.
    connect(core_, &QLineEdit::editingFinished, this, &CAddReelDlg::CheckCoreDiameter);
    connect(pipeOd_, &QComboBox::currentIndexChanged, this, &CAddReelDlg::UpdateCapacity);

    FillList();
    int row = 0;
    // The last reel whose id equals selectId is preselected. With no match the first row is
    // chosen, and an empty list selects none.
    for (std::size_t i = 0; i < reels_.size(); ++i)
        if (reels_[i].id == selectId) row = static_cast<int>(i);
    list_->setCurrentRow(reels_.empty() ? -1 : row);
    // Called directly because setCurrentRow emits no change when the row stays the same, as with
    // -1 on an empty list. The fields must still be cleared and disabled in that case.
    ShowReel(list_->currentRow());
}

void CAddReelDlg::FillList() {
    const int row = list_->currentRow();
    // clear and addItem move the current row, and filling_ keeps those signals from reaching
    // ShowReel.
    filling_ = true;
    list_->clear();
    for (const Reel& r : reels_) list_->addItem(Q(r.name));
    filling_ = false;
    // The previous row is restored when it still exists.
    if (row >= 0 && row < list_->count()) list_->setCurrentRow(row);
}

Reel* CAddReelDlg::Current() {
    const int row = list_->currentRow();
    // The pointer goes into reels_ and becomes stale once reels_ grows or shrinks.
    return row >= 0 && row < static_cast<int>(reels_.size()) ? &reels_[static_cast<std::size_t>(row)]
                                                             : nullptr;
}

void CAddReelDlg::ShowReel(int) {
    if (filling_) return;
    const Reel* r = Current();
    // Setting the type combo emits currentIndexChanged. Without filling_, that signal would reach
    // FieldsChanged and mark the reel modified.
    filling_ = true;
    name_->setText(r ? Q(r->name) : QString());
    model_->setText(r ? Q(r->model) : QString());
    core_->setText(r ? QString::number(r->coreDiaIn) : QString());
    flange_->setText(r ? QString::number(r->flangeDiaIn) : QString());
    weight_->setText(r ? QString::number(r->emptyWeightLbs) : QString());
    width_->setText(r ? QString::number(r->widthIn) : QString());
    const int type = r ? type_->findData(QVariant::fromValue<qlonglong>(r->reelTypeId)) : 0;
    // findData gives -1 for an unlisted type id, which falls back to the blank entry.
    type_->setCurrentIndex(type < 0 ? 0 : type);
    for (QWidget* w : std::initializer_list<QWidget*>{name_, model_, core_, flange_, weight_, width_, type_})
        w->setEnabled(r != nullptr);
    filling_ = false;
    UpdateCapacity();
}

void CAddReelDlg::FieldsChanged() {
    if (filling_) return;
    Reel* r = Current();
    if (!r) return;
    r->name = name_->text().toStdString();
    r->model = model_->text().toStdString();
    // Every field is reread from its editor, not only the one that changed.
    r->coreDiaIn = TypedInt(core_->text());
    r->flangeDiaIn = TypedInt(flange_->text());
    r->emptyWeightLbs = TypedInt(weight_->text());
    r->widthIn = TypedInt(width_->text());
    r->reelTypeId = type_->currentData().toLongLong();
    r->modified = true;
    if (QListWidgetItem* item = list_->currentItem()) item->setText(name_->text());
    UpdateCapacity();
}

void CAddReelDlg::CheckCoreDiameter() {
    const Reel* r = Current();
    // isModified limits the prompt to real edits since the last check. It is cleared at once so
    // leaving the field again does not ask twice.
    if (!r || filling_ || !core_->isModified()) return;
    core_->setModified(false);
    const int v = r->coreDiaIn;
    if (v >= kCoreMin && v <= kCoreMax) return;
    const QString text =
        QStringLiteral(
            "The value entered for '%1': %2, should be between %3 and %4. Do you want to continue?")
            .arg(QStringLiteral("Core Dia"))
            .arg(v)
            .arg(kCoreMin)
            .arg(kCoreMax);
    // Answering No returns focus to the field. The value stays in the reel either way.
    if (ui_.Ask(text.toStdString(), platform::MsgButtons::YesNo, platform::MsgIcon::Warning) ==
        platform::MsgAnswer::No)
        core_->setFocus();
}

void CAddReelDlg::UpdateCapacity() {
    const Reel* r = Current();
    const double od = pipeOd_->currentData().toDouble();
    // Index 0 is the blank entry, so no capacity is shown until a diameter is picked.
    if (!r || pipeOd_->currentIndex() <= 0) {
        maxLength_->clear();
        return;
    }
    const double length = MaxReelLength(r->flangeDiaIn, r->coreDiaIn, r->widthIn, od);
    maxLength_->setText(Q(platform::FormatFixed(length, 2) + " in"));
}

void CAddReelDlg::OnNew() {
    Reel r;
    // Named after the count; for example, with three reels listed the new one is "Reel 4".
    r.name = "Reel " + std::to_string(reels_.size() + 1);
    r.modified = true;
    reels_.push_back(r);
    FillList();
    list_->setCurrentRow(static_cast<int>(reels_.size()) - 1);
}

void CAddReelDlg::OnDuplicate() {
    const Reel* r = Current();
    if (!r) {
        ui_.Show("Please choose a reel from the above list to duplicate", platform::MsgIcon::Warning);
        return;
    }
    Reel copy = *r;
    // The copy gets id 0 and keeps the other fields. For example, "Main" becomes "Main(copy)".
    copy.id = 0;
    copy.name += "(copy)";
    copy.modified = true;
    reels_.push_back(copy);
    FillList();
    list_->setCurrentRow(static_cast<int>(reels_.size()) - 1);
}

void CAddReelDlg::OnDelete() {
    const Reel* r = Current();
    if (!r) {
        ui_.Show("Please choose a reel from the list to delete", platform::MsgIcon::Warning);
        return;
    }
    // Checked against the string list last loaded. A reel without a positive id skips this check.
    if (r->id > 0 && strings_.StringOnReel(r->id)) {
        ui_.Show(CReelManager::kReelCarriesString, platform::MsgIcon::Warning);
        return;
    }
    if (ui_.Ask("Are you sure you would like to delete this reel?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Warning) != platform::MsgAnswer::Yes)
        return;
    const int row = list_->currentRow();
    // Only reels with a positive id are queued for deletion. Any other reel simply leaves the
    // list.
    if (r->id > 0) deletions_.push_back(r->id);
    reels_.erase(reels_.begin() + row);
    filling_ = true;
    delete list_->takeItem(row);
    filling_ = false;
    // Selects the row that slid into place, or else the new last row; an emptied list gets -1. For
    // example, deleting row 2 of 3 selects row 1.
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    ShowReel(list_->currentRow());
}

bool CAddReelDlg::HasChanges() const {
    if (!deletions_.empty()) return true;
    for (const Reel& r : reels_)
        if (r.modified) return true;
    return false;
}

bool CAddReelDlg::Save() {
    std::vector<Reel> changed;
    std::vector<int> rows;
    for (std::size_t i = 0; i < reels_.size(); ++i) {
        const Reel& r = reels_[i];
        if (!r.modified) continue;
        const int row = static_cast<int>(i);
        // Each modified reel may trigger a prompt. Answering No selects that reel, focuses the
        // field and saves nothing.
        if (r.reelTypeId == 0 &&
            ui_.Ask("Reel Type has not been selected for Reel Named: " + r.name +
                        ". Would you like to continue saving?",
                    platform::MsgButtons::YesNo, platform::MsgIcon::Error) == platform::MsgAnswer::No) {
            list_->setCurrentRow(row);
            type_->setFocus();
            return false;
        }
        // For example, flange 40 with core 48 asks whether to continue.
        if (r.flangeDiaIn < r.coreDiaIn) {
            char text[256];
            std::snprintf(
                text, sizeof text,
                "Flange diameter (%d) should be greater than core diameter (%d). Would you like to continue "
                "saving?",
                r.flangeDiaIn, r.coreDiaIn);
            if (ui_.Ask(text, platform::MsgButtons::YesNo, platform::MsgIcon::Warning) ==
                platform::MsgAnswer::No) {
                list_->setCurrentRow(row);
                flange_->setFocus();
                return false;
            }
        }
        changed.push_back(r);
        rows.push_back(row);
    }
    if (!manager_.SaveReels(changed, deletions_)) {
        ui_.Show(manager_.Error().message, platform::MsgIcon::Error);
        return false;
    }
    // rows holds each saved reel's index in reels_. After SaveReels succeeds, the entries in
    // changed are written back to those positions.
    for (std::size_t i = 0; i < rows.size(); ++i) reels_[static_cast<std::size_t>(rows[i])] = changed[i];
    deletions_.clear();
    return true;
}

}  // namespace fatigue
