#pragma once
// CColorBox: a colour swatch; clicking it (or Enter) opens the colour picker preset to its colour.
#include <QColor>
#include <QWidget>

namespace Graph {

class CColorBox : public QWidget {
    Q_OBJECT
public:
    explicit CColorBox(const QColor& color, QWidget* parent = nullptr);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QSize sizeHint() const override { return QSize(48, 22); }

signals:
    // The user confirmed a new colour in the picker.
    void colorChosen(const QColor& color);
    // Esc: the dialog holding the box is cancelled.
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Pick();
    QColor color_;
    bool pressed_ = false;
};

}  // namespace Graph
