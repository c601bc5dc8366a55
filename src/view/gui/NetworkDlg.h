#pragma once
// "Network Download Options" (dialog 203): the host, port and password of another Helmscope's data
// server (From Network...) or of the hub on this computer (From Crossmere).
#include <QDialog>

#include "link/DeviceOptions.h"

class QLineEdit;
class QSpinBox;

class CNetworkDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 203;

    // showPassword: whether the password row is offered (the hub takes none).
    explicit CNetworkDlg(const TcpOptions& options, bool showPassword = true, QWidget* parent = nullptr);

    // The options as edited (host trimmed).
    TcpOptions Options() const;
    QLineEdit* HostEdit() const { return host_; }
    QSpinBox* PortBox() const { return port_; }
    QLineEdit* PasswordEdit() const { return password_; }
    void accept() override;

private:
    TcpOptions options_;
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* password_;
};
