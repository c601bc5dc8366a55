#include "view/gui/SpeedoMeter.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLineF>
#include <QMetaObject>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "view/DigitalDisplays.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/FrameUpdate.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The digit strip: 13 glyphs stacked vertically ("0"-"9", ".", " ", "-"), light on dark like a
// panel meter.
const QImage& DigitStrip() {
    static const QImage strip = [] {
        constexpr int w = 14, h = 22;
        QImage img(w, h * CSpeedoMeter::kGlyphs, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(20, 20, 20));
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setBold(true);
        f.setPixelSize(19);
        p.setFont(f);
        p.setPen(QColor(255, 170, 0));
        const char* glyphs = "0123456789. -";
        for (int i = 0; i < CSpeedoMeter::kGlyphs; ++i)
            p.drawText(QRect(0, i * h, w, h), Qt::AlignCenter, QString(QChar(glyphs[i])));
        return img;
    }();
    return strip;
}

// Lamps 0 to 4: idle, (unused), failed, connected and its alternate.
const QPixmap& LampImage(int index) {
    static const std::array<QPixmap, 5> lamps = [] {
        std::array<QPixmap, 5> out;
        const QColor colours[5] = {QColor(150, 150, 150), QColor(150, 150, 150), QColor(220, 0, 0),
                                   QColor(0, 220, 0), QColor(0, 120, 0)};
        for (int i = 0; i < 5; ++i) {
            QPixmap pm(14, 14);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            QRadialGradient g(QPointF(5, 5), 8);
            g.setColorAt(0, colours[i].lighter(170));
            g.setColorAt(1, colours[i]);
            p.setBrush(g);
            p.setPen(QPen(Qt::black, 1));
            p.drawEllipse(QRectF(1, 1, 12, 12));
            out[static_cast<std::size_t>(i)] = pm;
        }
        return out;
    }();
    return lamps[static_cast<std::size_t>(std::clamp(index, 0, 4))];
}

}  // namespace

CSpeedoMeter::CSpeedoMeter(QWidget* parent) : QWidget(parent), repaint_(new CFrameUpdate(this)) {
    setObjectName(QStringLiteral("SpeedoMeter"));
    setWindowTitle(QStringLiteral("SpeedoMeter"));
}

double CSpeedoMeter::Value() const {
    std::lock_guard l(lock_);
    return value_;
}

int CSpeedoMeter::LampIndex() const {
    std::lock_guard l(lock_);
    return lamp_;
}

double CSpeedoMeter::AngleOf(double v) const {
    const double span = max_ - min_;
    const double f = span > 0 ? std::clamp((v - min_) / span, 0.0, 1.0) : 0.0;
    return kStartAngle + f * kSweep;
}

void CSpeedoMeter::RequestRepaint() {
    // Values and lamp steps come with every record: one repaint a frame shows the latest.
    repaint_->Request();
}

void CSpeedoMeter::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    {
        std::lock_guard l(lock_);
        redraw_ = true;
    }
    update();
}

void CSpeedoMeter::SetRange(double min, double max) {
    {
        std::lock_guard l(lock_);
        min_ = min;
        max_ = max;
        value_ = std::clamp(value_, std::min(min, max), std::max(min, max));
        redraw_ = true;
    }
    update();
}

void CSpeedoMeter::SetValue(double v) {
    {
        std::lock_guard l(lock_);
        if (v == value_) return;
        value_ = v;
    }
    if (replacement_) replacement_->SetValue(v);
    RequestRepaint();
}

void CSpeedoMeter::SetDialVariable(const std::string& name, const std::string& unit, QColor color,
                                   int precision, int loggerVariable) {
    {
        std::lock_guard l(lock_);
        name_ = name;
        unit_ = unit;
        color_ = color;
        precision_ = precision;
        loggerVariable_ = loggerVariable;
        redraw_ = true;
    }
    if (replacement_) {
        replacement_->SetName(name);
        replacement_->SetUnit(unit);
        replacement_->SetColor(color);
        replacement_->SetPrecision(precision);
        replacement_->SetLoggerVariable(loggerVariable);
    }
    update();
}

void CSpeedoMeter::SetShowUnits(bool on) {
    {
        std::lock_guard l(lock_);
        showUnits_ = on;
        redraw_ = true;
    }
    update();
}

