#pragma once
// platform::IUiHost for the desktop program. Questions block their caller until the user answers
// (marshalled to the GUI thread when asked from a worker); messages are queued and never block;
// posted messages and status texts are delivered to the main frame on the GUI thread.
//
// A worker that asks must not hold anything the GUI thread waits for, or both wait forever.
#include <QObject>
#include <QPointer>
#include <QString>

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

    QPointer<CMainFrame> frame_;
};
