#pragma once
// Tools > Combine Data Files: the first and second file (job or data files), the destination, and
// the Combine Files button. The work runs on a worker thread while the dialog waits, so a large
// recording never freezes the window; questions and messages go through IUiHost.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>

#include "document/CombineFiles.h"

class QLineEdit;
class QPushButton;

class CCombineFileDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFirstFileId = 1203;
    static constexpr int kSecondFileId = 1204;
    static constexpr int kDestinationId = 1205;
    static constexpr int kBrowseFirstId = 1161;
    static constexpr int kBrowseSecondId = 1163;
    static constexpr int kCombineId = 1698;
    // Returns the chosen files (empty when cancelled); tests replace the file dialog.
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& folder)>;

    CCombineFileDlg(std::string dataFolder, platform::IUiHost& ui, QWidget* parent = nullptr);

    QLineEdit* First() const { return first_; }
    QLineEdit* Second() const { return second_; }
    QLineEdit* Destination() const { return destination_; }
    QPushButton* CombineButton() const { return combine_; }
    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // The browse buttons: firstButton true for the first file's button.
    void OnBrowse(bool firstButton);
    // Combine Files: validates, combines, closes the dialog on success.
    void OnCombine();
    const CombineResult& LastResult() const { return last_; }

private:
    std::string dataFolder_;
    platform::IUiHost& ui_;
    QLineEdit* first_;
    QLineEdit* second_;
    QLineEdit* destination_;
    QPushButton* combine_;
    FileChooser chooser_;
    CombineResult last_;
};
