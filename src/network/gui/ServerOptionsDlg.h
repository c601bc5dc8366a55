#pragma once
// "Download From Cloud": picks a company and one of its boxes from the cloud's directory, and the
// box's password, for the relay. The directory is asked on background threads (one at opening for
// the address and the companies, one per company chosen for its boxes), so a slow or silent
// directory never holds the window; closing the dialog cancels them and waits for them to end.
#include <QDialog>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "link/DeviceOptions.h"
#include "network/CloudClient.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace network {

class CServerOptionsDlg : public QDialog {
    Q_OBJECT

public:
    // relay: the stored relay settings (a copy is edited); directory: where the directory is.
    CServerOptionsDlg(const TcpOptions& relay, CloudDirectorySettings directory, QWidget* parent = nullptr);
    ~CServerOptionsDlg() override;

    // The relay settings as confirmed with OK.
    const TcpOptions& Settings() const { return settings_; }
    // True while a loader thread runs.
    bool Loading() const;

    QLabel* CloudIpLabel() const { return cloudIp_; }
    QComboBox* CompanyBox() const { return companies_; }
    QComboBox* SerialBox() const { return boxes_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLabel* StatusLabel() const { return status_; }

public slots:
    void accept() override;
    void reject() override;

private:
    void OnStartupDone(const QString& host, bool ok, const std::vector<CloudCompany>& companies);
    void OnCompanyChosen(int index);
    void StartBoxLoader(int companyId);
    void OnBoxesDone(int generation, bool ok, const std::vector<CloudBox>& boxes);
    void OnBoxChosen(int index);
    void ShowStatus(const QString& text, bool failed);
    // Marks the dialog as closing, cancels the requests and waits for both loaders.
    void StopLoaders();

    TcpOptions settings_;
    CloudDirectorySettings directory_;
    std::string resolvedHost_;
    std::vector<CloudBox> boxList_;

    QLabel* cloudIp_ = nullptr;
    QComboBox* companies_ = nullptr;
    QComboBox* boxes_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* status_ = nullptr;

    std::atomic<bool> closing_{false};
    std::atomic<int> running_{0};
    std::unique_ptr<CloudClient> startupClient_;
    std::thread startup_;
    // The box loader of the latest company choice; an earlier one is cancelled when a new company
    // is chosen, and answers of an earlier choice are dropped by generation.
    std::unique_ptr<CloudClient> boxClient_;
    std::thread boxLoader_;
    int boxGeneration_ = 0;
};

}  // namespace network
