/*
 * A focusable colour swatch. It paints its colour inset by three pixels and draws the style's
 * focus frame when it has focus. A left click finished on the swatch, or the Enter key, opens the
 * colour dialog, and a chosen colour is stored and then signalled.
 */
#include "chart/gui/ColorBox.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace Graph {

CColorBox::CColorBox(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("Color");
}

void CColorBox::SetColor(const QColor& color) {
    color_ = color;
    // repaint draws at once instead of scheduling a paint, so the swatch already shows the new
    // colour when colorChosen is emitted.
    repaint();
}

void CColorBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The three-pixel inset leaves room around the swatch for the focus frame, which is drawn one
    // pixel in from the edge.
    p.fillRect(rect().adjusted(3, 3, -3, -3), color_);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void CColorBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // Grabbing the mouse makes the release come to this widget even when the pointer has left it.
    grabMouse();
    pressed_ = true;
}

void CColorBox::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release that follows this widget's own left press opens the picker.
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    releaseMouse();
    Pick();
}

void CColorBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Pick();
            return;
        case Qt::Key_Escape:
            emit cancelRequested();
            return;
        default:
            QWidget::keyPressEvent(event);  // Tab and Shift+Tab move the focus
    }
}

void CColorBox::Pick() {
    const QColor chosen = QColorDialog::getColor(color_, this, "Color");
    // A cancelled dialog returns an invalid colour; the box then keeps its colour and emits
    // nothing.
    if (!chosen.isValid()) return;
    SetColor(chosen);
    emit colorChosen(chosen);
}

}  // namespace Graph
