#pragma once
// File > Export LAS...: the data file (the current job's by default, or any job or data file),
// the index (time or depth) and the LAS file to write. The export runs on a worker thread behind
// a progress dialog with Cancel, so a long job never freezes the window; a cancelled or failed
// export leaves no file.
#include <QDialog>
#include <functional>
#include <string>

#include "document/LasExport.h"
#include "platform/UiHost.h"

class QComboBox;
class QLineEdit;

class CExportLasDlg : public QDialog {
    Q_OBJECT
public:
    // Returns the chosen path (empty when cancelled); tests replace the file dialogs.
    using FileChooser = std::function<QString(QWidget* parent, const QString& current, bool save)>;

    // depthName: the configured depth variable.
    CExportLasDlg(const std::string& dataFile, const std::string& outFolder, std::string depthName,
                  platform::IUiHost& ui, QWidget* parent = nullptr);

    QLineEdit* Input() const { return input_; }
    QLineEdit* Output() const { return output_; }
    QComboBox* Index() const { return index_; }
    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // OK: validates, exports, tells the outcome; the dialog closes on success.
    void OnExport();
    const LasExportResult& LastResult() const { return result_; }

private:
    void Browse(QLineEdit* edit, bool save);

    platform::IUiHost& ui_;
    std::string depthName_;
    QLineEdit* input_;
    QLineEdit* output_;
    QComboBox* index_;
    FileChooser chooser_;
    LasExportResult result_;
};
