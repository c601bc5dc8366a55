#pragma once
// Help > User Guide: the operator's guide (USER-GUIDE.md, shipped with the program) in a window of
// its own beside the main window, with its pictures; links to web pages open in the browser.
#include <QString>
#include <QWidget>

class QTextBrowser;

class CUserGuideWindow : public QWidget {
    Q_OBJECT
public:
    // path: the guide's Markdown file; its pictures are found beside it.
    explicit CUserGuideWindow(const QString& path, QWidget* parent = nullptr);

    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};
