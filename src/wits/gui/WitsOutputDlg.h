#pragma once
// The WITS0 output dialogs: "Output to WITS0" (serial line: port, speed and the mapping) and the
// mapping buttons both dialogs share. Load Mapping fills the grid with a file's output rows; Save
// Mapping replaces the output rows of a file (keeping its input rows).
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/SerialPorts.h"
#include "platform/UiHost.h"
#include "wits/WitsField.h"
#include "wits/gui/WitsGridCtrl.h"

class QComboBox;
class QPushButton;

// Where Load and Save Mapping ask for a file name; tests set their own.
using WitsFileChooser = std::function<QString(QWidget* parent, bool save, const QString& folder)>;
QString ChooseWitsMappingFile(QWidget* parent, bool save, const QString& folder);

// Fills grid with the output rows of path; false with error when the file cannot be read.
bool LoadWitsMappingInto(CStravikToWitsGridCtrl& grid, const std::string& path, std::string& error);
// "Could not read WITS0 mapping from %s. Error: %s"
std::string WitsLoadErrorText(const std::string& path, const std::string& error);
// Replaces the output rows of path by the grid's rows; error as WitsMappingFile::Write.
bool SaveWitsMappingFrom(const CStravikToWitsGridCtrl& grid, const std::string& path, std::string& error);
// "Could not save WITS0 configuration to %s. Error: %s"
std::string WitsSaveErrorText(const std::string& path, const std::string& error);

class CWitsOutputDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 155;
    static constexpr int kBaudRates[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

    CWitsOutputDlg(platform::IUiHost& ui, std::string configFolder,
                   std::vector<platform::SerialPortInfo> ports, const wits::WitsLinkSettings& settings,
                   const QStringList& variables, bool running, QWidget* parent = nullptr);

    std::string Port() const;
    int BaudRate() const;
    wits::WitsFields Fields() const { return grid_->Fields(); }
    CStravikToWitsGridCtrl* Grid() const { return grid_; }
    QComboBox* PortList() const { return ports_; }
    QComboBox* BaudList() const { return bauds_; }
    QPushButton* OkButton() const { return ok_; }
    void SetFileChooser(WitsFileChooser chooser) { chooser_ = std::move(chooser); }

    // The same dialog for the serial input ("Download from WITS0"): OK reads "Start Acquisition",
    // or "Restart Acquisition" with the port and speed fixed while the input runs; the mapping
    // buttons load and save the input rows ("R"), whose var numbers are the value slots.
    void SetInputMode(bool running);
    bool InputMode() const { return input_; }

    void OnLoadMapping();
    void OnSaveMapping();
    void accept() override;

private:
    platform::IUiHost& ui_;
    std::string folder_;
    std::vector<platform::SerialPortInfo> portInfo_;
    QComboBox* ports_;
    QComboBox* bauds_;
    CStravikToWitsGridCtrl* grid_;
    QPushButton* ok_;
    WitsFileChooser chooser_ = ChooseWitsMappingFile;
    bool input_ = false;
};
