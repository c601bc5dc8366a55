/*
 * Builds the chart's button icons with one antialiased painter on a transparent square pixmap,
 * using filled triangle paths and stroked lines, and returns a smoothly scaled-down copy. Every
 * coordinate is a fraction of the pixmap's side, so the shapes keep their proportions at any
 * requested size.
 */
#include "chart/gui/ButtonImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Graph {

QIcon MakeButtonImage(ButtonImage image, int size) {
    // Drawn at four times the size and scaled down, for smooth edges at any resolution.
    const int s = size * 4;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    // For size 16 the side s is 64 and m is 11.52, so most shapes span from 11.52 to 52.48.
    const double m = s * 0.18;  // margin
    const double c = s / 2.0;
    QPainterPath path;
    switch (image) {
        // A filled triangle with its apex at the top centre and its base along the bottom margin;
        // Down is the same triangle flipped.
        case ButtonImage::Up:
            path.moveTo(c, m);
            path.lineTo(s - m, s - m);
            path.lineTo(m, s - m);
            path.closeSubpath();
            p.fillPath(path, ink);
            break;
        case ButtonImage::Down:
            path.moveTo(m, m);
            path.lineTo(s - m, m);
            path.lineTo(c, s - m);
            path.closeSubpath();
            p.fillPath(path, ink);
            break;
        case ButtonImage::ZoomIn:
        case ButtonImage::ZoomOut: {
            // A magnifier with a plus or a minus.
            const double r = s * 0.26;
            // The lens sits up and to the left of centre, which leaves the lower right corner free
            // for the handle drawn next.
            const QPointF centre(s * 0.42, s * 0.42);
            p.setPen(QPen(ink, s * 0.08));
            p.drawEllipse(centre, r, r);
            p.setPen(QPen(ink, s * 0.12, Qt::SolidLine, Qt::RoundCap));
            // The handle starts at 0.62 of the side, just outside the lens rim (0.42 + 0.26 × 0.71
            // ≈ 0.60), and ends 0.6 of a margin inside the corner.
            p.drawLine(QPointF(s * 0.62, s * 0.62), QPointF(s - m * 0.6, s - m * 0.6));
            p.setPen(QPen(ink, s * 0.07));
            p.drawLine(QPointF(centre.x() - r * 0.55, centre.y()),
                       QPointF(centre.x() + r * 0.55, centre.y()));
            // Only zoom in adds the vertical bar, which turns the minus into a plus.
            if (image == ButtonImage::ZoomIn)
                p.drawLine(QPointF(centre.x(), centre.y() - r * 0.55),
                           QPointF(centre.x(), centre.y() + r * 0.55));
            break;
        }
        case ButtonImage::FollowOn:
        case ButtonImage::FollowOff: {
            // A downward arrow onto a bar: green while following, grey and struck through when not.
            const QColor colour = image == ButtonImage::FollowOn ? QColor(0, 150, 40) : QColor(140, 140, 140);
            p.setPen(QPen(colour, s * 0.1, Qt::SolidLine, Qt::RoundCap));
            // The shaft stops at 0.62 of the side, inside the arrow head that spans 0.5 to 0.72,
            // so the head covers the shaft's round cap.
            p.drawLine(QPointF(c, m), QPointF(c, s * 0.62));
            path.moveTo(c - s * 0.2, s * 0.5);
            path.lineTo(c + s * 0.2, s * 0.5);
            path.lineTo(c, s * 0.72);
            path.closeSubpath();
            p.fillPath(path, colour);
            // The bar along the bottom margin uses the same pen and colour as the shaft.
            p.drawLine(QPointF(m, s - m), QPointF(s - m, s - m));
            if (image == ButtonImage::FollowOff) {
                // Follow off adds a red diagonal from the top left to the bottom right, drawn over
                // the grey arrow.
                p.setPen(QPen(QColor(200, 30, 30), s * 0.08, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(m, m), QPointF(s - m, s - m));
            }
            break;
        }
    }
    // The painter is ended before the pixmap is scaled, because it is still painting on that
    // pixmap.
    p.end();
    // For a square, KeepAspectRatio changes nothing; smooth scaling averages the enlarged pixels
    // into soft edges.
    return QIcon(pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace Graph