void CSpeedoMeter::SetLoggerTexts(const std::string& serial, const std::string& firmware,
                                  const std::string& fpga) {
    {
        std::lock_guard l(lock_);
        if (serial_ == serial && firmware_ == firmware && fpga_ == fpga) return;
        serial_ = serial;
        firmware_ = firmware;
        fpga_ = fpga;
        redraw_ = true;
    }
    update();
}

std::string CSpeedoMeter::FirmwareText() const {
    std::lock_guard l(lock_);
    return firmware_;
}

void CSpeedoMeter::SetConnectionState(int state) {
    {
        std::lock_guard l(lock_);
        connection_ = state;
        lamp_ = state == 1 ? kLampOn : state == 2 ? kLampFailed : kLampIdle;
    }
    update();
}

void CSpeedoMeter::NextLamp() {
    {
        std::lock_guard l(lock_);
        if (connection_ != 1) return;
        lamp_ = lamp_ == kLampOn ? kLampOnAlt : kLampOn;
    }
    RequestRepaint();
}

void CSpeedoMeter::ShowDial(bool on) {
    dialShown_ = on;
    if (!on && !replacement_) {
        replacement_ = new CDigitalDisplay(CDigitalDisplay::kDialId, this);
        replacement_->SetLarge(true, true);
        replacement_->onRightClick = [this](CDigitalDisplay&) { emit curveSettingsRequested(); };
        std::lock_guard l(lock_);
        replacement_->SetName(name_);
        replacement_->SetUnit(unit_);
        replacement_->SetColor(color_);
        replacement_->SetPrecision(precision_);
        replacement_->SetLoggerVariable(loggerVariable_);
        replacement_->SetValue(value_);
    }
    if (replacement_) {
        PlaceReplacement();
        replacement_->setVisible(!on);
    }
    update();
}

void CSpeedoMeter::PlaceReplacement() {
    if (!replacement_) return;
    const int top = 2 + 2 * LampImage(0).height();
    const int bottom = top + (height() - top) * 2 / 3;
    replacement_->setGeometry(5, top, std::max(1, width() - 10), std::max(1, bottom - top));
}

void CSpeedoMeter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    {
        std::lock_guard l(lock_);
        redraw_ = true;
    }
    PlaceReplacement();
}

