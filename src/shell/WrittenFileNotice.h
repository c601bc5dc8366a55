#pragma once
// The status bar's word on the file a report or an export just wrote: its name, with "Open" (the
// desktop's viewer for its type) and "Open Folder" (the folder that holds it). It stays until the
// next file is written, so the user can open it whenever the message box has gone.
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QToolButton;

class CWrittenFileNotice : public QWidget {
    Q_OBJECT
public:
    // failed: shows the text when no program could open the file or its folder.
    explicit CWrittenFileNotice(std::function<void(const std::string& text)> failed,
                                QWidget* parent = nullptr);

    // what: "Report", "Graph", "LAS" and the like, shown before the file's name.
    void Show(const QString& what, const QString& path);
    QString Path() const { return path_; }
    QToolButton* OpenButton() const { return open_; }
    QToolButton* FolderButton() const { return folder_; }

private:
    std::function<void(const std::string&)> failed_;
    QString path_;
    QLabel* text_ = nullptr;
    QToolButton* open_ = nullptr;
    QToolButton* folder_ = nullptr;
};
