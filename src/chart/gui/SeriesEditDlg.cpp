/*
 * Shows a form dialog with a series' legend name, thickness, colour, overlay colour and width, and
 * precision, each clamped into its spin-box range. Result reads the widgets back into Values.
 * ApplyTo compares those values with FromSeries and, when they differ, writes them with
 * notification suppressed, then tells the listeners once and requests a full repaint.
 */
#include "chart/gui/SeriesEditDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"

namespace Graph {

namespace {

QSpinBox* MakeSpin(int min, int max, int value) {
    auto* s = new QSpinBox;
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

}  // namespace

CSeriesEditDlg::Values CSeriesEditDlg::FromSeries(const CSeries& s) {
    // The name is LegendName, so it includes the unit when the chart shows units in names.
    return Values{s.LegendName(), s.width, s.color, s.overlayColor, s.overlayWidth, s.precision};
}

CSeriesEditDlg::CSeriesEditDlg(const CSeries& series, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Variable");
    const Values v = FromSeries(series);
    name_ = new QLineEdit(QString::fromStdString(v.name));
    // Clamped into the spin range, so a stored thickness of 9 shows as 6. Accepting the dialog
    // then differs from the series and counts as a change.
    thickness_ = MakeSpin(1, kMaxThickness, std::clamp(v.thickness, 1, kMaxThickness));
    color_ = new CColorBox(v.color);
    overlay_ = new CColorBox(v.overlayColor);
    overlayWidth_ = MakeSpin(1, kMaxThickness, std::clamp(v.overlayWidth, 1, kMaxThickness));
    precision_ = MakeSpin(0, kMaxPrecision, std::clamp(v.precision, 0, kMaxPrecision));
    visible_ = new QCheckBox("Visible");
    // Kept hidden, and Result never reads it.
    visible_->setVisible(false);
    auto* form = new QFormLayout;
    form->addRow("Name:", name_);
    form->addRow("Thickness:", thickness_);
    form->addRow("Color:", color_);
    form->addRow("Overlay:", overlay_);
    form->addRow("Overlay Width:", overlayWidth_);
    form->addRow("Precision:", precision_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A cancel request from either colour box closes the whole dialog as rejected.
    connect(color_, &CColorBox::cancelRequested, this, &QDialog::reject);
    connect(overlay_, &CColorBox::cancelRequested, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(visible_);
    layout->addWidget(buttons);
}

CSeriesEditDlg::Values CSeriesEditDlg::Result() const {
    return Values{name_->text().toStdString(), thickness_->value(),    color_->Color(),
                  overlay_->Color(),           overlayWidth_->value(), precision_->value()};
}

bool CSeriesEditDlg::ApplyTo(CSeries& s, const Values& v) {
    const Values old = FromSeries(s);
    // Equal values leave the series untouched and trigger no repaint.
    if (old == v) return false;
    const bool notify = s.notify;
    // Notification is suppressed so that SetColor does not tell the listeners for each step; they
    // are told once below.
    s.notify = false;
    s.SetColor(v.color);
    s.SetOverlayColor(v.overlayColor);
    s.SetOverlayWidth(v.overlayWidth);
    // Width has no setter, so it is assigned and the pen rebuilt. The rebuild inside SetColor ran
    // with the old width.
    s.width = v.thickness;
    s.RebuildPen();
    s.precision = v.precision;
    if (v.name != old.name) s.SetName(v.name);
    // The previous flag is restored even if it was already off.
    s.notify = notify;
    // A series without a chart still reports the change but nothing is told or repainted.
    if (CGraph* g = s.Graph()) {
        g->TellListeners(s);
        g->RequestRepaint(PaintRequest::Full);
    }
    return true;
}

}  // namespace Graph
