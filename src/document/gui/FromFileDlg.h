#pragma once
// Data > From File: the dialog (file name, browse, rate in records per minute) and the command
// that runs it between the stop question and the connection (document/PlayFromFile).
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "document/PlayFromFile.h"

class QLineEdit;
class QSpinBox;
class CTidemarkDoc;

class CFromFileDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 201;
    // Returns the chosen files (empty when cancelled); tests replace the file dialog.
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& folder)>;

    CFromFileDlg(const FromFileOptions& options, std::string dataFolder, platform::IUiHost& ui,
                 QWidget* parent = nullptr);

    FromFileOptions Options() const;
    QLineEdit* FileEdit() const { return file_; }
    QSpinBox* RateBox() const { return rate_; }
    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    void OnBrowse();
    // OK: a file name is required.
    void accept() override;

private:
    std::string dataFolder_;
    platform::IUiHost& ui_;
    QLineEdit* file_;
    QSpinBox* rate_;
    FileChooser chooser_;
};

// The whole command in the desktop program. connect makes the connection (the view shows the
// source); prepare, when given, is called with the dialog before it is shown (tests).
FromFileOutcome RunFromFileCommand(CTidemarkDoc& doc, platform::IUiHost& ui, platform::ProfileStore& profile,
                                   const std::string& dataFolder,
                                   std::function<bool(std::unique_ptr<CFileDevice>)> connect, QWidget* parent,
                                   const std::function<void(CFromFileDlg&)>& prepare = {});
