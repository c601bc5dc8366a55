#pragma once
// "Open From Historian": the office historian's database (its connection string, without a
// password) and the jobs it holds; the chosen one is played back into the chart. The list is
// read on a loader thread (historian::JobListLoader), never on this one.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "historian/JobListLoader.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CHistorianJobsDlg : public QDialog {
    Q_OBJECT
public:
    CHistorianJobsDlg(const std::string& conninfo, QWidget* parent = nullptr);
    ~CHistorianJobsDlg() override;

    std::string ConnInfo() const;
    // The chosen job's id (0: none).
    std::int64_t JobId() const { return chosen_; }
    // Whether a list is being read (tests wait for the end).
    bool Loading() const { return loader_.Running() || waiting_; }

    void accept() override;
    void reject() override;

private:
    void Refresh();
    void OnLoaded(int generation, bool ok, const std::vector<historian::JobSummary>& jobs,
                  const QString& error);
    void ShowStatus(const QString& text, bool failed);

    QLineEdit* db_;
    QPushButton* list_;
    QTableWidget* table_;
    QLabel* status_;
    QPushButton* open_;
    std::vector<historian::JobSummary> jobs_;
    std::int64_t chosen_ = 0;
    int generation_ = 0;
    bool waiting_ = false;  // a result is on its way to this thread
    historian::JobListLoader loader_;
};
