#pragma once
// The comment dialog: an edit field and the list of predefined comments ("Comments.txt" in the base
// folder), filtered as the operator types. A double click on a comment confirms it.
#include <QDialog>
#include <QString>

#include "document/PredefinedComments.h"
#include "platform/UiHost.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;

class CCommentDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 148;

    // commentsFile: the predefined comments. editExisting: the caller edits a stored comment.
    CCommentDlg(std::string commentsFile, platform::IUiHost& ui, const QString& preset = {},
                bool editExisting = false, QWidget* parent = nullptr);

    // Reads the predefined comments; when the file cannot be opened the error is shown and the
    // dialog ends as cancelled without showing itself.
    int exec() override;

    // The edit field's text as typed.
    QString Text() const;
    QLineEdit* Edit() const { return edit_; }
    QListWidget* List() const { return list_; }
    // Reads the file and fills the list (done by exec); false after showing the error.
    bool LoadComments();

private:
    void Refill(const QString& typed);
    void OnItemChosen(QListWidgetItem* item);

    std::string file_;
    platform::IUiHost& ui_;
    PredefinedComments comments_;
    QLineEdit* edit_;
    QListWidget* list_;
};
