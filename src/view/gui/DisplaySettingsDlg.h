#pragma once
// "Digital Display Settings": large fonts (two read-outs per row) and, per series, whether its
// read-out is shown and whether "Zero Pressure" and "Zero Totals" include it.
#include <QDialog>
#include <array>
#include <string>
#include <vector>

class QCheckBox;

class CDisplaySettingsDlg : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        std::string name;
        bool digitalVisible = true;
        bool canBeZeroedWithPressure = false;
        bool canBeZeroed = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    CDisplaySettingsDlg(const std::vector<Entry>& series, int totalInRow, QWidget* parent = nullptr);
    std::vector<Entry> Result() const;
    // 2 with "Large Font", else 3.
    int TotalInRow() const;

    QCheckBox* LargeFont() const { return large_; }
    // Row i's check boxes: 0 digital display, 1 zero with pressure, 2 zero with totals.
    QCheckBox* Check(int row, int which) const;

private:
    std::vector<std::string> names_;
    std::vector<std::array<QCheckBox*, 3>> checks_;
    QCheckBox* large_;
};
