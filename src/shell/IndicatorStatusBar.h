#pragma once
// The main frame's status bar: a message pane that takes the free width, then four indicator panes
// ("WITS0 Output", "Host ", "IP/Port", "Clients: 0") whose widths are fixed from the right edge:
// 75, 75, 150 and 75 pixels scaled to the screen's resolution (n x (dpi x 100 / 96) / 100), each
// widened to its text where the text is longer, so that no indicator is cut.
#include <QStatusBar>
#include <array>

class QLabel;

class CIndicatorStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPaneCount = 5;
    enum Pane { kMessage = 0, kWitsOutput = 1, kHost = 2, kIpPort = 3, kClients = 4 };

    explicit CIndicatorStatusBar(QWidget* parent = nullptr);

    void SetPaneText(int pane, const QString& text);
    QString PaneText(int pane) const;
    QLabel* PaneLabel(int pane) const { return panes_[static_cast<std::size_t>(pane)]; }
    // The width of a pane: its scaled width, or its text's where that is wider (0 for the message
    // pane, which stretches).
    int PaneWidth(int pane) const;
    // n scaled pixels at this widget's horizontal resolution.
    int Scaled(int n) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    std::array<QLabel*, kPaneCount> panes_{};
};
