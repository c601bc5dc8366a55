/*
 * Shows a comment edit above a list of predefined comments loaded from file_. exec loads the list
 * first and returns Rejected without showing the dialog when loading fails. User typing refilters
 * the list, picking an item copies its text into the edit, and a double click picks and accepts.
 */
#include "document/gui/CommentDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

CCommentDlg::CCommentDlg(std::string commentsFile, platform::IUiHost& ui, const QString& preset,
                         bool editExisting, QWidget* parent)
    : QDialog(parent), file_(std::move(commentsFile)), ui_(ui) {
    setWindowTitle(editExisting ? tr("Edit Existing Comment") : tr("Enter Comment"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("&Comment:"), this);
    edit_ = new QLineEdit(preset, this);
    edit_->setObjectName(QStringLiteral("comment"));
    label->setBuddy(edit_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("predefined"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(list_);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited fires only on user edits, not on setText, so copying a chosen item into the edit
    // does not refilter the list.
    connect(edit_, &QLineEdit::textEdited, this, &CCommentDlg::Refill);
    connect(list_, &QListWidget::itemClicked, this, &CCommentDlg::OnItemChosen);
    // currentItemChanged also covers arrow-key moves through the list.
    connect(list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item, QListWidgetItem*) { OnItemChosen(item); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        OnItemChosen(item);
        accept();
    });
}

bool CCommentDlg::LoadComments() {
    std::string error;
    if (!comments_.Load(file_, error)) {
        ui_.Show(error, platform::MsgIcon::Error);
        return false;
    }
    // Filled with an empty filter, not with the preset text.
    Refill({});
    return true;
}

int CCommentDlg::exec() {
    if (!LoadComments()) {
        // setResult keeps result() equal to the value returned when the dialog never opens.
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

QString CCommentDlg::Text() const {
    return edit_->text();
}

void CCommentDlg::Refill(const QString& typed) {
    // Without the blocker, clearing and adding items would emit currentItemChanged and overwrite
    // what the user is typing.
    const QSignalBlocker block(list_);  // refilling is not a choice
    list_->clear();
    for (const std::string& c : comments_.Filter(typed.toStdString()))
        list_->addItem(QString::fromStdString(c));
}

void CCommentDlg::OnItemChosen(QListWidgetItem* item) {
    // item is null when the current item is cleared; the edit is then left as it is.
    if (item) edit_->setText(item->text());
}
