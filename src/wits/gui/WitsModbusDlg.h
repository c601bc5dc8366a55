#pragma once
// The WITS input sources dialog (501): the TCP sources on the left ("&Add WITS Connection...",
// "&Delete Connection", CNetworkConnDlg to add or edit one), and on the right, for the selected
// source, the record drop-down and the grid of that record's items ("Display", "WITS Item #",
// "Variable Name in Helmscope", "Modbus Reg #"), Copy/Paste/Clear of the mapping, and the Modbus
// group (serve the received items, port).
//
// OK rebuilds the sources: host, port, downloadType 2 and one field per displayed item, in record
// and item order, var numbers 0, 1, 2, ... across all sources (the network input's columns).
#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "wits/WitsInputSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace wits {

// "WITS Network Connection" (502): an IPv4 address and a port.
class CNetworkConnDlg : public QDialog {
    Q_OBJECT
public:
    CNetworkConnDlg(platform::IUiHost& ui, const std::string& host, int port, QWidget* parent = nullptr);
    std::string Host() const { return host_; }
    int Port() const;
    QLineEdit* AddressEdit() const { return address_; }
    QSpinBox* PortBox() const { return port_; }
    void accept() override;

private:
    platform::IUiHost& ui_;
    QLineEdit* address_;
    QSpinBox* port_;
    std::string host_;
};

class CWitsModbusDlg : public QDialog {
    Q_OBJECT
public:
    enum Column : int { kDisplay, kItem, kName, kRegister, kColumns };
    struct ItemMapping {
        bool display = false;
        std::string name;
        std::string unit;
    };
    // record -> item -> mapping
    using SourceMapping = std::map<int, std::map<int, ItemMapping>>;
    struct Connection {
        std::string host;
        int port = 0;
        SourceMapping mapping;
    };

    CWitsModbusDlg(platform::IUiHost& ui, const WitsInputConfig& config, QWidget* parent = nullptr);

    // The configuration OK produced.
    const WitsInputConfig& Result() const { return result_; }

    // Actions, as the buttons run them (tests call them directly where a file or a second dialog
    // would be in the way).
    bool AddConnection(const std::string& host, int port);
    bool EditConnection(int index, const std::string& host, int port);
    void DeleteConnection();
    void SelectSource(int index);
    void SelectRecord(int record);
    void CopyConfiguration();
    void PasteConfiguration();
    void ClearAll();
    void ClearRecord();
    void accept() override;

    QListWidget* SourceList() const { return sources_; }
    QComboBox* RecordBox() const { return records_; }
    QTableWidget* Grid() const { return grid_; }
    QCheckBox* ModbusBox() const { return modbus_; }
    QSpinBox* ModbusPortBox() const { return modbusPort_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* PasteButton() const { return paste_; }
    const std::vector<Connection>& Connections() const { return connections_; }
    int Selected() const { return selected_; }

private:
    void FillSourceList();
    void FillGrid();
    void StoreGrid();
    void OnSourceDoubleClicked(QListWidgetItem* item);
    bool Duplicate(const std::string& host, int port, int except) const;

    platform::IUiHost& ui_;
    WitsInputConfig config_;
    WitsInputConfig result_;
    std::vector<Connection> connections_;
    SourceMapping clipboard_;
    bool haveClipboard_ = false;
    int selected_ = -1;
    int record_ = 1;
    QListWidget* sources_;
    QComboBox* records_;
    QTableWidget* grid_;
    QCheckBox* modbus_;
    QSpinBox* modbusPort_;
    QPushButton* delete_;
    QPushButton* paste_;
};

}  // namespace wits
