/*
 * Builds a top-level guide window around one text browser that renders the Markdown file, deletes
 * itself when closed, and sizes itself to the screen it opens on.
 */
#include "shell/UserGuideWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

CUserGuideWindow::CUserGuideWindow(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
    setWindowTitle(tr("Helmscope User Guide"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    browser_->setObjectName(QStringLiteral("guide"));
    browser_->setOpenExternalLinks(true);
    // Relative picture paths resolve against the file's own folder.
    browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // With a 1920×1080 free area: min(1000, 1440) = 1000 wide and 972 high; without any screen,
    // 1024×768 gives 768 by 691.
    resize(std::min(1000, free.width() * 3 / 4), free.height() * 9 / 10);
}
