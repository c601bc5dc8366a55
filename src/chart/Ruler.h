#pragma once
// The rulers of the chart's axes: tick positions and the arithmetic that measures a ruler for a
// resolution. Text is measured through ITextMeasure, which the chart control implements for its
// fonts, so the core needs no font of its own.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chart/Geometry.h"

namespace Graph {

class CAxis;

struct Tick {
    int pixel = 0;
    double value = 0;
    bool major = false;
};

enum class FontRole { Label, Title, Comment };

class ITextMeasure {
public:
    virtual ~ITextMeasure() = default;
    // Width and height of one line of text in the font of the role.
    virtual Size TextExtent(FontRole role, std::string_view text) const = 0;
};

// A tick label: with timeOfDay the local time of the value as "%02d:%02d:%02d", else "%0.1f".
std::string FormatTickLabel(double value, bool timeOfDay);

class CRuler {
public:
    explicit CRuler(CAxis* axis);
    virtual ~CRuler();
    // A copy for another axis: counts, lengths, flags and sizes, marked dirty.
    virtual std::unique_ptr<CRuler> Clone(CAxis* axis) const;

    // Number of ticks: majorCount + (majorCount - 1) x minorCount (21 with the defaults).
    virtual int TickCount() const;
    // Measures for a device of this resolution (the vertical and the horizontal ruler first set
    // their tick lengths from it). timeLabels: the labels are times of day.
    virtual void MeasureFor(const Resolution& resolution, const ITextMeasure& text, bool timeLabels);

    // The ticks of the axis' range, at most `capacity` of them; returns how many were written.
    int Ticks(Tick* out, int capacity) const;
    std::vector<Tick> Ticks() const;

    CAxis* Axis() const { return axis_; }

    int width = 0;           // extent across a vertical axis, set by measuring
    int height = 0;          // extent below a horizontal axis' data rectangle, set by measuring
    int overhangBefore = 0;  // how far the end labels stick out past the axis rectangle: left/top
    int overhangAfter = 0;   // right/bottom
    bool dirty = true;
    int majorCount = 5;
    int minorCount = 4;
    double majorLength = 0;
    double minorLength = 0;
    bool showLine = false;
    int gap = 0;

protected:
    CRuler(const CRuler& other, CAxis* axis);
    void Measure(const Resolution& resolution, const ITextMeasure& text, bool timeLabels);

private:
    CAxis* axis_;
};

// The ruler of the vertical (time or depth) axis.
class CVertRuler : public CRuler {
public:
    explicit CVertRuler(CAxis* axis) : CRuler(axis) {}
    std::unique_ptr<CRuler> Clone(CAxis* axis) const override;
    void MeasureFor(const Resolution& resolution, const ITextMeasure& text, bool timeLabels) override;

protected:
    CVertRuler(const CVertRuler& other, CAxis* axis) : CRuler(other, axis) {}
};

// The ruler of a track's value axis: always 11 ticks; 4 major, 2 minor by default.
class CHorizRuler : public CRuler {
public:
    explicit CHorizRuler(CAxis* axis);
    std::unique_ptr<CRuler> Clone(CAxis* axis) const override;
    int TickCount() const override { return 11; }
    void MeasureFor(const Resolution& resolution, const ITextMeasure& text, bool timeLabels) override;

protected:
    CHorizRuler(const CHorizRuler& other, CAxis* axis) : CRuler(other, axis) {}
};

}  // namespace Graph
