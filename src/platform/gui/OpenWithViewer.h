#pragma once
// Opens a file with the desktop's viewer for its type (xdg-open), without waiting for it: the GUI
// thread goes on, and when no viewer could open the file (xdg-open missing, or finding no program
// for the type) the caller hears of it with a text for the user. A viewer that opened is left
// running on its own.
#include <QString>
#include <functional>
#include <string>

namespace platform {

// failed runs on the GUI thread with the text to show; it is not called when a viewer opened the
// file. The program that opens files is found on PATH when the call is made.
void OpenWithViewer(const QString& path, std::function<void(const std::string& text)> failed);

// The text for a file that no program could open.
std::string NoViewerText(const std::string& path);

}  // namespace platform
