#pragma once
// platform::IUiHost for the desktop program. Questions block their caller until the user answers
// (marshalled to the GUI thread when asked from a worker); messages are queued and never block;
// posted messages and status texts are delivered to the main frame on the GUI thread. Messages are
// shown one at a time, in the order they were given, so a pair such as a failed load's two messages
// reads in order.
//
// A worker that asks must not hold anything the GUI thread waits for, or both wait forever.
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

#include "platform/UiHost.h"

class CMainFrame;

class QtUiHost : public QObject, public platform::IUiHost {
    Q_OBJECT
public:
    explicit QtUiHost(QObject* parent = nullptr);

    // The window that receives posted messages and status texts and parents the message boxes.
    void SetMainFrame(CMainFrame* frame);

    platform::MsgAnswer Ask(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                            const std::string& caption = {}) override;
    void Show(const std::string& text, platform::MsgIcon icon, const std::string& caption = {}) override;
    void Post(int message, std::int64_t param = 0, const std::string& text = {}) override;
    void SetStatusText(const std::string& text) override;
    void Flash() override;

signals:
    // A message box was opened (GUI thread), for logging and tests.
    void messageShown(const QString& text, int icon);

private:
    platform::MsgAnswer AskHere(const QString& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                                const QString& caption);
    QWidget* Parent() const;
    void ShowNext();

    struct Pending {
        QString text;
        QString caption;
        platform::MsgIcon icon;
    };
    QPointer<CMainFrame> frame_;
    std::deque<Pending> pending_;  // GUI thread only
    QPointer<QWidget> current_;    // the message box on screen
};
