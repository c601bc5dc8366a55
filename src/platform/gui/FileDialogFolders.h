#pragma once
// File dialogs that open where the user left them: the folder last chosen in a dialog is kept per
// purpose ("JobFile", "Overlay", ...) in the program's profile (section "FileDialogs"), so it
// survives the program. A dialog with a configured start (the data folder, the report folder)
// keeps that start until the user has chosen something in it; a kept folder that no longer exists
// falls back to that start as well.
//
// The application installs its folders for as long as it runs; without them (a dialog tested on
// its own, the command line) the dialogs simply open at their configured start. GUI thread only.
#include <QString>

class QWidget;

namespace platform {

class ProfileStore;

class FileDialogFolders {
public:
    static constexpr const char* kSection = "FileDialogs";

    explicit FileDialogFolders(ProfileStore& profile) : profile_(profile) {}

    // The folder to open purpose's dialog in: the kept one while it exists, else configuredStart.
    QString StartFolder(const char* purpose, const QString& configuredStart) const;
    // Keeps the folder of what was chosen: a file's own folder, or the folder itself when a folder
    // was chosen. Empty choices (the dialog was cancelled) keep what was there.
    void Remember(const char* purpose, const QString& chosen) const;

private:
    ProfileStore& profile_;
};

// The folders the dialogs use; nullptr uninstalls (only the installed one is taken out).
void InstallFileDialogFolders(FileDialogFolders* folders);
void UninstallFileDialogFolders(const FileDialogFolders* folders);

// Where purpose's dialog opens: the installed folders' kept folder while it exists, else
// configuredStart (a folder, or a file whose folder and name the dialog shows).
QString DialogStart(const char* purpose, const QString& configuredStart);
// The same for a save dialog that proposes fileName: that name in the start folder.
QString DialogStartWithName(const char* purpose, const QString& configuredFolder, const QString& fileName);
// Where a dialog beside a field holding a path opens: at the field's path while it names something
// that exists (that is what the user is changing), else as DialogStart with no configured start.
QString FieldDialogStart(const char* purpose, const QString& fieldText);
// Keeps chosen's folder in the installed folders (nothing when none are installed or chosen is
// empty).
void RememberDialogFolder(const char* purpose, const QString& chosen);

// QFileDialog's own dialogs, opened at start (see DialogStart and FieldDialogStart), keeping the
// folder of what the user chose for purpose.
QString OpenFileIn(const char* purpose, QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter = {});
QString SaveFileIn(const char* purpose, QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter = {});
QString ExistingFolderIn(const char* purpose, QWidget* parent, const QString& caption, const QString& start);

}  // namespace platform
