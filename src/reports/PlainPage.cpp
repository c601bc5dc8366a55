/*
 * Draws chart pages into an RGB pixel buffer and encodes the result as a PNG with zlib.
 * RenderPlainPage sets margins from the width and draws the grid. It then passes the live records,
 * and the overlay's records when there are any, to DrawCurves. DrawCurves scales each curve's
 * values across the width and its times down the height, then joins successive points with Canvas
 * lines, using DashedLine for the overlay, whose dash phase it keeps per curve. EncodePng then
 * frames the pixels as IHDR, IDAT and IEND chunks built by Chunk and Put32.
 */
#include "reports/PlainPage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reports {

namespace {

// Appends v big-endian, most significant byte first, as PNG lengths and header fields require; 13
// becomes the bytes 00 00 00 0D.
void Put32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts only the data, while the CRC covers the four type bytes plus the data, which
// is why type and data are joined in body before the checksum.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A w by h picture, three bytes per pixel in row order, starting all white (every byte 0xFF);
// Pixels hands this layout straight to EncodePng.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h * 3, 0xFF) {}
    void Dot(int x, int y, std::uint32_t rgb) {
        // Points off the page are dropped, so lines may run past the edges and callers need no
        // clipping of their own.
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        const std::size_t at = (static_cast<std::size_t>(y) * w_ + x) * 3;
        px_[at] = static_cast<std::uint8_t>(rgb >> 16);
        px_[at + 1] = static_cast<std::uint8_t>(rgb >> 8);
        px_[at + 2] = static_cast<std::uint8_t>(rgb);
    }
    // A line of the given thickness (square pen).
    void Line(int x0, int y0, int x1, int y1, std::uint32_t rgb, int pen) {
        // Bresenham stepping: err holds the combined error of both axes, and each step moves x, y
        // or both toward the end point; the pen is stamped before the end test, so both end points
        // are drawn.
        const int dx = std::abs(x1 - x0);
        const int dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            // Square pen offsets: pen 3 gives a from -1 to 1 (3x3 pixels), pen 2 gives -1 to 0
            // (2x2), so even pens lean up and left.
            for (int a = -(pen / 2); a <= (pen - 1) / 2; ++a)
                for (int b = -(pen / 2); b <= (pen - 1) / 2; ++b) Dot(x0 + a, y0 + b, rgb);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    const std::vector<std::uint8_t>& Pixels() const { return px_; }

private:
    int w_;
    int h_;
    std::vector<std::uint8_t> px_;
};

// A line drawn in dashes of 10 pixels with gaps of 4, the phase carried from one segment to the next.
void DashedLine(Canvas& canvas, int x0, int y0, int x1, int y1, std::uint32_t rgb, double& dashDone,
                double& gapDone) {
    constexpr double kDash = 10;
    constexpr double kGap = 4;
    const double length = std::hypot(x1 - x0, y1 - y0);
    double done = 0;
    while (done < length) {
        if (dashDone < kDash) {
            const double piece = std::min(kDash - dashDone, length - done);
            // a and b are the fractions of the segment where this piece starts and ends, rounded
            // to pixels; a zero-length segment skips the loop and draws nothing.
            const double a = done / length;
            const double b = (done + piece) / length;
            canvas.Line(x0 + static_cast<int>(std::lround((x1 - x0) * a)),
                        y0 + static_cast<int>(std::lround((y1 - y0) * a)),
                        x0 + static_cast<int>(std::lround((x1 - x0) * b)),
                        y0 + static_cast<int>(std::lround((y1 - y0) * b)), rgb, 3);
            dashDone += piece;
            done += piece;
        } else {
            // Example of the carried phase: a 6-pixel segment entered with dashDone 7 draws 3
            // pixels of dash, then skips 3 of gap, leaving gapDone 3; the next segment first skips
            // 1 more pixel, then both counters reset and a fresh dash starts.
            const double piece = std::min(kGap - gapDone, length - done);
            gapDone += piece;
            done += piece;
            if (gapDone >= kGap) {
                dashDone = 0;
                gapDone = 0;
            }
        }
    }
}

void DrawCurves(Canvas& canvas, const IRecordSource& records, std::int64_t shift, std::int64_t from,
                std::int64_t to, const std::vector<PlainCurve>& curves, int left, int right, int top,
                int bottom, double span, bool dashed);

}  // namespace

std::string EncodePng(const std::vector<std::uint8_t>& rgb, int width, int height) {
    // Each row gets a leading filter-type byte 0 (none) before its width * 3 pixel bytes, so a 2x1
    // picture becomes 7 raw bytes.
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
                   static_cast<std::size_t>(width) * 3);
    }
    // compressBound gives the largest size deflate can produce, so packed always has room;
    // compress2 writes the real length back into size, to which packed is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::bad_alloc();
    packed.resize(size);
    // The fixed 8-byte PNG signature, then the 13-byte header, one IDAT holding the whole
    // compressed stream, and an empty IEND.
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(width));
    Put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", "");
    return out;
}

