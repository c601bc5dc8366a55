/*
 * Shows one row per series with three check boxes, plus a "Large Font" box standing for two
 * read-outs per row, all inside a scrolling area. names_ and checks_ are filled in the same order,
 * so Result rebuilds the entries from the boxes' states when the dialog is read after it closes.
 */
#include "view/gui/DisplaySettingsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

CDisplaySettingsDlg::CDisplaySettingsDlg(const std::vector<Entry>& series, int totalInRow, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Digital Display Settings"));
    auto* outer = new QVBoxLayout(this);
    large_ = new QCheckBox(QStringLiteral("Large Font"));
    // Any value other than 2 starts the box unchecked, and TotalInRow then reports 3.
    large_->setChecked(totalInRow == 2);
    outer->addWidget(large_);

    auto* rowsWidget = new QWidget;
    auto* grid = new QGridLayout(rowsWidget);
    const char* headers[] = {"", "Digital\nDisplay", "Zero With\nPressure Button", "Zero With\nTotal Button"};
    for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(QString::fromLatin1(headers[c])), 0, c);
    int r = 1;
    for (const Entry& e : series) {
        grid->addWidget(new QLabel(QString::fromStdString(e.name)), r, 0);
        // Box order 0, 1, 2 matches the columns of the headings and the indexes Check uses.
        std::array<QCheckBox*, 3> boxes{new QCheckBox, new QCheckBox, new QCheckBox};
        boxes[0]->setChecked(e.digitalVisible);
        boxes[1]->setChecked(e.canBeZeroedWithPressure);
        boxes[2]->setChecked(e.canBeZeroed);
        for (int c = 0; c < 3; ++c)
            grid->addWidget(boxes[static_cast<std::size_t>(c)], r, c + 1, Qt::AlignHCenter);
        // Parallel to checks_: index i holds series i's name and boxes.
        names_.push_back(e.name);
        checks_.push_back(boxes);
        ++r;
    }
    // The rows start under the headings; spare height stays below the last one.
    grid->setRowStretch(r, 1);
    // Rows that do not fit scroll.
    auto* scroll = new QScrollArea;
    scroll->setWidget(rowsWidget);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(box);
    resize(460, 480);
}

QCheckBox* CDisplaySettingsDlg::Check(int row, int which) const {
    // A row or box index out of range gives nullptr.
    if (row < 0 || row >= static_cast<int>(checks_.size()) || which < 0 || which > 2) return nullptr;
    return checks_[static_cast<std::size_t>(row)][static_cast<std::size_t>(which)];
}

std::vector<CDisplaySettingsDlg::Entry> CDisplaySettingsDlg::Result() const {
    std::vector<Entry> out;
    // The entries come back in the order of the series passed in, with the boxes' current states.
    for (std::size_t i = 0; i < names_.size(); ++i)
        out.push_back(
            {names_[i], checks_[i][0]->isChecked(), checks_[i][1]->isChecked(), checks_[i][2]->isChecked()});
    return out;
}

int CDisplaySettingsDlg::TotalInRow() const {
    return large_->isChecked() ? 2 : 3;
}