namespace {

// A text rectangle of width w between top and bottom lies on a disc of radius r about the centre
// when its far corners do (offsets relative to the centre).
bool OnDisc(double halfWidth, double top, double bottom, double r) {
    const double far = std::max(std::fabs(top), std::fabs(bottom));
    return halfWidth * halfWidth + far * far <= r * r;
}

// Half the width of the disc's chord at both edges of a band (the narrower one).
double ChordHalf(double top, double bottom, double r) {
    const double far = std::max(std::fabs(top), std::fabs(bottom));
    return far >= r ? 0.0 : std::sqrt(r * r - far * far);
}

QFont PixelFont(const char* family, double pixels, bool bold, bool italic = false) {
    QFont f(QString::fromLatin1(family));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(5, static_cast<int>(std::lround(pixels))));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace

CSpeedoMeter::Face CSpeedoMeter::Layout() const {
    std::lock_guard l(lock_);
    return LayoutLocked();
}

CSpeedoMeter::Face CSpeedoMeter::LayoutLocked() const {
    Face face;
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double side = std::min(area.width(), area.height());
    const QPointF c = area.center();
    face.centre = c;
    face.radius = std::max(1.0, side / 2 - 6);
    const double R = face.radius;

    // The scale: its numbers sit inside the ring, centred on their tick's direction; their font
    // grows and shrinks with the dial.
    const QFont labelFont = PixelFont("Arial", std::clamp(R / 10.5, 6.0, 14.0), false);
    const QFontMetricsF lm(labelFont);
    const double h = lm.size(Qt::TextSingleLine, QStringLiteral("2000")).height();
    face.tickUnit = h;
    // Every major tick is numbered unless neighbouring numbers would touch (a small dial): then
    // every second, or only the ends and the middle.
    for (const int step : {10, 20, 50}) {
        face.labels.clear();
        for (int k = 0; k <= 100; k += step) {
            const double a = TickAngle(k);
            const QPointF dir(std::cos(a), std::sin(a));
            char text[32];
            std::snprintf(text, sizeof text, "%0.0f", min_ + k * (max_ - min_) / 100.0);
            const QString label = QString::fromLatin1(text);
            const QSizeF ts = lm.size(Qt::TextSingleLine, label);
            const double r = R - 0.4 * h - 2 - std::max(ts.width(), ts.height()) / 2;
            const QPointF at = c + dir * r;
            face.labels.push_back(
                FaceText{label, labelFont, QColor(Qt::black),
                         QRectF(at.x() - ts.width() / 2, at.y() - ts.height() / 2, ts.width(), ts.height())});
        }
        bool apart = true;
        for (std::size_t i = 1; i < face.labels.size(); ++i)
            apart = apart && !face.labels[i].rect.adjusted(-1, -1, 1, 1).intersects(face.labels[i - 1].rect);
        if (apart) break;
    }
    double inner = R;  // the free disc inside the numbers
    for (const FaceText& l : face.labels)
        inner = std::min(
            inner, QLineF(c, l.rect.center()).length() - std::hypot(l.rect.width() / 2, l.rect.height() / 2));
    inner = std::max(1.0, inner - 3);

    // Inside it: the brand and the logger's texts above the hub, the value and the variable below
    // it. Everything is sized from the free disc and shrunk until it fits.
    std::string title = showUnits_ && !unit_.empty() ? name_ + " " + unit_ : name_;
    std::vector<QString> upper{QStringLiteral("Stravik")};
    if (!serial_.empty()) upper.push_back(QString::fromStdString(serial_));
    if (!firmware_.empty())
        upper.push_back(QString::fromStdString(fpga_.empty() ? "Ver: " + firmware_
                                                             : "Ver: " + firmware_ + " / " + fpga_));
    const QImage& strip = DigitStrip();
    const double glyphRatio = static_cast<double>(strip.width()) / (strip.height() / kGlyphs);
    constexpr int kWidestValue = 8;          // "-20000.0"
    constexpr double kSmallestScale = 0.45;  // below it the texts could not be read
    const double hub = 7;
    // Text sizes follow the free disc up to about the size of a 240-pixel dial, then stay.
    const double unit = std::min(inner, 90.0);
    // Shrinks everything until it fits; on a dial too small for that, leaves out the versions,
    // then the serial number, the brand and the variable's name, in that order.
    for (double scale = 1.0;;) {
        face.texts.clear();
        bool fits = true;
        // Above the hub, bottom up.
        double bottom = -std::max(hub, 0.12 * inner);
        for (std::size_t i = upper.size(); i-- > 0;) {
            const bool brand = i == 0;
            const QFont f = brand ? PixelFont("Arial Black", 0.26 * unit * scale, true, true)
                                  : PixelFont("Arial", 0.14 * unit * scale, false);
            const QFontMetricsF m(f);
            const double top = bottom - m.height();
            double width = m.horizontalAdvance(upper[i]);
            const double room = 2 * ChordHalf(top, bottom, inner);
            QString shown = upper[i];
            if (width > room) {
                // The brand is never cut; a long serial number or version is.
                if (brand || room < m.averageCharWidth() * 4) fits = false;
                shown = m.elidedText(upper[i], Qt::ElideRight, room);
                width = m.horizontalAdvance(shown);
            }
            if (!OnDisc(width / 2, top, bottom, inner)) fits = false;
            face.texts.insert(face.texts.begin(),
                              FaceText{shown, f, brand ? QColor(220, 0, 0) : QColor(Qt::black),
                                       QRectF(c.x() - width / 2, c.y() + top, width, m.height())});
            bottom = top;
        }
        // Below the hub: the value's digits, then the variable's name.
        const double glyphH = std::min(22.0, 0.2 * unit * scale);
        const double valueTop = std::max(hub, 0.12 * inner);
        const double valueW = kWidestValue * glyphH * glyphRatio;
        face.value = QRectF(c.x() - valueW / 2, c.y() + valueTop, valueW, glyphH);
        if (!OnDisc(valueW / 2, valueTop, valueTop + glyphH, inner)) fits = false;
        if (!title.empty()) {
            const QFont f = PixelFont("Tahoma", 0.16 * unit * scale, true);
            const QFontMetricsF m(f);
            const double top = valueTop + glyphH + 0.05 * inner;
            const double room = 2 * ChordHalf(top, top + m.height(), inner);
            const QString shown = m.elidedText(QString::fromStdString(title), Qt::ElideRight, room);
            const double width = m.horizontalAdvance(shown);
            if (room < m.averageCharWidth() * 4 || !OnDisc(width / 2, top, top + m.height(), inner))
                fits = false;
            face.texts.push_back(FaceText{shown, f, QColor(Qt::black),
                                          QRectF(c.x() - width / 2, c.y() + top, width, m.height())});
        }
        if (fits) break;
        if (scale * 0.9 >= kSmallestScale) {
            scale *= 0.9;
            continue;
        }
        if (upper.empty() && title.empty()) break;  // only the value is left, at its smallest
        scale = 1.0;
        if (!upper.empty())
            upper.pop_back();
        else
            title.clear();
    }
    return face;
}

void CSpeedoMeter::DrawBackground(const Face& face) {
    background_ = QPixmap(size());
    background_.fill(palette().color(QPalette::Button));
    QPainter p(&background_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPointF c = face.centre;
    const double R = face.radius;
    const double ring = R + 6;
    QRadialGradient g(c, ring);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(215, 215, 215));
    p.setBrush(g);
    p.setPen(QPen(Qt::darkGray, 2));
    p.drawEllipse(c, ring, ring);

    const double h = face.tickUnit;
    for (int k = 0; k <= 100; ++k) {
        const double a = TickAngle(k);
        const QPointF dir(std::cos(a), std::sin(a));
        const bool major = k % 10 == 0;
        p.setPen(QPen(Qt::black, major ? 1.6 : 0.8));
        p.drawLine(c + dir * (R - (major ? 0.4 : 0.2) * h), c + dir * R);
    }
    for (const std::vector<FaceText>* list : {&face.labels, &face.texts})
        for (const FaceText& t : *list) {
            p.setFont(t.font);
            p.setPen(t.colour);
            p.drawText(t.rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, t.text);
        }
}

void CSpeedoMeter::contextMenuEvent(QContextMenuEvent* event) {
    // Taken here, never the main frame's; the dialog opens once the click has been delivered.
    event->accept();
    QMetaObject::invokeMethod(
        this, [this] { emit curveSettingsRequested(); }, Qt::QueuedConnection);
}

void CSpeedoMeter::paintEvent(QPaintEvent*) {
    std::lock_guard l(lock_);
    QPainter p(this);
    if (!dialShown_) {
        // The large read-out stands in for the dial: nothing of the dial shows around it.
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.drawPixmap(4, 4, LampImage(lamp_));
        return;
    }
    if (redraw_ || background_.size() != size()) {
        face_ = LayoutLocked();
        DrawBackground(face_);
        redraw_ = false;
    }
    const Face& face = face_;
    p.drawPixmap(0, 0, background_);
    p.drawPixmap(4, 4, LampImage(lamp_));
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = face.centre;
    const double side = 2 * (face.radius + 6);

    // The needle: a tapered pointer in the variable's colour over a hub.
    const double a = AngleOf(value_);
    const QPointF dir(std::cos(a), std::sin(a));
    const QPointF normal(-dir.y(), dir.x());
    const double len = side / 2 - 14;
    const QPointF tip = c + dir * len;
    const QPointF tail = c - dir * (side * 0.06);
    const QPointF pts[3] = {tail + normal * 3, tip, tail - normal * 3};
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(color_.isValid() ? color_ : QColor(Qt::red));
    p.drawPolygon(pts, 3);
    p.setBrush(Qt::black);
    p.drawEllipse(c, 5, 5);

    // The value in digit images, below the centre and over the needle, scaled to the dial.
    const std::string text = view::FormatDisplayValue(value_, precision_);
    const QImage& strip = DigitStrip();
    const int gh = strip.height() / kGlyphs;
    const int gw = strip.width();
    const double h = face.value.height();
    const double w = h * gw / gh;
    double x = c.x() - static_cast<double>(text.size()) * w / 2;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (char ch : text) {
        const int glyph = ch >= '0' && ch <= '9' ? ch - '0' : ch == '.' ? 10 : ch == '-' ? 12 : 11;
        p.drawImage(QRectF(x, face.value.top(), w, h), strip, QRectF(0, glyph * gh, gw, gh));
        x += w;
    }
}
