/*
 * A Qt dialog that edits an axis's start, end and label. accept() parses both numbers in the
 * user's locale, then in the C locale, and stays open with a warning on a bad number or when start
 * >= end. Start() and End() give the constructor's values until an accept succeeds.
 */
#pragma once
// CAxisEditDlg: the range ("Start", "End") and the label of an axis.
#include <QDialog>
#include <string>

class QLineEdit;

namespace Graph {

class CAxisEditDlg : public QDialog {
    Q_OBJECT
public:
    CAxisEditDlg(double start, double end, const std::string& label, QWidget* parent = nullptr);
    double Start() const { return start_; }
    double End() const { return end_; }
    std::string Label() const;
    QLineEdit* StartEdit() const { return startEdit_; }
    QLineEdit* EndEdit() const { return endEdit_; }
    QLineEdit* LabelEdit() const { return labelEdit_; }
    void accept() override;

private:
    QLineEdit* startEdit_;
    QLineEdit* endEdit_;
    QLineEdit* labelEdit_;
    double start_;
    double end_;
};

}  // namespace Graph
