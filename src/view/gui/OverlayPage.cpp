/*
 * Builds the overlay page from a private copy of OverlaySettings and reads it back in Values().
 * Values() starts from that copy, so fields without a widget pass through unchanged. The time lag
 * edit commits through a callback. The callback either checks the text, then stores it and its
 * parsed value in the copy, or warns and restores the last good text. CommitPending() lets the
 * sheet force that commit before Values() is read. Enable() ties the time stamp radios and the
 * track boxes to the plain text format and the chart's track count.
 */
#include "view/gui/OverlayPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/gui/FileDialogFolders.h"
#include "view/gui/EditEnter.h"

namespace {

constexpr const char* kTimeLagMessage = "Please enter a valid integer value";

}  // namespace

COverlayPage::COverlayPage(const OverlaySettings& settings, int chartTracks, platform::IUiHost& ui,
                           const std::string& shownFile, QWidget* parent)
    : QWidget(parent), ui_(ui), settings_(settings), chartTracks_(chartTracks) {
    // Remembered so Values() can tell whether the user changed the file name or left it as shown.
    shownFile_ = QString::fromStdString(shownFile.empty() ? settings.fileName : shownFile);
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    file_ = new QLineEdit(shownFile_);
    browse_ = new QPushButton(QStringLiteral("Browse..."));
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse_);
    form->addRow(QStringLiteral("File Name:"), fileRow);
    auto* lagRow = new QHBoxLayout;
    // The stored text is preferred over the number, so a lag kept as minutes and seconds reappears
    // in that form.
    lag_ = new CEditEnter(QString::fromStdString(
        settings.timeLagText.empty() ? std::to_string(settings.timeLag) : settings.timeLagText));
    // Minutes and seconds as the configuration holds them, or whole seconds.
    lag_->setToolTip(QStringLiteral("MM:SS, or whole seconds"));
    lagRow->addWidget(lag_);
    lagRow->addWidget(new QLabel(QStringLiteral("min")));
    lagRow->addStretch(1);
    form->addRow(QStringLiteral("Time Lag:"), lagRow);
    outer->addLayout(form);
    display_ = new QCheckBox(QStringLiteral("Display overlay "));
    display_->setChecked(settings.enabled);
    outer->addWidget(display_);

    auto* group = new QGroupBox(QStringLiteral("Overlay Format"));
    auto* g = new QVBoxLayout(group);
    native_ = new QRadioButton(QStringLiteral("Stravik Overlay Format"));
    ascii_ = new QRadioButton(QStringLiteral("Ascii Overlay Format"));
    auto* formatGroup = new QButtonGroup(this);
    formatGroup->addButton(native_);
    formatGroup->addButton(ascii_);
    (settings.format == 1 ? ascii_ : native_)->setChecked(true);
    g->addWidget(native_);
    g->addWidget(ascii_);
    auto* stamp = new QHBoxLayout;
    stamp->addWidget(new QLabel(QStringLiteral("Time stamp:")));
    seconds_ = new QRadioButton(QStringLiteral("Seconds"));
    minutes_ = new QRadioButton(QStringLiteral("Minutes"));
    auto* stampGroup = new QButtonGroup(this);  // apart from the format buttons
    stampGroup->addButton(seconds_);
    stampGroup->addButton(minutes_);
    (settings.timeInSeconds ? seconds_ : minutes_)->setChecked(true);
    stamp->addWidget(seconds_);
    stamp->addWidget(minutes_);
    stamp->addStretch(1);
    g->addLayout(stamp);
    auto* columns = new QFormLayout;
    for (int i = 0; i < kMaxTracks; ++i) {
        tracks_[i] = new QComboBox;
        for (int c = 0; c < kMaxTracks; ++c)
            tracks_[i]->addItem(QStringLiteral("Data column %1").arg(c + 1), c);
        // Each item's data is its 0-based column. A stored column outside 0..kMaxTracks-1 matches
        // no item, which leaves the box without a selection.
        tracks_[i]->setCurrentIndex(tracks_[i]->findData(settings.trackColumns[static_cast<std::size_t>(i)]));
        columns->addRow(QStringLiteral("Chart Track #%1:").arg(i + 1), tracks_[i]);
    }
    g->addLayout(columns);
    outer->addWidget(group);
    hide_ = new QCheckBox(QStringLiteral("Hide overlay if corresponding variable not in header"));
    hide_->setChecked(settings.hideOverlay);
    outer->addWidget(hide_);
    outer->addStretch(1);

    // toggled fires on both check and uncheck, so switching back to the native format also
    // disables the dependent controls.
    connect(ascii_, &QRadioButton::toggled, this, [this] { Enable(); });
    connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
    lag_->onCommit = [this](const QString& text) {
        // Accepts whole seconds such as "90" or minutes and seconds such as "1:30" after trimming.
        // Text like "1:", "-5" or "1.5" is refused.
        static const QRegularExpression form(QStringLiteral("^\\d+(:\\d+)?$"));
        if (!form.match(text.trimmed()).hasMatch()) {
            ui_.Show(kTimeLagMessage, platform::MsgIcon::Warning, "Chart Options");
            // Show() clears the edit's change flag, so the restored text is not committed again
            // when the focus leaves. Returning false makes the edit take the focus back.
            lag_->Show(QString::fromStdString(
                settings_.timeLagText.empty() ? std::to_string(settings_.timeLag) : settings_.timeLagText));
            return false;
        }
        settings_.timeLagText = text.trimmed().toStdString();
        // timeLag is derived from the same trimmed text that is stored, so the two fields never
        // disagree after a commit.
        settings_.timeLag = ParseTimeLag(settings_.timeLagText);
        return true;
    };
    // Run once so the initial enabled state matches the loaded format before any toggle.
    Enable();
}

