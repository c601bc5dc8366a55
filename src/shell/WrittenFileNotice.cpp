/*
 * A status-bar row: a label and two flat buttons, hidden until the first Show. Show stores the
 * path and shows "what: file name", with the full paths as tooltips. "Open" passes the stored path
 * to the desktop viewer, and "Open Folder" passes the file's folder. Both give the failed_
 * callback for when nothing can open it. Before any Show the path is empty and the buttons do
 * nothing.
 */
#include "shell/WrittenFileNotice.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "platform/gui/OpenWithViewer.h"

CWrittenFileNotice::CWrittenFileNotice(std::function<void(const std::string& text)> failed, QWidget* parent)
    : QWidget(parent), failed_(std::move(failed)) {
    setObjectName(QStringLiteral("writtenFile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    text_ = new QLabel(this);
    open_ = new QToolButton(this);
    open_->setText(tr("Open"));
    open_->setAutoRaise(true);
    folder_ = new QToolButton(this);
    folder_->setText(tr("Open Folder"));
    folder_->setAutoRaise(true);
    row->addWidget(text_);
    row->addWidget(open_);
    row->addWidget(folder_);
    // The viewer starts on its own; the GUI thread does not wait for it.
    connect(open_, &QToolButton::clicked, this, [this] {
        if (!path_.isEmpty()) platform::OpenWithViewer(path_, failed_);
    });
    connect(folder_, &QToolButton::clicked, this, [this] {
        if (!path_.isEmpty()) platform::OpenWithViewer(QFileInfo(path_).absolutePath(), failed_);
    });
    // Hidden until Show supplies a file; Show makes it visible and it is not hidden again here.
    hide();
}

void CWrittenFileNotice::Show(const QString& what, const QString& path) {
    path_ = path;
    const QFileInfo file(path);
    // For example, what "Report" and path "/data/r1.pdf" give the text "Report: r1.pdf".
    text_->setText(tr("%1: %2").arg(what, file.fileName()));
    setToolTip(file.absoluteFilePath());
    open_->setToolTip(tr("Open %1").arg(file.absoluteFilePath()));
    folder_->setToolTip(tr("Open the folder %1").arg(file.absolutePath()));
    show();
}
