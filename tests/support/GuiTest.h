#pragma once
// What every Qt test program needs: one application object on the offscreen platform, and a wait
// that keeps the event loop turning until a condition holds. Header-only: only the GUI test
// programs link Qt.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <chrono>

#include "support/Poll.h"

namespace gui_test {

// The tests never need a screen, whatever the environment says.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "helmscope-gui-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's data servers bind the loopback address on ports the system chooses, never every
    // interface on the configured ports (tests run side by side).
    qputenv("HELMSCOPE_DATA_SERVER", "127.0.0.1:0");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Processes events until done() holds or a generous bound passes (false then): the tests' one
// polling loop, turning the event loop between two looks.
template <typename F>
bool WaitFor(F done, int seconds = 60) {
    return test_support::WaitUntil(done, std::chrono::seconds(seconds),
                                   [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// Closes every message box still open (the program's messages queue behind the one on screen).
inline void CloseMessageBoxes() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    QCoreApplication::processEvents();
}

}  // namespace gui_test
