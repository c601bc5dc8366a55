#pragma once
// "Export Graph": the PDF file's name, with a Browse... button that opens a save dialog.
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace reports {

class CExportGraphDlg : public QDialog {
    Q_OBJECT
public:
    // Returns the chosen path (empty when cancelled); tests replace the file dialog.
    using FileChooser = std::function<QString(QWidget* parent, const QString& current)>;

    explicit CExportGraphDlg(const QString& path, QWidget* parent = nullptr);

    QString Path() const;
    QLineEdit* FileName() const { return fileName_; }
    QPushButton* BrowseButton() const { return browse_; }
    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

private:
    void Browse();

    QLineEdit* fileName_;
    QPushButton* browse_;
    FileChooser chooser_;
};

}  // namespace reports
