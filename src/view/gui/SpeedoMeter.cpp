#include "view/gui/SpeedoMeter.h"

#include <QFontMetricsF>
#include <QMetaObject>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "view/DigitalDisplays.h"
#include "view/gui/DigitalDisplay.h"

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

QFont MakeFont(const char* family, int points, bool bold, bool italic = false) {
    QFont f(QString::fromLatin1(family));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace

CSpeedoMeter::CSpeedoMeter(QWidget* parent) : QWidget(parent) {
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
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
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

void CSpeedoMeter::DrawBackground() {
    background_ = QPixmap(size());
    background_.fill(palette().color(QPalette::Button));
    QPainter p(&background_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double side = std::min(face.width(), face.height());
    const QPointF c = face.center();
    QRectF circle(c.x() - side / 2, c.y() - side / 2, side, side);
    QRadialGradient g(c, side / 2);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(215, 215, 215));
    p.setBrush(g);
    p.setPen(QPen(Qt::darkGray, 2));
    p.drawEllipse(circle);

    const QFont labelFont = MakeFont("Arial", 8, false);
    const QFontMetricsF lm(labelFont);
    const double h = lm.size(Qt::TextSingleLine, QStringLiteral("2000")).height();
    const double R = side / 2 - 6;
    p.setFont(labelFont);
    for (int k = 0; k <= 100; ++k) {
        const double a = TickAngle(k);
        const QPointF dir(std::cos(a), std::sin(a));
        const bool major = k % 10 == 0;
        const double inner = R - (major ? 0.4 : 0.2) * h;
        p.setPen(QPen(Qt::black, major ? 1.6 : 0.8));
        p.drawLine(c + dir * inner, c + dir * R);
        if (!major) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%0.0f", min_ + k * (max_ - min_) / 100.0);
        const QString label = QString::fromLatin1(text);
        const QSizeF ts = lm.size(Qt::TextSingleLine, label);
        // Labels sit inside the ring, centred on their tick's direction.
        const double r = inner - 2 - std::max(ts.width(), ts.height()) / 2;
        const QPointF at = c + dir * r;
        p.drawText(QRectF(at.x() - ts.width() / 2, at.y() - ts.height() / 2, ts.width(), ts.height()),
                   Qt::AlignCenter, label);
    }

    // Texts: the variable below the centre, the logger above it.
    const QFont titleFont = MakeFont("Tahoma", 10, true);
    const double th = QFontMetricsF(titleFont).height();
    const auto centred = [&](const QFont& f, QColor colour, const QString& s, double y) {
        p.setFont(f);
        p.setPen(colour);
        p.drawText(QRectF(face.left(), y - th / 2, face.width(), th * 1.5), Qt::AlignHCenter | Qt::AlignTop,
                   s);
    };
    const std::string title = showUnits_ && !unit_.empty() ? name_ + " " + unit_ : name_;
    centred(titleFont, Qt::black, QString::fromStdString(title), c.y() + 4.5 * h);
    const QFont brand = MakeFont("Arial Black", 14, true, true);
    centred(brand, QColor(220, 0, 0), QStringLiteral("Stravik"), c.y() - 4 * h - th);
    const QFont small = MakeFont("Arial", 8, false);
    double y = c.y() - 4 * h + 0.25 * th;
    if (!serial_.empty()) {
        centred(small, Qt::black, QString::fromStdString(serial_), y);
        y += 1.25 * QFontMetricsF(small).height();
    }
    if (!firmware_.empty()) {
        const std::string ver = fpga_.empty() ? "Ver: " + firmware_ : "Ver: " + firmware_ + " / " + fpga_;
        centred(small, Qt::black, QString::fromStdString(ver), y);
    }
}

void CSpeedoMeter::paintEvent(QPaintEvent*) {
    std::lock_guard l(lock_);
    if (redraw_ || background_.size() != size()) {
        DrawBackground();
        redraw_ = false;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
    p.drawPixmap(4, 4, LampImage(lamp_));
    if (!dialShown_) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double side = std::min(face.width(), face.height());
    const QPointF c = face.center();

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

    // The value in digit images, below the centre and over the needle.
    const std::string text = view::FormatDisplayValue(value_, precision_);
    const QImage& strip = DigitStrip();
    const int gh = strip.height() / kGlyphs;
    const int gw = strip.width();
    int x = static_cast<int>(c.x()) - static_cast<int>(text.size()) * gw / 2;
    const int y = static_cast<int>(c.y() + side * 0.12);
    for (char ch : text) {
        const int glyph = ch >= '0' && ch <= '9' ? ch - '0' : ch == '.' ? 10 : ch == '-' ? 12 : 11;
        p.drawImage(QPoint(x, y), strip, QRect(0, glyph * gh, gw, gh));
        x += gw;
    }
}