void COverlayPage::Enable() {
    const bool ascii = ascii_->isChecked();
    seconds_->setEnabled(ascii);
    minutes_->setEnabled(ascii);
    // For example, with 2 chart tracks only boxes 0 and 1 are enabled. With 0 all kMaxTracks boxes
    // are enabled, and a count above kMaxTracks is capped.
    const int shown = chartTracks_ > 0 ? std::min(chartTracks_, static_cast<int>(kMaxTracks)) : kMaxTracks;
    for (int i = 0; i < kMaxTracks; ++i) tracks_[i]->setEnabled(ascii && i < shown);
}

void COverlayPage::OnBrowse() {
    const QString chosen = platform::OpenFileIn(
        "Overlay", this, QStringLiteral("Open"), platform::FieldDialogStart("Overlay", file_->text()),
        QStringLiteral("Overlay file (*.txt);;Overlay file (*.csv);;All files (*)"));
    // An empty result means the file dialog was cancelled, so the typed name is kept.
    if (!chosen.isEmpty()) file_->setText(chosen);
}

bool COverlayPage::CommitPending() {
    // Returns true at once when the lag was not edited, so an untouched page never blocks the
    // sheet.
    return lag_->Commit();
}

OverlaySettings COverlayPage::Values() const {
    OverlaySettings o = settings_;
    // Left as shown, the stored name stays, placeholder and all, so the file follows the base folder.
    if (file_->text() != shownFile_) o.fileName = file_->text().toStdString();
    o.enabled = display_->isChecked();
    o.format = ascii_->isChecked() ? 1 : 0;
    // Read even when the radios are disabled, so the stored unit survives a switch to the native
    // format.
    o.timeInSeconds = seconds_->isChecked();
    for (int i = 0; i < kMaxTracks; ++i)
        o.trackColumns[static_cast<std::size_t>(i)] = tracks_[i]->currentData().toInt();
    o.hideOverlay = hide_->isChecked();
    return o;
}
