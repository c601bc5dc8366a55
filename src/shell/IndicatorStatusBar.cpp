#include "shell/IndicatorStatusBar.h"

#include <QLabel>
#include <algorithm>

namespace {
// Widths of the indicator panes, left to right; the message pane takes the rest.
constexpr int kWidths[CIndicatorStatusBar::kPaneCount] = {0, 75, 150, 75, 75};
constexpr const char* kInitialTexts[CIndicatorStatusBar::kPaneCount] = {"", "WITS0 Output", "Host ",
                                                                        "IP/Port", "Clients: 0"};
}  // namespace

CIndicatorStatusBar::CIndicatorStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
    for (int i = 0; i < kPaneCount; ++i) {
        auto* label = new QLabel(QString::fromLatin1(kInitialTexts[i]), this);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == kMessage) {
            label->setMinimumWidth(1);
            addWidget(label, 1);
        } else {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            addPermanentWidget(label, 0);
        }
        panes_[static_cast<std::size_t>(i)] = label;
    }
    LayOut();
}

int CIndicatorStatusBar::Scaled(int n) const {
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return n * (dpi * 100 / 96) / 100;
}

int CIndicatorStatusBar::PaneWidth(int pane) const {
    if (pane <= 0 || pane >= kPaneCount) return 0;
    // The scaled width, widened to the pane's text where that is longer ("IP: 127.0.0.1:49321",
    // "Server not started"): an indicator cut short says nothing.
    return std::max(Scaled(kWidths[pane]), panes_[static_cast<std::size_t>(pane)]->sizeHint().width());
}

void CIndicatorStatusBar::LayOut() {
    for (int i = 1; i < kPaneCount; ++i) panes_[static_cast<std::size_t>(i)]->setFixedWidth(PaneWidth(i));
}

void CIndicatorStatusBar::SetPaneText(int pane, const QString& text) {
    if (pane < 0 || pane >= kPaneCount) return;
    panes_[static_cast<std::size_t>(pane)]->setText(text);
    LayOut();
}

QString CIndicatorStatusBar::PaneText(int pane) const {
    return pane >= 0 && pane < kPaneCount ? panes_[static_cast<std::size_t>(pane)]->text() : QString();
}

void CIndicatorStatusBar::resizeEvent(QResizeEvent* event) {
    LayOut();  // the resolution may have changed with the screen
    QStatusBar::resizeEvent(event);
}
