/*
 * A clickable label that paints its text in white over a vertical two-colour gradient chosen by
 * state_. A release of the left button reports whether the source is connected, together with the
 * stored command id, to the onClick callback.
 */
#include "view/gui/DownloadLabel.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

CDownloadLabel::CDownloadLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("sourceLabel"));
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    setFont(f);
    // Room for two text lines, because the text starts about half a line down.
    setMinimumHeight(QFontMetrics(f).height() * 2);
    setCursor(Qt::PointingHandCursor);
}

void CDownloadLabel::SetState(int state) {
    state_ = state;
    update();
}

std::pair<QColor, QColor> CDownloadLabel::Gradient() const {
    switch (state_) {
        case kConnected:
            return {QColor(39, 114, 52), QColor(53, 158, 81)};
        case kFailed:
            return {QColor(139, 0, 0), QColor(255, 0, 0)};
        // kNone, and any state value that is not known, use grey.
        default:
            return {QColor(120, 120, 120), QColor(43, 43, 43)};
    }
}

void CDownloadLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto [top, bottom] = Gradient();
    QLinearGradient g(rect().topLeft(), rect().bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    p.setFont(font());
    const QFontMetrics fm(font());
    // Half the font height less 2 px, never below 0: a 13 px font gives 4 px.
    const int y = std::max(0, fm.height() / 2 - 2);
    p.drawText(QRect(0, y, width(), height() - y), Qt::AlignHCenter | Qt::AlignTop, text());
}

void CDownloadLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) onClick(state_ == kConnected, commandId_);
}
