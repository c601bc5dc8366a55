#pragma once
// The two dialogs that define custom variables: the list of definitions (add, edit, delete) and
// the definition of one (name, source variables, kind). Both edit copies; the caller stores them.
#include <QDialog>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"
#include "platform/UiHost.h"
#include "view/CustomVariables.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Custom Variable": one definition. The sources list the current header's variables; OK checks
// how many are chosen for the kind and keeps the dialog open with a message when it does not fit.
class CCustomVarDefDlg : public QDialog {
    Q_OBJECT
public:
    CCustomVarDefDlg(const view::CustomVariable& initial, const JobHeader& header, platform::IUiHost& ui,
                     QWidget* parent = nullptr);
    // The definition as edited: the chosen sources in list order.
    view::CustomVariable Result() const;

    QLineEdit* NameEdit() const { return name_; }
    QListWidget* Sources() const { return sources_; }
    QComboBox* TypeCombo() const { return type_; }

    void accept() override;

private:
    platform::IUiHost& ui_;
    QLineEdit* name_;
    QListWidget* sources_;
    QComboBox* type_;
};

// "Custom Variables": the list of definitions. Exec returns Accepted only when OK closes it with
// the list changed.
class CCustomVarDlg : public QDialog {
    Q_OBJECT
public:
    CCustomVarDlg(view::CustomVariableList list, const JobHeader& header, platform::IUiHost& ui,
                  QWidget* parent = nullptr);
    const view::CustomVariableList& List() const { return list_; }

    QListWidget* ListBox() const { return listBox_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* EditButton() const { return edit_; }
    QPushButton* DeleteButton() const { return delete_; }
    // Which sources of the selected definition the current header lacks.
    QLabel* MissingLabel() const { return missing_; }

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void accept() override;

private:
    void Fill(int select);
    void ShowMissing();

    view::CustomVariableList list_;
    const view::CustomVariableList before_;
    JobHeader header_;
    platform::IUiHost& ui_;
    QListWidget* listBox_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
    QLabel* missing_;
};
