#pragma once
// The "Axis" page of "Chart Options": the vertical axis (time or depth, range, scale, automatic
// range), each track's value axis and the wellbore plot, one row per plotted variable (colour,
// visibility, offset, track, pen width), the known variables and the units in the legends. It
// edits copies; the view applies what changed after OK.
#include <QColor>
#include <QComboBox>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "view/AxisOptions.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QScrollBar;
class CEditEnter;
namespace Graph {
class CColorBox;
}

// The variable rows of the page: each row sits 2 pixels below the previous one, in slots from the
// top; a row whose bottom would pass the panel is hidden. When rows are hidden a scroll bar shows
// them whole rows at a time: its range is the count of hidden rows, a line moves one row and a
// page up to five, and the rows from its position on are moved into the slots.
class CVariableRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 2;
    static constexpr int kPageRows = 5;
    explicit CVariableRows(QWidget* parent = nullptr);
    void AddRow(QWidget* row);
    QScrollBar* Bar() const { return bar_; }
    // The first row shown and how many slots fit.
    int FirstShown() const;
    int Slots() const { return slots_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int RowHeight() const;
    void Place();
    std::vector<QWidget*> rows_;
    QScrollBar* bar_;
    int slots_ = 0;
};

// One track's value axis as the page edits it.
struct AxisTrackValues {
    bool autoRange = false;
    double min = 0;
    double max = 0;
    int ticks = 0;  // the axis' tick count
    bool isWellboreTrack = false;
    bool showWellbore = false;
    friend bool operator==(const AxisTrackValues&, const AxisTrackValues&) = default;
};

// One plotted variable's row.
struct AxisVariableValues {
    std::string legend;
    QColor color;
    bool visible = true;
    double offset = 0;
    int width = 1;
    int track = 0;  // 0-based
    friend bool operator==(const AxisVariableValues&, const AxisVariableValues&) = default;
};

struct AxisPageValues {
    bool timeMode = true;
    bool autoRange = true;
    view::VerticalPairs pairs;
    int verticalTicks = 0;
    std::vector<AxisTrackValues> tracks;
    std::vector<AxisVariableValues> rows;
    view::KnownVariableValues known;
    bool unitsShown = false;
    // The vertical range of the mode shown.
    double Start() const { return timeMode ? pairs.timeStart : pairs.depthStart; }
    double End() const { return timeMode ? pairs.timeEnd : pairs.depthEnd; }
};

// The track tabs: the page hears the new index through currentChanged.
class CTrackTabs : public QTabBar {
    Q_OBJECT
public:
    explicit CTrackTabs(int count, QWidget* parent = nullptr);
};

// The variable names of the current job header; Select picks the one equal to a name. A name the
// header lacks stays the value until another is chosen.
class CVarCombo : public QComboBox {
    Q_OBJECT
public:
    CVarCombo(const std::vector<std::string>& names, QWidget* parent = nullptr);
    void Select(const std::string& name);
    std::string Value() const;

private:
    std::string given_;
};

// "1" .. "n" with item data 0 .. n-1.
class CTrackCombo : public QComboBox {
    Q_OBJECT
public:
    CTrackCombo(int tracks, int selected, QWidget* parent = nullptr);
};

class CAxisPage : public QWidget {
    Q_OBJECT
public:
    CAxisPage(const AxisPageValues& values, const std::vector<std::string>& headerNames,
              platform::IUiHost& ui, QWidget* parent = nullptr);

    const AxisPageValues& Opened() const { return opened_; }
    // The values as edited (pending texts not yet committed are not in them: see CheckOnOk).
    AxisPageValues Values() const;
    // The sheet's OK: commits the pending edits, then checks the vertical division and each
    // track's range; false (with the message) keeps the sheet open.
    bool CheckOnOk();

    QRadioButton* TimeButton() const { return time_; }
    QRadioButton* DepthButton() const { return depth_; }
    QCheckBox* AutoRange() const { return vAuto_; }
    CEditEnter* Scale() const { return vScale_; }
    CEditEnter* Min() const { return vMin_; }
    CEditEnter* Max() const { return vMax_; }
    QLabel* ScaleLabel() const { return scaleLabel_; }
    QLabel* ErrorText() const { return error_; }
    CTrackTabs* Tabs() const { return tabs_; }
    QCheckBox* TrackAutoRange() const { return tAuto_; }
    CEditEnter* TrackScale() const { return tScale_; }
    CEditEnter* TrackMin() const { return tMin_; }
    CEditEnter* TrackMax() const { return tMax_; }
    QCheckBox* DisplayWellbore() const { return wellbore_; }
    QCheckBox* PlotAll() const { return plotAll_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    Graph::CColorBox* RowColor(int i) const { return rows_[static_cast<std::size_t>(i)].color; }
    QLabel* RowName(int i) const { return rows_[static_cast<std::size_t>(i)].name; }
    QCheckBox* RowPlot(int i) const { return rows_[static_cast<std::size_t>(i)].plot; }
    CEditEnter* RowOffset(int i) const { return rows_[static_cast<std::size_t>(i)].offset; }
    CTrackCombo* RowTrack(int i) const { return rows_[static_cast<std::size_t>(i)].track; }
    CEditEnter* RowWidth(int i) const { return rows_[static_cast<std::size_t>(i)].width; }
    CVariableRows* Rows() const { return rowPanel_; }
    // 0 pressure, 1 depth, 2 working rate, 3 working volume, 4 casing pressure.
    CVarCombo* Known(int i) const { return known_[i]; }
    QCheckBox* DisplayUnits() const { return units_; }

private:
    struct Row {
        Graph::CColorBox* color = nullptr;
        QLabel* name = nullptr;
        QCheckBox* plot = nullptr;
        CEditEnter* offset = nullptr;
        CTrackCombo* track = nullptr;
        CEditEnter* width = nullptr;
    };
    QWidget* BuildVertical();
    QWidget* BuildTracks();
    QWidget* BuildRows();
    QWidget* BuildKnown(const std::vector<std::string>& headerNames);
    void ShowVertical();
    void ShowTrack();
    void EnableVertical();
    void EnableTrack();
    bool CommitRange(bool isMin, const QString& text);
    bool CommitVerticalScale(const QString& text);
    bool CommitTrackValue(int which, const QString& text);  // 0 min, 1 max, 2 scale
    bool CommitTrackPending();
    void OnTab(int index);
    double& RangeValue(bool isMin);
    QString RangeText(double v) const;
    QString Number(double v) const;
    void Refuse(const std::string& message);

    platform::IUiHost& ui_;
    AxisPageValues opened_;
    AxisPageValues edited_;
    int currentTrack_ = 0;

    QRadioButton* time_;
    QRadioButton* depth_;
    QCheckBox* vAuto_;
    QLabel* scaleLabel_;
    CEditEnter* vScale_;
    CEditEnter* vMin_;
    CEditEnter* vMax_;
    QLabel* error_;
    CTrackTabs* tabs_;
    QCheckBox* tAuto_;
    CEditEnter* tScale_;
    CEditEnter* tMin_;
    CEditEnter* tMax_;
    QCheckBox* wellbore_;
    QCheckBox* plotAll_;
    CVariableRows* rowPanel_;
    std::vector<Row> rows_;
    CVarCombo* known_[5];
    QCheckBox* units_;
};