std::string RenderPlainPage(const IRecordSource& records, std::int64_t from, std::int64_t to,
                            const std::vector<PlainCurve>& curves, int width, int height) {
    // A default PlainOverlay has null records, so only the live curves are drawn.
    return RenderPlainPage(records, from, to, curves, width, height, PlainOverlay{});
}

std::string RenderPlainPage(const IRecordSource& records, std::int64_t from, std::int64_t to,
                            const std::vector<PlainCurve>& curves, int width, int height,
                            const PlainOverlay& overlay) {
    Canvas canvas(width, height);
    // Example: a 900x1200 page has margin 30, so curves run between x 30 and 870 and between y 30
    // and 1170.
    const int margin = width / 30;
    const int left = margin;
    const int right = width - margin;
    const int top = margin;
    const int bottom = height - margin;
    // Grid: ten columns, and a line every tenth of the period.
    for (int k = 0; k <= 10; ++k) {
        // k from 0 to 10 gives eleven lines each way, the first and last lying on the margins.
        const int x = left + (right - left) * k / 10;
        const int y = top + (bottom - top) * k / 10;
        canvas.Line(x, top, x, bottom, 0xC8C8C8, 2);
        canvas.Line(left, y, right, y, 0xC8C8C8, 2);
    }
    // At least 1 so that from == to cannot divide by zero in the time scale of DrawCurves.
    const double span = std::max<double>(static_cast<double>(to - from), 1.0);
    DrawCurves(canvas, records, 0, from, to, curves, left, right, top, bottom, span, false);
    // The overlay is drawn after the live curves, so its dashes lie on top of them.
    if (overlay.records)
        DrawCurves(canvas, *overlay.records, overlay.shift, from, to, overlay.curves, left, right, top,
                   bottom, span, true);
    return EncodePng(canvas.Pixels(), width, height);
}

namespace {

void DrawCurves(Canvas& canvas, const IRecordSource& records, std::int64_t shift, std::int64_t from,
                std::int64_t to, const std::vector<PlainCurve>& curves, int left, int right, int top,
                int bottom, double span, bool dashed) {
    const std::size_t n = records.Count();
    for (const PlainCurve& curve : curves) {
        double dashDone = 0;
        double gapDone = 0;
        // Columns outside 1..kMaxVariables are skipped; k is the zero-based index into a record's
        // values, and each curve starts its dash phase afresh.
        if (curve.column < 1 || curve.column > kMaxVariables) continue;
        const auto k = static_cast<std::size_t>(curve.column - 1);
        double lo = curve.min;
        double hi = curve.max;
        // !(hi > lo) also holds when a bound is NaN; the range is then taken from the finite
        // values of records in [from, to] that have the column.
        if (!(hi > lo)) {
            lo = HUGE_VAL;
            hi = -HUGE_VAL;
            for (std::size_t i = 0; i < n; ++i) {
                const Data* r = records.At(i);
                const std::int64_t t = r->time + shift;
                if (t < from || static_cast<int>(k) >= r->count) continue;
                // Live records are taken to be in time order, so the first one past to ends the
                // scan; overlay records past to are only skipped.
                if (t > to) {
                    if (!dashed) break;
                    continue;
                }
                if (!std::isfinite(r->values[k])) continue;
                lo = std::min(lo, r->values[k]);
                hi = std::max(hi, r->values[k]);
            }
            // Fails only while lo and hi still hold their HUGE_VAL starting values, meaning no
            // finite value in the period; the curve is then not drawn.
            if (!(hi >= lo)) continue;  // no value in the period
            // A flat curve is widened by 1 each way: values all 5 give the range 4..6, which puts
            // the curve at mid-width and keeps hi - lo from being zero.
            if (hi == lo) {
                lo -= 1;
                hi += 1;
            }
        }
        bool have = false;
        int px = 0;
        int py = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Data* r = records.At(i);
            const std::int64_t t = r->time + shift;
            if (t < from) continue;
            if (t > to) {
                if (!dashed) break;  // an overlay's times need not be in order
                have = false;
                continue;
            }
            // A record with fewer values than the column is treated as missing, like a non-finite
            // value, and breaks the curve.
            const double v = static_cast<int>(k) < r->count ? r->values[k] : NAN;
            if (!std::isfinite(v)) {
                have = false;  // a gap in the curve
                continue;
            }
            // Values are clamped to [lo, hi] and time runs down the page. Example: lo 0, hi 100, v
            // 25, left 30, right 870 gives x = 30 + 210 = 240. With from 0, span 3600, t 1800, top
            // 30 and bottom 1170, y = 30 + 570 = 600.
            const int x = left + static_cast<int>(
                                     std::lround((std::clamp(v, lo, hi) - lo) / (hi - lo) * (right - left)));
            const int y =
                top + static_cast<int>(std::lround(static_cast<double>(t - from) / span * (bottom - top)));
            // The first point after a gap only becomes the start of the next line; the dashed path
            // carries its phase across points.
            if (have && dashed)
                DashedLine(canvas, px, py, x, y, curve.rgb, dashDone, gapDone);
            else if (have)
                canvas.Line(px, py, x, y, curve.rgb, 3);
            have = true;
            px = x;
            py = y;
        }
    }
}

}  // namespace

}  // namespace reports
