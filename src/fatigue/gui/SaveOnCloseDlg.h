#pragma once
// A dialog that edits a copy and writes it on OK. Closing it with unsaved changes asks whether to
// save them first, so that a closed window never silently drops an operator's edits.
#include <QDialog>

#include "platform/UiHost.h"

namespace fatigue {

class CSaveOnCloseDlg : public QDialog {
    Q_OBJECT
public:
    CSaveOnCloseDlg(platform::IUiHost& ui, QWidget* parent) : QDialog(parent), ui_(ui) {}

    // Writes the copy; false when it stopped (a question answered no, a database failure).
    virtual bool Save() = 0;
    virtual bool HasChanges() const = 0;

    void accept() override;
    void reject() override;

protected:
    platform::IUiHost& ui_;
};

}  // namespace fatigue
