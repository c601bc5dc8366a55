#pragma once
// The small dialogs of the logger's hardware tools: shutdown pressure, weight limits and the
// diagnostics of the current job header; and the hardware procedures' input through them.
#include <QDialog>
#include <functional>

#include "jobdata/JobHeader.h"
#include "utility/HardwareSettings.h"

class QComboBox;
class QLineEdit;

namespace utility {

class CShutdownPressureDlg : public QDialog {
    Q_OBJECT
public:
    CShutdownPressureDlg(double value, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return edit_; }
    double Value() const { return value_; }
    void accept() override;

private:
    QLineEdit* edit_;
    double value_;
};

class CWeightLimitDlg : public QDialog {
    Q_OBJECT
public:
    CWeightLimitDlg(const std::vector<std::string>& variables, int selected, double high, double low,
                    platform::IUiHost& ui, QWidget* parent = nullptr);
    QLineEdit* HighEdit() const { return high_; }
    QLineEdit* LowEdit() const { return low_; }
    double High() const { return highValue_; }
    double Low() const { return lowValue_; }
    void accept() override;

private:
    platform::IUiHost& ui_;
    QLineEdit* high_;
    QLineEdit* low_;
    double highValue_ = 0, lowValue_ = 0;
};

// "Diagnostics": the diagnostic block of a job header ("%.2f"), empty fields without one.
class CHelmscopeDiagnos : public QDialog {
    Q_OBJECT
public:
    explicit CHelmscopeDiagnos(const JobHeader& header, QWidget* parent = nullptr);
    // The field shown for a caption ("3V :", ..., "Extra:").
    QString Field(const QString& caption) const;

private:
    std::vector<std::pair<QString, QLineEdit*>> fields_;
};

// The hardware procedures' dialogs, modal over parent.
class CQtHardwareInput : public IHardwareSettingsInput {
public:
    CQtHardwareInput(platform::IUiHost& ui, QWidget* parent,
                     std::function<void(const std::string&)> addComment)
        : ui_(ui), parent_(parent), addComment_(std::move(addComment)) {}
    bool EditShutdownPressure(double& value) override;
    bool EditWeightLimits(const std::vector<std::string>& variables, int selected, double& high,
                          double& low) override;
    void AddJobComment(const std::string& text) override {
        if (addComment_) addComment_(text);
    }
    void SetBusy(bool busy) override;

private:
    platform::IUiHost& ui_;
    QWidget* parent_;
    std::function<void(const std::string&)> addComment_;
};

// Forwards every call to input on window's thread and waits for it: a procedure on a worker
// thread opens its dialogs over the window.
class CrossThreadInput : public IHardwareSettingsInput {
public:
    CrossThreadInput(IHardwareSettingsInput& input, QObject* window) : input_(input), window_(window) {}
    bool EditShutdownPressure(double& value) override;
    bool EditWeightLimits(const std::vector<std::string>& variables, int selected, double& high,
                          double& low) override;
    void AddJobComment(const std::string& text) override;
    void SetBusy(bool busy) override;

private:
    template <typename F>
    void OnWindow(F f);
    IHardwareSettingsInput& input_;
    QObject* window_;
};

}  // namespace utility
