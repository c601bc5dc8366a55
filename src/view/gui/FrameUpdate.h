#pragma once
// CFrameUpdate: repaints a widget (or runs an action on the GUI thread) for values that may change
// on any thread, at most once per frame and with at most one queued call outstanding. Only the
// latest value is painted, so a source that delivers thousands of records a second queues no more
// work than one that delivers one.
#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

class CFrameUpdate : public QObject {
public:
    static constexpr int kFrameMs = 16;

    // area: the part of the widget to repaint (GUI thread; the whole widget when empty).
    explicit CFrameUpdate(QWidget* widget, std::function<QRect()> area = {});
    // Runs action on the GUI thread instead of a repaint; owned by owner.
    CFrameUpdate(QObject* owner, std::function<void()> action);

    // Any thread: the widget's shown state changed. Store the state first, then call this.
    void Request();

    // Queued calls made and repaints asked of the widget so far (both grow with frames, never
    // with requests).
    std::uint64_t Posted() const { return posted_.load(); }
    std::uint64_t Updates() const { return updates_.load(); }

private:
    void OnGuiThread();
    void Fire();

    QWidget* widget_ = nullptr;
    std::function<QRect()> area_;
    std::function<void()> action_;
    // Set from the first request until the widget's update is asked for: later requests are
    // already covered by it.
    std::atomic<bool> pending_{false};
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> updates_{0};
    QTimer frame_;
    QElapsedTimer last_;
};
