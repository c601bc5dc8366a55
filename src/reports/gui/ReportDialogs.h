#pragma once
// The report dialog ("Report Print": job type, field mapping, graphs, period) and the progress
// dialog ("Generating Report") that the report's worker drives.
#include <QDateTime>
#include <QDialog>

#include <array>
#include <atomic>
#include <string>
#include <vector>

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
    // variables: the job's variable names for the field-mapping lists; from/to the default period.
    CReportPrintDlg(const ReportSettings& settings, std::vector<std::string> variables, const QDateTime& from,
                    const QDateTime& to, QWidget* parent = nullptr);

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

    QButtonGroup* types_;
    std::array<QComboBox*, kChoices> combos_{};
    std::array<QLabel*, kChoices> labels_{};
    QCheckBox* vertical_;
    QCheckBox* horizontal_;
    QSpinBox* pages_;
    QDateTimeEdit* start_;
    QDateTimeEdit* end_;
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
