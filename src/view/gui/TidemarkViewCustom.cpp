// The main view's custom-variable command.
#include "app/Config.h"
#include "view/gui/CustomVariableDlgs.h"
#include "view/gui/TidemarkView.h"

void CTidemarkView::OnDefineCustomVariable() {
    // Definitions cannot change while the document is connected. The user is told, and nothing is
    // touched.
    if (doc_.IsConnected()) {
        ui_.Show(
            "Custom variables cannot be defined while data is being downloaded. Please stop downloading and "
            "then define custom variables",
            platform::MsgIcon::Error);
        return;
    }
    const view::CustomVariableList before = custom_.Definitions();
    CCustomVarDlg dlg(before, HeaderCopy(), ui_, this);
    // A cancelled dialog, or a list equal to the one it opened with, leaves the definitions and
    // the configuration as they were.
    if (dlg.exec() != QDialog::Accepted || view::SameDefinitions(dlg.List(), before)) return;
    custom_.SetDefinitions(dlg.List());
    Config& config = app_.Configuration();
    view::WriteCustomVariables(config, dlg.List());
    config.SaveConfig();
    // The header is applied again, so the view rebuilds with the new definitions.
    ApplyHeader(HeaderCopy());
}
