#include "view/gui/FrameUpdate.h"

#include <QMetaObject>
#include <QWidget>

CFrameUpdate::CFrameUpdate(QWidget* widget, std::function<QRect()> area)
    : QObject(widget), widget_(widget), area_(std::move(area)) {
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, [this] { Fire(); });
}

CFrameUpdate::CFrameUpdate(QObject* owner, std::function<void()> action)
    : QObject(owner), action_(std::move(action)) {
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, [this] { Fire(); });
}

void CFrameUpdate::Request() {
    if (pending_.exchange(true)) return;
    ++posted_;
    // Owned by the widget: a call still queued when the widget goes is dropped with this object.
    QMetaObject::invokeMethod(
        this, [this] { OnGuiThread(); }, Qt::QueuedConnection);
}

void CFrameUpdate::OnGuiThread() {
    const qint64 since = last_.isValid() ? last_.elapsed() : kFrameMs;
    if (since < kFrameMs) {
        // Painted less than a frame ago: the rest of the frame gathers further values.
        if (!frame_.isActive()) frame_.start(static_cast<int>(kFrameMs - since));
        return;
    }
    Fire();
}

void CFrameUpdate::Fire() {
    // Cleared first: a value stored after this point asks for the next frame, and the paint below
    // reads whatever is newest when it runs.
    pending_ = false;
    last_.restart();
    ++updates_;
    if (action_)
        action_();
    else if (area_)
        widget_->update(area_());
    else
        widget_->update();
}
