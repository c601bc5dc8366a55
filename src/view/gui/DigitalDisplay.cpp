#include "view/gui/DigitalDisplay.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include "chart/gui/ChartColors.h"
#include "view/AlarmRules.h"
#include "view/DigitalDisplays.h"
#include "view/gui/FrameUpdate.h"

namespace {

// The alarm icons: a warning triangle, and for "below minimum" an arrow pointing down.
QPixmap MakeAlarmIcon(bool below) {
    QPixmap p(10, 10);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (below) {
        shape.moveTo(5, 9.5);
        for (const QPointF pt : {QPointF(0.5, 4), QPointF(3, 4), QPointF(3, 0.5), QPointF(7, 0.5),
                                 QPointF(7, 4), QPointF(9.5, 4)})
            shape.lineTo(pt);
    } else {
        shape.moveTo(5, 0.5);
        shape.lineTo(9.5, 9.5);
        shape.lineTo(0.5, 9.5);
    }
    shape.closeSubpath();
    g.fillPath(shape, QColor(255, 200, 0));
    g.strokePath(shape, QPen(Qt::black, 0.8));
    if (!below) {
        g.setPen(QPen(Qt::black, 1.2));
        g.drawLine(QPointF(5, 3.5), QPointF(5, 6.5));
        g.drawPoint(QPointF(5, 8.2));
    }
    return p;
}

const QPixmap& AlarmIcon(bool below) {
    static const QPixmap warning = MakeAlarmIcon(false);
    static const QPixmap low = MakeAlarmIcon(true);
    return below ? low : warning;
}

}  // namespace

CDigitalDisplay::CDigitalDisplay(int id, QWidget* parent) : QWidget(parent), id_(id) {
    setObjectName(QStringLiteral("DigitalDisplay%1").arg(id));
    setAttribute(Qt::WA_OpaquePaintEvent);
    valueRepaint_ = new CFrameUpdate(this, [this] { return ValueArea(); });
}

void CDigitalDisplay::SetName(const std::string& name) {
    {
        std::lock_guard l(lock_);
        if (name_ == name) return;
        name_ = name;
    }
    update();
}

void CDigitalDisplay::SetUnit(const std::string& unit) {
    {
        std::lock_guard l(lock_);
        if (unit_ == unit) return;
        unit_ = unit;
    }
    update();
}

void CDigitalDisplay::SetValue(double v) {
    {
        std::lock_guard l(lock_);
        if (value_ == v) return;
        value_ = v;
    }
    // Records arrive on the acquisition thread, possibly thousands a second: the repaint of the
    // value area is coalesced to one a frame.
    valueRepaint_->Request();
}

void CDigitalDisplay::SetColor(QColor color) {
    {
        std::lock_guard l(lock_);
        if (color_ == color) return;
        color_ = color;
    }
    update();
}

void CDigitalDisplay::SetPrecision(int precision) {
    {
        std::lock_guard l(lock_);
        if (precision_ == precision) return;
        precision_ = precision;
    }
    update();
}

void CDigitalDisplay::SetZeroOffset(double offset) {
    {
        std::lock_guard l(lock_);
        zeroOffset_ = offset;
        fittedShape_.clear();  // italic or not
    }
    update();
}

void CDigitalDisplay::SetAveraged(bool on) {
    {
        std::lock_guard l(lock_);
        averaged_ = on;
    }
    update();
}

void CDigitalDisplay::SetAlarmState(int state) {
    alarmState_ = state;
    update();
}

void CDigitalDisplay::SetGreenInRange(bool on) {
    greenInRange_ = on;
    update();
}

void CDigitalDisplay::SetLarge(bool large, bool ownFonts) {
    {
        std::lock_guard l(lock_);
        large_ = large;
        ownFonts_ = ownFonts;
        geometryFor_ = QSize(-1, -1);
    }
    update();
}

std::string CDigitalDisplay::Name() const {
    std::lock_guard l(lock_);
    return name_;
}
std::string CDigitalDisplay::Unit() const {
    std::lock_guard l(lock_);
    return unit_;
}
double CDigitalDisplay::Value() const {
    std::lock_guard l(lock_);
    return value_;
}
double CDigitalDisplay::ZeroOffset() const {
    std::lock_guard l(lock_);
    return zeroOffset_;
}
int CDigitalDisplay::Precision() const {
    std::lock_guard l(lock_);
    return precision_;
}
QColor CDigitalDisplay::Background() const {
    std::lock_guard l(lock_);
    return background_;
}
QColor CDigitalDisplay::Color() const {
    std::lock_guard l(lock_);
    return color_;
}
QColor CDigitalDisplay::Foreground() const {
    std::lock_guard l(lock_);
    return foreground_;
}
QString CDigitalDisplay::ValueText() const {
    std::lock_guard l(lock_);
    return QString::fromStdString(view::FormatDisplayValue(value_, precision_));
}

bool CDigitalDisplay::TryClaimMenu() {
    bool expected = false;
    return menuBusy_.compare_exchange_strong(expected, true);
}

void CDigitalDisplay::EnsureGeometry() const {
    if (geometryFor_ == size()) return;
    geometryFor_ = size();
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPointSize(ownFonts_ ? 16 : large_ ? 10 : 8);
    // The dial's stand-in can be small: its title keeps to a third of the height, leaving the
    // rest to the value.
    while (ownFonts_ && f.pointSize() > 7 && QFontMetrics(f).height() + 4 > height() / 3)
        f.setPointSize(f.pointSize() - 1);
    const int h = QFontMetrics(f).height() + 4;
    titleFont_ = f;
    titleRect_ = QRect(2, 2, std::max(0, width() - 4), std::min(h, std::max(0, height() - 4)));
    valueRect_ = QRect(2, titleRect_.bottom() + 2, std::max(0, width() - 4),
                       std::max(0, height() - titleRect_.bottom() - 4));
    fittedShape_.clear();
}

