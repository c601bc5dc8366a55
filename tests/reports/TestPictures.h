#pragma once
// Pictures for the report and export tests, made with Qt's image classes (no display needed).
#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <string>

namespace report_test {

// A PNG picture of one colour (0xRRGGBB); with a second colour, its lower half is that one. It
// states 3,780 pixels a metre (96 a inch).
inline std::string SolidPng(std::uint32_t rgb, int width, int height, std::uint32_t lower = 0xFFFFFFFF) {
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(QColor::fromRgb(rgb));
    if (lower != 0xFFFFFFFF)
        for (int y = height / 2; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xFF000000u | lower);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
}

}  // namespace report_test
