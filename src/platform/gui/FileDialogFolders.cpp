/*
 * Keeps, for each dialog purpose, the folder the user last chose in the profile store, and routes
 * the free dialog helpers through one installed FileDialogFolders object. A helper asks
 * DialogStart where to open, runs a QFileDialog, then hands the result to RememberDialogFolder,
 * which reaches Remember only while an object is installed. Without one, every dialog opens at its
 * configured start and nothing is written.
 */
#include "platform/gui/FileDialogFolders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/ProfileStore.h"

namespace platform {

namespace {

// Not owned: it stays set until another object is installed or UninstallFileDialogFolders is
// called with this same pointer.
FileDialogFolders* installed = nullptr;

// The folder a chosen path stands for: a folder itself, a file's (or a new file's) folder.
QString FolderOfChoice(const QString& chosen) {
    const QFileInfo info(chosen);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

}  // namespace

QString FileDialogFolders::StartFolder(const char* purpose, const QString& configuredStart) const {
    const QString kept = QString::fromStdString(profile_.GetString(kSection, purpose));
    // A kept folder that was deleted, or that is now a file, loses to configuredStart, though its
    // profile entry stays.
    return !kept.isEmpty() && QFileInfo(kept).isDir() ? kept : configuredStart;
}

void FileDialogFolders::Remember(const char* purpose, const QString& chosen) const {
    if (chosen.isEmpty()) return;
    const QString folder = QDir::cleanPath(FolderOfChoice(chosen));
    if (!QFileInfo(folder).isDir()) return;
    const std::string value = folder.toStdString();
    // Writing only on a change spares the profile a write when the user picks again in the same
    // folder.
    if (profile_.GetString(kSection, purpose) != value) profile_.WriteString(kSection, purpose, value);
}

void InstallFileDialogFolders(FileDialogFolders* folders) {
    installed = folders;
}

void UninstallFileDialogFolders(const FileDialogFolders* folders) {
    if (installed == folders) installed = nullptr;
}

QString DialogStart(const char* purpose, const QString& configuredStart) {
    return installed ? installed->StartFolder(purpose, configuredStart) : configuredStart;
}

QString DialogStartWithName(const char* purpose, const QString& configuredFolder, const QString& fileName) {
    const QString folder = DialogStart(purpose, configuredFolder);
    if (fileName.isEmpty()) return folder;
    // With no folder known the bare fileName is returned; otherwise the two are joined, so "/data"
    // and "a.docx" give "/data/a.docx".
    return folder.isEmpty() ? fileName : QDir(folder).filePath(fileName);
}

QString FieldDialogStart(const char* purpose, const QString& fieldText) {
    const QString path = fieldText.trimmed();
    // A field naming something that does not exist gets no configured start, so only a kept folder
    // can place the dialog.
    if (!path.isEmpty() && QFileInfo::exists(path)) return path;
    return DialogStart(purpose, {});
}

void RememberDialogFolder(const char* purpose, const QString& chosen) {
    if (installed) installed->Remember(purpose, chosen);
}

QString OpenFileIn(const char* purpose, QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(parent, caption, start, filter);
    RememberDialogFolder(purpose, chosen);
    return chosen;
}

QString SaveFileIn(const char* purpose, QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter) {
    const QString chosen = QFileDialog::getSaveFileName(parent, caption, start, filter);
    RememberDialogFolder(purpose, chosen);
    return chosen;
}

QString ExistingFolderIn(const char* purpose, QWidget* parent, const QString& caption, const QString& start) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, caption, start);
    RememberDialogFolder(purpose, chosen);
    return chosen;
}

}  // namespace platform
