#pragma once
// The Data Options dialog's "MQTT Relay" group: whether the job is published to an MQTT broker,
// the broker's address, the client id, the login, the topic prefix, the QoS of records and
// comments and the CA file for mqtts.
#include <QGroupBox>

#include "document/MqttSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CMqttRelayGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit CMqttRelayGroup(const MqttSettings& shown, QWidget* parent = nullptr);

    // The settings the fields hold (what the group does not show is kept from `shown`).
    MqttSettings Settings() const;

    QCheckBox* Enabled() const { return enabled_; }
    QLineEdit* Url() const { return url_; }
    QLineEdit* ClientId() const { return clientId_; }
    QLineEdit* User() const { return user_; }
    QLineEdit* Password() const { return password_; }
    QLineEdit* Prefix() const { return prefix_; }
    QComboBox* QosData() const { return qosData_; }
    QComboBox* QosComments() const { return qosComments_; }
    QLineEdit* CaFile() const { return caFile_; }

private:
    MqttSettings shown_;
    QCheckBox* enabled_;
    QLineEdit* url_;
    QLineEdit* clientId_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* prefix_;
    QComboBox* qosData_;
    QComboBox* qosComments_;
    QLineEdit* caFile_;
};
