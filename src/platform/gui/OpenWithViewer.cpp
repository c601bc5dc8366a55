#include "platform/gui/OpenWithViewer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace platform {

std::string NoViewerText(const std::string& path) {
    return "No program to view this file is installed on this computer. The file is saved at: " + path;
}

void OpenWithViewer(const QString& path, std::function<void(const std::string& text)> failed) {
    const std::string shown = path.toStdString();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (failed) failed(NoViewerText(shown));
        return;
    }
    // Owned by the application, not by a window: closing a dialog must not end a viewer that
    // xdg-open still waits for.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    auto told = std::make_shared<bool>(false);
    auto tell = [failed, shown, told] {
        if (*told) return;
        *told = true;
        if (failed) failed(NoViewerText(shown));
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        tell();
        process->deleteLater();
    });
    // xdg-open answers 0 once a program took the file; 3 when it found none, 4 when the one it
    // found failed.
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) tell();
                         process->deleteLater();
                     });
    process->start(opener, {path});
}

}  // namespace platform
