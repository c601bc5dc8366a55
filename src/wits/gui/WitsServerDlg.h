#pragma once
// "WITS0 Network Output": the TCP port and the output mapping of the network output, with Add,
// Delete, Load, Save and Clear for the mapping. OK reads "Start Server", or "Stop Server" while
// the server runs.
#include <QDialog>
#include <string>

#include "platform/UiHost.h"
#include "wits/WitsField.h"
#include "wits/gui/WitsGridCtrl.h"
#include "wits/gui/WitsOutputDlg.h"

class QLineEdit;
class QPushButton;

class CWitsServerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 179;

    CWitsServerDlg(platform::IUiHost& ui, std::string configFolder, const wits::WitsFields& fields, int port,
                   const QStringList& variables, bool running, QWidget* parent = nullptr);

    int Port() const;
    wits::WitsFields Fields() const { return grid_->Fields(); }
    bool GridModified() const { return modified_; }
    CStravikToWitsGridCtrl* Grid() const { return grid_; }
    QLineEdit* PortEdit() const { return port_; }
    QPushButton* OkButton() const { return ok_; }
    void SetFileChooser(WitsFileChooser chooser) { chooser_ = std::move(chooser); }

    void OnAddRow();
    void OnDeleteRow();
    void OnLoadMapping();
    void OnSaveMapping();
    void OnClearMapping();
    void accept() override;

private:
    platform::IUiHost& ui_;
    std::string folder_;
    QLineEdit* port_;
    CStravikToWitsGridCtrl* grid_;
    QPushButton* ok_;
    bool modified_ = false;
    WitsFileChooser chooser_ = ChooseWitsMappingFile;
};
