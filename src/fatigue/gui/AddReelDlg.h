#pragma once
// "Reel Management": the reels as an editable copy (new, duplicate, delete, the definition fields)
// and the capacity of the chosen reel for a pipe size. Nothing reaches the database before Save,
// which writes every change in one transaction.
#include <QDialog>
#include <cstdint>
#include <vector>

#include "fatigue/MaterialCatalog.h"
#include "fatigue/ReelManager.h"
#include "fatigue/StringManager.h"
#include "fatigue/gui/SaveOnCloseDlg.h"
#include "platform/UiHost.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace fatigue {

class CAddReelDlg : public CSaveOnCloseDlg {
    Q_OBJECT
public:
    // reels and strings: loaded by the caller (reels, reel types, strings); selectId: the reel to
    // show first (0: the first).
    CAddReelDlg(CReelManager& reels, const CStringManager& strings, const MaterialCatalog& catalog,
                platform::IUiHost& ui, std::int64_t selectId = 0, QWidget* parent = nullptr);

    void OnNew();
    void OnDuplicate();
    void OnDelete();
    bool Save() override;

    const std::vector<Reel>& EditedReels() const { return reels_; }
    bool HasChanges() const override;

    QListWidget* ReelList() const { return list_; }
    QLineEdit* NameEdit() const { return name_; }
    QComboBox* TypeBox() const { return type_; }
    QLineEdit* ModelEdit() const { return model_; }
    QLineEdit* CoreEdit() const { return core_; }
    QLineEdit* FlangeEdit() const { return flange_; }
    QLineEdit* WeightEdit() const { return weight_; }
    QLineEdit* WidthEdit() const { return width_; }
    QComboBox* PipeOdBox() const { return pipeOd_; }
    QLabel* MaxLengthLabel() const { return maxLength_; }

private:
    void FillList();
    void ShowReel(int row);
    void FieldsChanged();
    void CheckCoreDiameter();
    void UpdateCapacity();
    Reel* Current();

    CReelManager& manager_;
    const CStringManager& strings_;
    std::vector<Reel> reels_;
    std::vector<std::int64_t> deletions_;
    bool filling_ = false;
    QListWidget* list_;
    QLineEdit* name_;
    QComboBox* type_;
    QLineEdit* model_;
    QLineEdit* core_;
    QLineEdit* flange_;
    QLineEdit* weight_;
    QLineEdit* width_;
    QComboBox* pipeOd_;
    QLabel* maxLength_;
};

// A whole number as typed ("" and text without digits give 0).
int TypedInt(const QString& text);

}  // namespace fatigue
