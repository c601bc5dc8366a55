#pragma once
// "String Management": the strings as an editable copy with their segment grid (thickness from the
// catalogue sizes of the string's OD, length in feet, weld type, derating), totals, and Save, which
// writes every change in one transaction. Values are kept in metres.
#include <QDialog>
#include <cstdint>
#include <vector>

#include "fatigue/MaterialCatalog.h"
#include "fatigue/StringManager.h"
#include "fatigue/gui/SaveOnCloseDlg.h"
#include "platform/UiHost.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace fatigue {

// The segment grid.
class CFatigueGridCtrl : public QWidget {
    Q_OBJECT
public:
    enum Column : int { kThickness, kLength, kWeld, kDerating, kColumns };
    explicit CFatigueGridCtrl(QWidget* parent = nullptr);

    // Shows segments with the thicknesses offered for the string's OD.
    void SetSegments(const std::vector<StringSegment>& segments, const std::vector<double>& thicknesses);
    // Offers new thicknesses in every row (keeping each row's value when it is among them).
    void SetThicknesses(const std::vector<double>& thicknesses);
    std::vector<StringSegment> Segments() const;
    void AppendRow();
    void RemoveRow(int row);
    bool RowHasData(int row) const;

    QTableWidget* Table() const { return table_; }
    QComboBox* ThicknessBox(int row) const;
    QComboBox* WeldBox(int row) const;

    // At least as wide as every heading with the style in force: the stretched columns share what
    // the grid gets, so none is cut ("Thickness (in)", "Derating (%)").
    QSize minimumSizeHint() const override;

signals:
    void changed();
    // A length or derating was typed without a number; the cell shows its earlier text again.
    void numberRefused(int row, int column);

private:
    // Where a number cell keeps the last text it accepted.
    static constexpr int kAcceptedText = Qt::UserRole + 1;

    void AddRow(const StringSegment& s);
    bool AcceptTyped(QTableWidgetItem* item);
    void FillThicknessBox(QComboBox* box, double value) const;

    QTableWidget* table_;
    std::vector<double> thicknesses_;
    bool filling_ = false;
};

class CAddStringDlg : public CSaveOnCloseDlg {
    Q_OBJECT
public:
    // strings: loaded by the caller; selectId: the string to show first (0: the first).
    CAddStringDlg(CStringManager& strings, const MaterialCatalog& catalog, platform::IUiHost& ui,
                  std::int64_t selectId = 0, QWidget* parent = nullptr);

    void OnNew();
    void OnDelete();
    // Ctrl+I and Ctrl+D.
    void OnInsertRow();
    void OnDeleteRow();
    bool Save() override;

    const std::vector<StringDefinition>& EditedStrings() const { return strings_; }
    bool HasChanges() const override;

    QListWidget* StringList() const { return list_; }
    QLineEdit* NameEdit() const { return name_; }
    QComboBox* OdBox() const { return od_; }
    QComboBox* ManufacturerBox() const { return manufacturer_; }
    QComboBox* MaterialBox() const { return material_; }
    CFatigueGridCtrl* Grid() const { return grid_; }
    QLabel* TotalLengthLabel() const { return totalLength_; }
    QLabel* VolumeLabel() const { return volume_; }
    QLabel* LoadedNote() const { return note_; }

private:
    void FillList();
    void ShowString(int row);
    void FieldsChanged();
    void OdChosen();
    void MaterialChosen();
    void GridChanged();
    void UpdateTotals();
    StringDefinition* Current();

    CStringManager& manager_;
    const MaterialCatalog& catalog_;
    std::vector<StringDefinition> strings_;
    std::vector<std::int64_t> deletions_;
    bool filling_ = false;
    QListWidget* list_;
    QLineEdit* name_;
    QComboBox* od_;
    QComboBox* manufacturer_;
    QComboBox* material_;
    CFatigueGridCtrl* grid_;
    QLabel* totalLength_;
    QLabel* volume_;
    QLabel* note_;
    QPushButton* weld_;
};

}  // namespace fatigue
