#pragma once
// CDownloadLabel: names the current data source and its state on a gradient (green connected,
// red failed, grey otherwise). A click stops a running source or reopens the last one.
#include <QLabel>
#include <functional>

class CDownloadLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kId = 1312;
    enum State { kNone = 0, kConnected = 1, kFailed = 2 };

    explicit CDownloadLabel(const QString& text, QWidget* parent = nullptr);
    void SetState(int state);
    int State() const { return state_; }
    // The command that opened the source (clicking reopens it).
    void SetCommandId(int id) { commandId_ = id; }
    int CommandId() const { return commandId_; }
    // The two colours of the background for the current state, top first.
    std::pair<QColor, QColor> Gradient() const;

    // Clicked: connected, or the command to run.
    std::function<void(bool connected, int commandId)> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int state_ = kNone;
    int commandId_ = 0;
};
