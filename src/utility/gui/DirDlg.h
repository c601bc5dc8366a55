#pragma once
// "Stravik System Hardware": the logger's SD-card file manager. Every network step runs on the
// file manager's worker thread; this window only posts requests and shows what the worker tells
// it (marshalled to the window's thread), so it never waits on the logger.
#include <QDialog>
#include <memory>
#include <string>

#include "utility/LoggerFileManager.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace utility {

class CDirDlg : public QDialog, private IFileManagerView {
    Q_OBJECT
public:
    // address: the "Stravik IP:" text; folder: the local folder. ui must outlive the dialog.
    CDirDlg(platform::IUiHost& ui, FileManagerEndpoint endpoint, const QString& address,
            const QString& folder, QWidget* parent = nullptr);
    ~CDirDlg() override;

    QString Address() const;
    // The "FTP Port:" of a newer logger's card (endpoint's ftpPort at first).
    int FtpPort() const;
    QString LocalFolder() const;
    // The remote list's lines.
    QStringList RemoteLines() const;
    QListWidget* RemoteList() const { return list_; }
    // True while a request waits or runs.
    bool Busy() const;
    // A request as the buttons make it (tests and the buttons alike); false when refused.
    bool Request(FileOperation operation);
    // The file "&Put File" uploads, set by its file dialog.
    void SetPutPath(const QString& path) { putPath_ = path; }

protected:
    void done(int result) override;

private:
    // IFileManagerView, called on the worker thread.
    void SetBusy(bool busy) override;
    void SetControlsEnabled(bool enabled) override;
    void ShowProgress(long long range) override;
    void SetProgress(long long position) override;
    void HideProgress() override;
    void SetRemoteList(const std::vector<RemoteFileEntry>& entries) override;
    void OpenFile(const std::string& path) override;
    template <typename F>
    void OnGui(F f);

    void OnBrowse();
    void OnPutFile();
    void OnErase();

    platform::IUiHost& ui_;
    QLineEdit* address_;
    QSpinBox* ftpPort_;
    QLineEdit* folder_;
    QListWidget* list_;
    QProgressBar* progress_;
    QLabel* wait_;
    QPushButton* put_;
    QString putPath_;
    std::vector<QWidget*> controls_;
    std::unique_ptr<FileManagerWorker> worker_;  // last: it calls back into the members above
};

}  // namespace utility
