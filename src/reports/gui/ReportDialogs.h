#pragma once
// The report dialog ("Report Print": job type, field mapping, graphs, period) and the progress
// dialog ("Generating Report") that the report's worker drives.
#include <QDateTime>
#include <QDialog>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "document/DocumentSettings.h"
#include "jobdata/JobHeader.h"
#include "reports/ReportSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace reports {

class CReportPrintDlg : public QDialog {
    Q_OBJECT
public:
    // header: the job's variables for the field-mapping lists, each choice preselected by its
    // variable's name and unit (the stored name for the stored job type); a choice no variable
    // fits is left empty for the user. known: the configured known variable names. from/to the
    // default period.
    CReportPrintDlg(const ReportSettings& settings, const JobHeader& header, const KnownVariableNames& known,
                    const QDateTime& from, const QDateTime& to, QWidget* parent = nullptr);

    // The options as the dialog shows them (the job type, the four names, the graphs).
    ReportSettings Settings() const;
    QDateTime From() const;
    QDateTime To() const;

    // For tests and the shell.
    QButtonGroup* JobTypes() const { return types_; }
    QComboBox* Choice(int i) const { return combos_[static_cast<std::size_t>(i)]; }
    QLabel* ChoiceLabel(int i) const { return labels_[static_cast<std::size_t>(i)]; }
    QCheckBox* PrintVertical() const { return vertical_; }
    QCheckBox* PrintHorizontal() const { return horizontal_; }
    QSpinBox* Pages() const { return pages_; }
    QDateTimeEdit* StartTime() const { return start_; }
    QDateTimeEdit* EndTime() const { return end_; }

private:
    void UpdateCaptions();
    void Preselect();

    QButtonGroup* types_;
    std::array<QComboBox*, kChoices> combos_{};
    std::array<QLabel*, kChoices> labels_{};
    QCheckBox* vertical_;
    QCheckBox* horizontal_;
    QSpinBox* pages_;
    QDateTimeEdit* start_;
    QDateTimeEdit* end_;
    ReportSettings stored_;
    JobHeader header_;
    KnownVariableNames known_;
};

// The progress of a report. Any thread may call Step and Finish (they are queued to the dialog's
// thread); Cancel clears the shared keep-going flag, and the dialog stays until the worker has
// stopped and called Finish, so nothing of the report is left behind when it closes.
class CReportProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDone = 1025;

    CReportProgress(std::atomic<bool>& keepGoing, QWidget* parent = nullptr);

    // Message 1026: n = 0 to 4 sets the bar and the step text; n >= 1000 ends the dialog with n.
    void Step(int n);
    // Message 1025: the worker has ended; the dialog closes with kDone.
    void Finish();

    QLabel* StepLabel() const { return step_; }
    QProgressBar* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void reject() override;

private:
    std::atomic<bool>& keepGoing_;
    QLabel* step_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace reports
