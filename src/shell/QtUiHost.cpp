/*
 * Carries the platform's user-interface requests to Qt from any thread. On the GUI thread, Ask
 * answers with a modal box; elsewhere it answers without the user, while AskLater always queues
 * its question. Show puts messages in a queue guarded by mutex_, and ShowNext shows them one box
 * at a time, with each finished or destroyed box pulling the next. Post, SetStatusText and Flash
 * hand their work to the host's thread through queued calls and reach the main frame only once
 * SetMainFrame has supplied one.
 */
#include "shell/QtUiHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "shell/MainFrame.h"

namespace {

constexpr const char* kCaption = "Helmscope";

QString CaptionOrDefault(const std::string& caption) {
    return caption.empty() ? QString(kCaption) : QString::fromStdString(caption);
}

// Error maps to Critical; None and any value not listed give no icon.
QMessageBox::Icon ToQt(platform::MsgIcon icon) {
    switch (icon) {
        case platform::MsgIcon::Information:
            return QMessageBox::Information;
        case platform::MsgIcon::Warning:
            return QMessageBox::Warning;
        case platform::MsgIcon::Error:
            return QMessageBox::Critical;
        case platform::MsgIcon::Question:
            return QMessageBox::Question;
        case platform::MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Any value not listed falls back to a single Ok button.
QMessageBox::StandardButtons ToQt(platform::MsgButtons buttons) {
    switch (buttons) {
        case platform::MsgButtons::Ok:
            return QMessageBox::Ok;
        case platform::MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case platform::MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case platform::MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Compares the current thread with the application object's thread, where the message boxes here
// are created.
bool OnGuiThread() {
    return QThread::currentThread() == qApp->thread();
}

}  // namespace

QtUiHost::QtUiHost(QObject* parent) : QObject(parent) {}

void QtUiHost::SetMainFrame(CMainFrame* frame) {
    frame_ = frame;
}

QWidget* QtUiHost::Parent() const {
    return frame_.data();
}

platform::MsgAnswer QtUiHost::AskHere(const QString& text, platform::MsgButtons buttons,
                                      platform::MsgIcon icon, const QString& caption) {
    // The box is modal over the main frame when there is one, and messageShown is emitted before
    // exec blocks.
    QMessageBox box(ToQt(icon), caption, text, ToQt(buttons), Parent());
    emit messageShown(text, static_cast<int>(icon));
    switch (box.exec()) {
        case QMessageBox::Ok:
            return platform::MsgAnswer::Ok;
        case QMessageBox::Yes:
            return platform::MsgAnswer::Yes;
        case QMessageBox::No:
            return platform::MsgAnswer::No;
        default:
            break;
    }
    // Closing the box without a choice answers in the negative the buttons offer.
    return buttons == platform::MsgButtons::YesNo ? platform::MsgAnswer::No : platform::MsgAnswer::Cancel;
}

platform::MsgAnswer QtUiHost::Ask(const std::string& text, platform::MsgButtons buttons,
                                  platform::MsgIcon icon, const std::string& caption) {
    const QString q = QString::fromStdString(text);
    const QString c = CaptionOrDefault(caption);
    if (OnGuiThread()) return AskHere(q, buttons, icon, c);
    // A worker that waited for the user would hold what it owns (a file, a link, a lock the GUI
    // thread may be joining on) until the user came back. Such a call is a programming error,
    // logged and answered here without waiting.
    qWarning("A question was asked off the user-interface thread and answered without the user: %s",
             qUtf8Printable(q));
    // With Ok only, the message is queued through Show. YesNo is answered No, and OkCancel and
    // YesNoCancel are answered Cancel.
    if (buttons == platform::MsgButtons::Ok) {
        Show(text, icon, caption);  // a message with one button loses nothing by not waiting
        return platform::MsgAnswer::Ok;
    }
    return buttons == platform::MsgButtons::YesNo ? platform::MsgAnswer::No : platform::MsgAnswer::Cancel;
}

void QtUiHost::AskLater(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                        std::function<void(platform::MsgAnswer)> then, const std::string& caption) {
    const QString q = QString::fromStdString(text);
    const QString c = CaptionOrDefault(caption);
    // Queued even on the GUI thread: the caller goes on before the user has answered.
    QMetaObject::invokeMethod(
        this,
        [this, q, c, buttons, icon, then = std::move(then)] {
            // The lambda owns copies of the texts and of then, so the caller's strings may be gone
            // by the time it runs; then receives the user's answer here.
            const platform::MsgAnswer answer = AskHere(q, buttons, icon, c);
            if (then) then(answer);
        },
        Qt::QueuedConnection);
}

void QtUiHost::Show(const std::string& text, platform::MsgIcon icon, const std::string& caption) {
    const QString q = QString::fromStdString(text);
    const QString c = CaptionOrDefault(caption);
    {
        std::lock_guard lock(mutex_);
        for (const Pending& p : pending_)
            if (p.text == q && p.icon == icon) return;  // the same message is waiting already
        if (pending_.size() >= kMaxWaitingMessages) {
            ++suppressed_;
            return;
        }
        pending_.push_back({q, c, icon});
    }
    // Each accepted message posts one ShowNext. Extra posts find a box already open or the queue
    // empty, and do nothing.
    QMetaObject::invokeMethod(
        this, [this] { ShowNext(); }, Qt::QueuedConnection);
}

void QtUiHost::ShowNext() {
    // Only one box is open at a time.
    if (current_) return;
    Pending next;
    {
        std::lock_guard lock(mutex_);
        // Dropped messages are reported only once the queue has drained. With 3 dropped, a warning
        // says 3 further messages were not shown, and the count restarts at zero.
        if (pending_.empty() && suppressed_ > 0) {
            pending_.push_back(
                {QStringLiteral("%1 further messages were not shown: too many arrived at once.")
                     .arg(suppressed_),
                 CaptionOrDefault({}), platform::MsgIcon::Warning});
            suppressed_ = 0;
        }
        if (pending_.empty()) return;
        // The message is copied out so that the box is built after the lock is released.
        next = pending_.front();
        pending_.pop_front();
    }
    auto* box = new QMessageBox(ToQt(next.icon), next.caption, next.text, QMessageBox::Ok, Parent());
    // The box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    current_ = box;
    // The next message follows once this one is answered, or gone with its parent window.
    connect(box, &QDialog::finished, this, [this] {
        current_ = nullptr;
        QMetaObject::invokeMethod(
            this, [this] { ShowNext(); }, Qt::QueuedConnection);
    });
    connect(
        box, &QObject::destroyed, this, [this] { ShowNext(); }, Qt::QueuedConnection);
    box->open();
    emit messageShown(next.text, static_cast<int>(next.icon));
}

void QtUiHost::Post(int message, std::int64_t param, const std::string& text) {
    const QString q = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        this,
        [this, message, param, q] {
            // A message posted before SetMainFrame, or while no frame is set, is dropped.
            if (frame_) frame_->OnMessage(message, param, q);
        },
        Qt::QueuedConnection);
}

void QtUiHost::SetStatusText(const std::string& text) {
    bool post;
    {
        std::lock_guard lock(mutex_);
        post = !status_.has_value();  // one delivery waits at most; it shows the latest text
        status_ = QString::fromStdString(text);
    }
    // Three calls with A, B and C made before the GUI thread runs post only once, and that single
    // delivery shows C.
    if (!post) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::optional<QString> q;
            {
                std::lock_guard lock(mutex_);
                // Swapping empties status_, so the next call posts a fresh delivery.
                q.swap(status_);
            }
            if (frame_ && q) frame_->SetStatusText(*q);
        },
        Qt::QueuedConnection);
}

void QtUiHost::Flash() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Has Qt alert the user about the frame when it is not the active window.
            if (frame_) QApplication::alert(frame_);
        },
        Qt::QueuedConnection);
}
