#pragma once
// "MQTT Broker Source": the broker address with the job's topic prefix and serial number, the
// login and the CA file of a job another Helmscope publishes to an MQTT broker (From MQTT Broker...).
#include <QDialog>

#include "network/MqttDevice.h"

class QLabel;
class QLineEdit;

class CMqttSourceDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMqttSourceDlg(const network::MqttViewerSettings& settings, QWidget* parent = nullptr);

    // The settings as edited (address trimmed).
    network::MqttViewerSettings Settings() const;
    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* CaFileEdit() const { return caFile_; }
    // Why the address was refused (hidden until then).
    QLabel* Problem() const { return problem_; }
    // Refuses an address that is not mqtt://HOST:PORT/PREFIX/SERIAL (or mqtts://).
    void accept() override;

private:
    QLineEdit* address_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* caFile_;
    QLabel* problem_;
};
