#pragma once
// Real input for the tests that run on the X server (Xvfb, xcb platform): xdotool moves the pointer,
// clicks and types, so events take the path a user's do. Header-only: only window tests link Qt.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <string>

#include "support/GuiTest.h"

namespace xcb_input {

// Lets the program handle what the X server delivered.
inline void Settle(int ms = 250) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs xdotool with args while the event loop turns, then settles.
inline void Xdo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    EXPECT_TRUE(p.waitForStarted(5000)) << "xdotool is installed by scripts/install-deps.sh";
    // waitForFinished answers false once the event loop has seen the end, so ask the state.
    while (p.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(20);
    }
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
    Settle();
}

inline void ClickAt(QWidget* w, QPoint local) {
    const QPoint at = w->mapToGlobal(local);
    Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

inline void Click(QWidget* w) {
    ClickAt(w, w->rect().center());
}

// Replaces a text field's content by typing.
inline void TypeInto(QWidget* field, const QString& text) {
    Click(field);
    Xdo({"key", "ctrl+a", "BackSpace"});
    Xdo({"type", "--delay", "20", text});
}

// Clicks a menu bar entry, then the command in its menu.
inline void ChooseFromMenu(QMenuBar* bar, QAction* command) {
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(command)) top = a;
    ASSERT_NE(top, nullptr);
    ClickAt(bar, bar->actionGeometry(top).center());
    ASSERT_TRUE(gui_test::WaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 10));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ClickAt(menu, menu->actionGeometry(command).center());
}

// The message box on screen, if any.
inline QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// What arrives at fd within timeoutMs, or until `until` ("" : everything in that time) is in it,
// while the window goes on handling its events.
inline std::string Receive(int fd, const std::string& until, int timeoutMs) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while ((until.empty() || got.find(until) == std::string::npos) &&
           std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace xcb_input
