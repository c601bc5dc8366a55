// Tools > Fatigue Calculation: the coiled-tubing reel and string tools on the reel database.
#include "fatigue/FatigueDB.h"
#include "fatigue/gui/FatigueCalcDlg.h"
#include "shell/TidemarkApp.h"

void CTidemarkApp::OnFatigueCalculation() {
    // The catalog is loaded once on first use; each load message is shown as an error, and the
    // catalog is kept even when messages came back.
    if (!fatigueCatalog_) {
        fatigueCatalog_ = std::make_unique<fatigue::MaterialCatalog>();
        std::vector<std::string> messages;
        fatigueCatalog_->Load(fatigue::FatigueFolder(core_.Folders().base), messages);
        for (const std::string& m : messages) ui_.Show(m, platform::MsgIcon::Error);
    }
    if (fatigueDatabase_.empty()) fatigueDatabase_ = fatigue::DefaultDatabasePath(core_.Folders().base);
    fatigue::CFatigueDB db;
    fatigue::CFatigueCalc dlg(db, fatigueDatabase_, *fatigueCatalog_, ui_, frame_.get());
    dlg.exec();
    // The database the dialog ended on becomes the starting one for the next open.
    fatigueDatabase_ = db.Path();
}
