/*
 * Routes both ways of closing through Save: OK closes only when Save succeeds, while Cancel or
 * closing the window with changes asks Yes/No/Cancel, where Yes saves and then closes, No discards
 * the changes, and Cancel keeps the dialog open.
 */
#include "fatigue/gui/SaveOnCloseDlg.h"

namespace fatigue {

void CSaveOnCloseDlg::accept() {
    if (Save()) QDialog::accept();
}

void CSaveOnCloseDlg::reject() {
    if (HasChanges()) {
        switch (ui_.Ask("The changes that you have done will be lost. Would you like to save the changes?",
                        platform::MsgButtons::YesNoCancel, platform::MsgIcon::Question)) {
            case platform::MsgAnswer::Yes:
                if (Save()) QDialog::accept();
                return;
            case platform::MsgAnswer::No:
                break;
            default:
                return;
        }
    }
    QDialog::reject();
}

}  // namespace fatigue
