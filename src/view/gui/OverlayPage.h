#pragma once
// The "Overlay File" page of "Chart Options": the overlay file, its time lag, whether it is shown,
// its format and, for the plain text format, the time stamp unit and the data column of each
// chart track.
#include <QWidget>

#include "app/ConfigSections.h"
#include "platform/UiHost.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CEditEnter;

class COverlayPage : public QWidget {
    Q_OBJECT
public:
    // chartTracks: the chart's track count (0: none reported, then all four boxes are offered).
    // shownFile: the file as this system names it (the stored name with its base-folder placeholder
    // expanded); the stored name is kept when the user leaves it as shown. Empty: the stored name.
    COverlayPage(const OverlaySettings& settings, int chartTracks, platform::IUiHost& ui,
                 const std::string& shownFile = {}, QWidget* parent = nullptr);
    OverlaySettings Values() const;
    // Commits a pending time lag; false (with the message) keeps the sheet open.
    bool CommitPending();

    QLineEdit* FileName() const { return file_; }
    QPushButton* Browse() const { return browse_; }
    CEditEnter* TimeLag() const { return lag_; }
    QCheckBox* Display() const { return display_; }
    QRadioButton* NativeFormat() const { return native_; }
    QRadioButton* AsciiFormat() const { return ascii_; }
    QRadioButton* Seconds() const { return seconds_; }
    QRadioButton* Minutes() const { return minutes_; }
    QComboBox* TrackColumn(int i) const { return tracks_[i]; }
    QCheckBox* HideOverlay() const { return hide_; }

private:
    void Enable();
    QString shownFile_;
    void OnBrowse();

    platform::IUiHost& ui_;
    OverlaySettings settings_;
    int chartTracks_;
    QLineEdit* file_;
    QPushButton* browse_;
    CEditEnter* lag_;
    QCheckBox* display_;
    QRadioButton* native_;
    QRadioButton* ascii_;
    QRadioButton* seconds_;
    QRadioButton* minutes_;
    QComboBox* tracks_[kMaxTracks];
    QCheckBox* hide_;
};
