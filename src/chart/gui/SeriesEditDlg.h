#pragma once
// CSeriesEditDlg: the "Variable" dialog opened from "Curve Settings": legend name, thickness,
// colour, overlay colour and width, and the precision of the variable's digital display.
#include <QDialog>
#include <string>

#include "chart/gui/ColorBox.h"

class QLineEdit;
class QSpinBox;
class QCheckBox;

namespace Graph {

class CSeries;

class CSeriesEditDlg : public QDialog {
    Q_OBJECT
public:
    struct Values {
        std::string name;
        int thickness = 1;
        QColor color;
        QColor overlayColor;
        int overlayWidth = 1;
        int precision = 1;
        friend bool operator==(const Values&, const Values&) = default;
    };
    static constexpr int kMaxThickness = 6;
    static constexpr int kMaxPrecision = 6;

    explicit CSeriesEditDlg(const CSeries& series, QWidget* parent = nullptr);
    Values Result() const;
    // The values as the series holds them (the name as its legend shows it).
    static Values FromSeries(const CSeries& series);
    // Applies changed values quietly (colours, widths, pen, precision, name), then tells the
    // listeners once and repaints the chart. Returns whether anything changed.
    static bool ApplyTo(CSeries& series, const Values& values);

    QLineEdit* NameEdit() const { return name_; }
    QSpinBox* ThicknessEdit() const { return thickness_; }
    QSpinBox* OverlayWidthEdit() const { return overlayWidth_; }
    QSpinBox* PrecisionEdit() const { return precision_; }
    CColorBox* ColorEdit() const { return color_; }
    CColorBox* OverlayEdit() const { return overlay_; }

private:
    QLineEdit* name_;
    QSpinBox* thickness_;
    CColorBox* color_;
    CColorBox* overlay_;
    QSpinBox* overlayWidth_;
    QSpinBox* precision_;
    QCheckBox* visible_;
};

}  // namespace Graph