QRect CDigitalDisplay::ValueArea() const {
    std::lock_guard l(lock_);
    return ValueRect();
}

QFont CDigitalDisplay::ValueFont(bool italic) const {
    QFont f(ownFonts_ ? QStringLiteral("Tahoma") : QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(!ownFonts_);
    f.setItalic(italic);
    f.setPointSize(ownFonts_ ? 60 : large_ ? 26 : 14);
    return f;
}

void CDigitalDisplay::paintEvent(QPaintEvent*) {
    std::lock_guard l(lock_);
    QPainter p(this);  // Qt paints widgets into a back buffer: no flicker
    const int state = alarmState_.load();
    const bool inAlarm = state == view::kAlarmLow || state == view::kAlarmHigh;
    const QRect r = rect();
    if (inAlarm && !blinkPhase_.load()) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(139, 0, 0));
        g.setColorAt(1, QColor(255, 0, 0));
        p.fillRect(r, g);
        background_ = QColor(255, 0, 0);
        foreground_ = Qt::white;
    } else if (inAlarm || !greenInRange_.load()) {
        p.fillRect(r, Qt::white);
        background_ = Qt::white;
        foreground_ = color_;
    } else {
        p.fillRect(r, QColor(0, 255, 0));
        background_ = QColor(0, 255, 0);
        foreground_ = Qt::black;
    }
    // Etched edge.
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(r.adjusted(1, 1, -2, -2));

    const QRect title = TitleRect();
    QLinearGradient tg(title.topLeft(), title.bottomLeft());
    tg.setColorAt(0, palette().color(QPalette::Button));
    tg.setColorAt(1, palette().color(QPalette::Light));
    p.fillRect(title, tg);
    p.setFont(titleFont_);  // worked out by TitleRect() above
    // Black on the light title, the palette's button text on a dark one.
    p.setPen(Graph::IsDarkPalette(palette()) ? palette().color(QPalette::ButtonText) : QColor(Qt::black));
    // A title wider than the read-out ends in "..." instead of losing both ends.
    const QString titleText =
        QFontMetrics(p.font()).elidedText(QString::fromStdString(view::DisplayTitle(name_, unit_)),
                                          Qt::ElideRight, std::max(0, title.width() - 4));
    p.drawText(title, Qt::AlignCenter | Qt::TextSingleLine, titleText);
    if (averaged_) {
        // A bar over the title: the value is a running average.
        const int w = std::min(title.width(), QFontMetrics(p.font()).horizontalAdvance(titleText));
        const int x = title.left() + (title.width() - w) / 2;
        p.drawLine(x, title.top() + 4, x + w, title.top() + 4);
    }
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(title.left(), title.bottom() + 1, title.right(), title.bottom() + 1);
    if (state != view::kAlarmNone)
        p.drawPixmap(title.right() - 11 + 1, title.top() + 1, AlarmIcon(state == view::kAlarmLow));

    const QString value = QString::fromStdString(view::FormatDisplayValue(value_, precision_));
    p.setFont(FittedValueFont(value));
    p.setPen(foreground_);
    p.drawText(ValueRect(), Qt::AlignCenter | Qt::TextSingleLine, value);
    paintedValue_ = value;
}

QString CDigitalDisplay::PaintedValueText() const {
    std::lock_guard l(lock_);
    return paintedValue_;
}

QFont CDigitalDisplay::FittedValueFont(const QString& text) const {
    EnsureGeometry();
    // Digits share one width in the value fonts, so texts of the same shape fit the same font.
    QString shape = text;
    for (QChar& c : shape)
        if (c.isDigit()) c = u'0';
    if (!fittedShape_.isEmpty() && shape == fittedShape_) return fittedFont_;
    // A long value or a small read-out takes a smaller font rather than losing digits.
    QFont f = ValueFont(zeroOffset_ != 0);
    const QRect room = ValueRect().adjusted(2, 0, -2, 0);
    for (int i = 0; i < 40 && f.pointSizeF() > 4; ++i) {
        const QFontMetrics m(f);
        if (m.horizontalAdvance(text) <= room.width() && m.height() <= room.height()) break;
        f.setPointSizeF(std::max(4.0, f.pointSizeF() * 0.9));
    }
    fittedShape_ = shape;
    fittedFont_ = f;
    return f;
}

QRect CDigitalDisplay::ValueTextRect() const {
    std::lock_guard l(lock_);
    const QString value = QString::fromStdString(view::FormatDisplayValue(value_, precision_));
    return QFontMetrics(FittedValueFont(value))
        .boundingRect(ValueRect(), Qt::AlignCenter | Qt::TextSingleLine, value);
}

void CDigitalDisplay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onLeftClick)
        onLeftClick(*this, event->globalPosition().toPoint());
    // The right button acts through the context-menu event, whichever press or release the window
    // system sends it with.
    event->accept();
}

void CDigitalDisplay::contextMenuEvent(QContextMenuEvent* event) {
    // Ours, never the main frame's: the curve settings open once the click that asked for them has
    // been delivered completely (on X11 this event comes with the press).
    event->accept();
    if (!onRightClick) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onRightClick) onRightClick(*this);
        },
        Qt::QueuedConnection);
}
