#pragma once
// platform::IUiHost for the desktop program. Questions block their caller until the user answers
// and are asked on the GUI thread only: one asked elsewhere is refused (a negative answer and a
// warning in the log); AskLater serves workers. Messages are
// queued and never block; posted messages and status texts are delivered to the main frame on the
// GUI thread. Messages are shown one at a time, in the order they were given, so a pair such as a
// failed load's two messages reads in order.
//
// Bounds: at most kMaxWaitingMessages messages wait behind the one on screen; a message equal to
// one already waiting is not queued again, and further ones are counted and summed up in one last
// message once the queue has drained. Status texts coalesce: only the latest waiting one is shown.
// Posted window messages are commands (stop recording, an error) that must not be lost; they come
// from state changes, not from data, so they stay unbounded.
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/UiHost.h"

class CMainFrame;

class QtUiHost : public QObject, public platform::IUiHost {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxWaitingMessages = 32;

    explicit QtUiHost(QObject* parent = nullptr);

    // The window that receives posted messages and status texts and parents the message boxes.
    void SetMainFrame(CMainFrame* frame);

    platform::MsgAnswer Ask(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                            const std::string& caption = {}) override;
    void AskLater(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                  std::function<void(platform::MsgAnswer)> then, const std::string& caption = {}) override;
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
        platform::MsgIcon icon = platform::MsgIcon::None;
    };
    QPointer<CMainFrame> frame_;
    std::mutex mutex_;  // guards the waiting messages and status text (any thread)
    std::deque<Pending> pending_;
    std::size_t suppressed_ = 0;  // messages not queued because the queue was full
    std::optional<QString> status_;
    QPointer<QWidget> current_;  // the message box on screen (GUI thread)
};
