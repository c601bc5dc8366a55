#pragma once
// "Serial Port Options" (dialog 202): the logger's serial port and baud rate, preselected from the
// profile (section "SERIAL", entries "COMPORT" and "BAUDRATE") and stored there on OK.
#include <QDialog>
#include <string>
#include <vector>

#include "platform/ProfileStore.h"

class QComboBox;

class CSerialPortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 202;
    static constexpr const char* kSection = "SERIAL";
    static constexpr const char* kPortEntry = "COMPORT";
    static constexpr const char* kBaudEntry = "BAUDRATE";

    // ports: device paths, listed as given (labels may differ).
    CSerialPortDlg(platform::ProfileStore& profile, std::vector<std::string> ports,
                   std::vector<std::string> labels, QWidget* parent = nullptr);

    std::string Port() const;
    int BaudRate() const;
    QComboBox* PortList() const { return ports_; }
    QComboBox* BaudList() const { return bauds_; }
    void accept() override;

private:
    platform::ProfileStore& profile_;
    std::vector<std::string> paths_;
    QComboBox* ports_;
    QComboBox* bauds_;
};
