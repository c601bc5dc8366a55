/*
 * Builds the Load String dialog: a list of the manager's strings, each item holding its id as user
 * data, beside a details form that ShowDetails refills whenever the current row changes. Selected
 * turns the current item back into a StringDefinition through FindString, and ShowDetails and
 * OnLoad both go through it, so the details shown and the load act on the same string. OnLoad asks
 * for confirmation, loads the string on the reel given at construction, and accepts the dialog
 * only when the manager reports success.
 */
#include "fatigue/gui/LoadStringDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "fatigue/Formatters.h"

namespace fatigue {

CFatigueLoadManagerString::CFatigueLoadManagerString(CStringManager& strings, std::int64_t reelId,
                                                     platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), strings_(strings), reelId_(reelId), ui_(ui) {
    setWindowTitle(QStringLiteral("Load String"));
    auto* listBox = new QGroupBox(QStringLiteral("Defined Strings"));
    list_ = new QListWidget;
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->addWidget(list_);
    for (const StringDefinition& s : strings_.Strings()) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(s.name)).arg(s.id));
        // The id is kept as user data rather than parsed back from the "%1 (%2)" text, so two
        // strings with the same name stay distinct.
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(s.id));
        list_->addItem(item);
    }

    auto* details = new QGroupBox(QStringLiteral("String Details"));
    auto* form = new QFormLayout(details);
    form->addRow(QStringLiteral("Name:"), name_ = new QLabel);
    form->addRow(QStringLiteral("Manufacturer:"), manufacturer_ = new QLabel);
    form->addRow(QStringLiteral("Material:"), material_ = new QLabel);
    form->addRow(QStringLiteral("OD:"), od_ = new QLabel);
    note_ = new QLabel(QStringLiteral("Note: This String is already loaded."));
    form->addRow(note_);

    load_ = new QPushButton(QStringLiteral("Load String"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->addButton(load_, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(load_, &QPushButton::clicked, this, &CFatigueLoadManagerString::OnLoad);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowDetails(); });

    auto* top = new QHBoxLayout;
    top->addWidget(listBox);
    top->addWidget(details);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // At this point no row is current yet, so the form starts empty, the note hidden and Load
    // enabled; pressing Load then gets OnLoad's no-selection warning.
    ShowDetails();
}

const StringDefinition* CFatigueLoadManagerString::Selected() const {
    const QListWidgetItem* item = list_->currentItem();
    // No current item gives nullptr; otherwise the result is whatever FindString returns for the
    // stored id.
    return item ? strings_.FindString(item->data(Qt::UserRole).toLongLong()) : nullptr;
}

void CFatigueLoadManagerString::ShowDetails() {
    const StringDefinition* s = Selected();
    name_->setText(s ? QString::fromStdString(s->name) : QString());
    manufacturer_->setText(s ? QString::fromStdString(s->manufacturer) : QString());
    material_->setText(s ? QString::fromStdString(s->material) : QString());
    od_->setText(s ? QString::fromStdString(CFormatManager::Get(0).Format(s->od)) : QString());
    // A reelId of 0 marks a string on no reel; any other value, even this dialog's own reelId_,
    // hides Load behind the note.
    const bool loaded = s && s->reelId != 0;
    note_->setVisible(loaded);
    load_->setEnabled(!loaded);
}

void CFatigueLoadManagerString::OnLoad() {
    const StringDefinition* s = Selected();
    if (!s) {
        ui_.Show("Please select string before loading", platform::MsgIcon::Warning);
        return;
    }
    if (ui_.Ask("Are you sure you want to load this string?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Warning) != platform::MsgAnswer::Yes)
        return;
    // On failure the manager's Error() text is shown and the dialog stays open, so another string
    // can be chosen.
    if (!strings_.LoadStringOnReel(s->id, reelId_)) {
        ui_.Show(strings_.Error().message, platform::MsgIcon::Error);
        return;
    }
    accept();
}

}  // namespace fatigue
