#pragma once
// The mapping grid of the WITS0 output dialogs: one row per mapping entry with the columns
// "Enabled" (check box), "Field Name" (drop-down of "Date", "Time" and the job's variables),
// "WITS Table" (drop-down of the records) and "WITS Data ID" (drop-down of the chosen record's
// items, "N - name"). Clicking the "Enabled" header ticks every row when any was clear, else
// clears them all. Each row keeps its var number.
#include <QStringList>
#include <QTableWidget>
#include <initializer_list>

#include "wits/WitsField.h"

// Gives the grid's columns their relative widths, each widened to what its header text needs (a
// header is never cut), and makes the grid at least as wide as all its columns, so that none is
// out of sight when the dialog opens.
void SetWitsColumnWidths(QTableWidget& grid, std::initializer_list<int> widths);

class CStravikToWitsGridCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum Column { kEnabled = 0, kFieldName = 1, kRecord = 2, kItem = 3, kColumnCount = 4 };
    static constexpr int kClearedRows = 32;

    explicit CStravikToWitsGridCtrl(QWidget* parent = nullptr);

    // The names offered in "Field Name" besides "Date" and "Time".
    void SetVariableNames(const QStringList& names);
    QStringList FieldNameChoices() const;

    // Replaces the rows; "Date" (record 1 item 5) and "Time" (record 1 item 6) rows come first
    // when the fields have none.
    void LoadFields(const wits::WitsFields& fields);
    // Per row: enabled, var number, name, and the leading numbers of the record and item cells.
    wits::WitsFields Fields() const;

    void AddRow();
    // The given row, or the last one when row is -1.
    void DeleteRow(int row);
    // kClearedRows empty rows with var numbers 1 to 32.
    void ClearRows();
    void ToggleAllEnabled();
    // Ends a cell edit in progress, keeping what was chosen.
    void EndEdit();
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // Cell texts for a record and an item as the drop-downs show them.
    static QString RecordText(int record);
    static QString ItemText(int record, int item);

private:
    void AppendRow(const wits::WitsField& field);
    QStringList variables_;
    bool modified_ = false;
    bool loading_ = false;
};
