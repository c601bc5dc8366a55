#pragma once
// The "Completion Diagram" page of the job information sheet: the wellbore file's components in a
// tree, the selected component's locations in an editable list. The file is read when the page is
// made and written (whole, through a temporary file and a rename) when the sheet is confirmed.
#include <QTableWidget>
#include <QWidget>
#include <string>

#include "document/WellboreFile.h"

class QPushButton;
class QTreeWidget;

namespace platform {
class IUiHost;
}

namespace reports {

// A one-column list whose rows are edited in place: a click on the selected row, F2, or a digit or
// decimal point typed on it opens the edit box (a typed character replaces the text); Insert adds
// an empty row at the end and edits it, Down on a last row with text does the same, Delete
// removes the selected row. Esc ends an edit without a text, which removes an empty last row.
class CEditList : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kBindingRole = Qt::UserRole;  // the row's line index, -1 for a new row
    explicit CEditList(QWidget* parent = nullptr);
    // Adds an empty row at the end and opens its edit box.
    void AddRow();
    // Removes the selected row (Delete); nothing without one.
    void DeleteCurrentRow();

signals:
    // An edit ended with a text (Enter or leaving the box).
    void editEnded(int row, const QString& text);
    // The row was removed with Delete; binding is the line index it had.
    void rowDeleted(int row, int binding);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};

class CWellboreEntry : public QWidget {
    Q_OBJECT
public:
    // Reads the file at path (when not empty); a file that cannot be read is reported and the
    // page starts empty.
    CWellboreEntry(const std::string& path, platform::IUiHost& ui, QWidget* parent = nullptr);

    bool Modified() const { return modified_; }
    const WellboreLineMap& Lines() const { return lines_; }
    // Writes every line to path; false after the message when it could not be written (the old
    // file is then untouched).
    bool SaveWellboreFile(const std::string& path);

    QTreeWidget* Tree() const { return tree_; }
    CEditList* List() const { return list_; }
    // The mouse's way to what Insert and Delete do on the list.
    QPushButton* AddButton() const { return add_; }
    QPushButton* DeleteButton() const { return delete_; }
    int SelectedComponent() const { return component_; }
    void SelectComponent(int index);

private:
    void ShowComponent(int index);
    void OnEditEnded(int row, const QString& text);
    void OnRowDeleted(int row, int binding);

    platform::IUiHost& ui_;
    WellboreLineMap lines_;
    bool modified_ = false;
    int component_ = -1;
    QTreeWidget* tree_;
    CEditList* list_;
    QPushButton* add_;
    QPushButton* delete_;
};

}  // namespace reports
