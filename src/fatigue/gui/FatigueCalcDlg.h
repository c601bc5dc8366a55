#pragma once
// "Fatigue Calculation": the gooseneck geometry, the reel database in use (with Browse...), the
// reels, and the string loaded on the chosen reel, with the way into reel and string management
// and loading or unloading a string.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fatigue/FatigueDB.h"
#include "fatigue/MaterialCatalog.h"
#include "fatigue/ReelManager.h"
#include "fatigue/StringManager.h"
#include "platform/UiHost.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace fatigue {

class CFatigueCalc : public QDialog {
    Q_OBJECT
public:
    // db: closed or open on any file; the dialog opens databasePath. catalog: loaded once per run.
    CFatigueCalc(CFatigueDB& db, const std::string& databasePath, const MaterialCatalog& catalog,
                 platform::IUiHost& ui, QWidget* parent = nullptr);

    // Closes the database, clears the display, opens path (the database's text on failure).
    bool OpenDatabase(const std::string& path);
    void OnBrowse();
    void OnManageReel();
    void OnManageString();
    void OnLoadString();
    void OnUnload();

    // The sub-dialogs run through this hook so that tests can drive them; by default exec().
    std::function<int(QDialog&)> runDialog = [](QDialog& d) { return d.exec(); };

    CReelManager& Reels() { return reels_; }
    CStringManager& Strings() { return strings_; }
    QLineEdit* DatabaseEdit() const { return database_; }
    QComboBox* RadiusBox() const { return radius_; }
    QComboBox* ReelBox() const { return reel_; }
    QLabel* TypeLabel() const { return type_; }
    QLabel* ModelLabel() const { return model_; }
    QLabel* CoreLabel() const { return core_; }
    QLabel* FlangeLabel() const { return flange_; }
    QLabel* WidthLabel() const { return width_; }
    QLabel* WeightLabel() const { return weight_; }
    QLabel* StringNameLabel() const { return stringName_; }
    QLabel* ManufacturerLabel() const { return manufacturer_; }
    QLabel* MaterialLabel() const { return material_; }
    QLabel* OdLabel() const { return od_; }
    QLabel* LengthLabel() const { return length_; }
    QLabel* NoStringNote() const { return note_; }
    QPushButton* LoadButton() const { return load_; }
    QPushButton* UnloadButton() const { return unload_; }
    QPushButton* ManageStringButton() const { return manageString_; }

private:
    void Reload(std::int64_t selectReel);
    void ShowReel();
    std::int64_t CurrentReelId() const;

    CFatigueDB& db_;
    const MaterialCatalog& catalog_;
    platform::IUiHost& ui_;
    CReelManager reels_;
    CStringManager strings_;
    QComboBox* radius_;
    QLineEdit* distanceA_;
    QLineEdit* distanceB_;
    QLineEdit* distanceC_;
    QLineEdit* database_;
    QComboBox* reel_;
    QLabel* type_;
    QLabel* model_;
    QLabel* core_;
    QLabel* flange_;
    QLabel* width_;
    QLabel* weight_;
    QLabel* stringName_;
    QLabel* manufacturer_;
    QLabel* material_;
    QLabel* od_;
    QLabel* length_;
    QLabel* note_;
    QPushButton* manageReel_;
    QPushButton* manageString_;
    QPushButton* load_;
    QPushButton* unload_;
};

}  // namespace fatigue
