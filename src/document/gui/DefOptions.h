#pragma once
// The Data Options dialog: download and report folders, wellbore file, file naming, the data
// server's address, port and password, the MQTT relay, and the start-up options. OK checks and stores through
// document/DataOptions.
#include <QDialog>

#include "document/DataOptions.h"
#include "platform/UiHost.h"

class CMqttRelayGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CDefOptions : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 135;

    CDefOptions(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui, QWidget* parent = nullptr);

    // The values the fields hold now.
    DataOptionsValues Values() const;

    // Checks the fields; stores them and closes only when they pass.
    void accept() override;

    QLineEdit* DownloadDir() const { return downloadDir_; }
    QLineEdit* ReportDir() const { return reportDir_; }
    QLineEdit* WellboreFile() const { return wellbore_; }
    QCheckBox* UseLoggerTime() const { return useLoggerTime_; }
    QComboBox* Address() const { return address_; }
    QSpinBox* Port() const { return port_; }
    QLineEdit* Password() const { return password_; }
    QCheckBox* AutoConnect() const { return autoConnect_; }
    QCheckBox* FullScreen() const { return fullScreen_; }
    CMqttRelayGroup* MqttRelay() const { return mqtt_; }

private:
    void BrowseFolder(QLineEdit* field, const QString& title);
    void BrowseWellbore();
    void OpenInShell(const QString& path);

    AppCore& app_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    DataOptionsValues shown_;
    QLineEdit* downloadDir_;
    QLineEdit* reportDir_;
    QLineEdit* wellbore_;
    QCheckBox* useLoggerTime_;
    QComboBox* address_;
    QSpinBox* port_;
    QLineEdit* password_;
    QCheckBox* autoConnect_;
    QCheckBox* fullScreen_;
    CMqttRelayGroup* mqtt_;
};
