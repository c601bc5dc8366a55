#pragma once
// "Chart Options": a sheet of pages that edit copies; the view applies them after OK. This sheet
// holds the "Advanced Graph" page (the Advanced Graph window's titles and time range) and the
// "Running Average" page.
#include <QDialog>

#include "app/ConfigSections.h"
#include "platform/UiHost.h"
#include "view/ChartOptions.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class CAxisPage;
class COverlayPage;

class CAdvGraphPage : public QWidget {
    Q_OBJECT
public:
    explicit CAdvGraphPage(const view::AdvGraphPageValues& values, QWidget* parent = nullptr);
    view::AdvGraphPageValues Values() const;

    QLineEdit* SubTitle() const { return subTitle_; }
    QTimeEdit* Start() const { return start_; }
    QTimeEdit* End() const { return end_; }
    QSpinBox* Zoom() const { return zoom_; }
    QCheckBox* AutoScale() const { return autoScale_; }
    QLineEdit* TrackTitle(int i) const { return titles_[i]; }

private:
    QLineEdit* subTitle_;
    QTimeEdit* start_;
    QTimeEdit* end_;
    QSpinBox* zoom_;
    QCheckBox* autoScale_;
    QLineEdit* titles_[4];
};

class CAveragePage : public QWidget {
    Q_OBJECT
public:
    CAveragePage(const AverageSettings& average, platform::IUiHost& ui, QWidget* parent = nullptr);
    // The number committed last (a refused text puts the previous one back).
    AverageSettings Values() const;
    // Commits the number's text: false (with the message) when it is not a whole number.
    bool CommitPoints();

    QCheckBox* Enable() const { return enable_; }
    QCheckBox* DisplayAveraged() const { return display_; }
    QLineEdit* Points() const { return points_; }

private:
    platform::IUiHost& ui_;
    AverageSettings average_;
    QCheckBox* enable_;
    QCheckBox* display_;
    QLineEdit* points_;
};

class CChartSheet : public QDialog {
    Q_OBJECT
public:
    CChartSheet(const view::AdvGraphPageValues& advanced, const AverageSettings& average,
                platform::IUiHost& ui, QWidget* parent = nullptr);
    CAdvGraphPage* AdvGraphPage() const { return advanced_; }
    CAveragePage* AveragePage() const { return average_; }
    QTabWidget* Tabs() const { return tabs_; }
    // The "Axis" page goes first, the "Overlay File" page last; the sheet owns them.
    void AddAxisPage(CAxisPage* page);
    void AddOverlayPage(COverlayPage* page);
    CAxisPage* AxisPage() const { return axis_; }
    COverlayPage* OverlayPage() const { return overlay_; }

    void accept() override;

private:
    QTabWidget* tabs_;
    CAdvGraphPage* advanced_;
    CAveragePage* average_;
    CAxisPage* axis_ = nullptr;
    COverlayPage* overlay_ = nullptr;
};
