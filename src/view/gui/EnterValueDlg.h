#pragma once
// "Enter Value": the value a read-out's variable is set to at the logger. The number is typed in the
// user's locale (a decimal comma where that is the custom) or with a decimal point; anything else,
// or a value the logger cannot hold, is refused with a message and the dialog stays open.
#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

class CEnterValueDlg : public QDialog {
    Q_OBJECT
public:
    CEnterValueDlg(const std::string& name, QWidget* parent = nullptr);

    // The typed value, or nothing (with the refusal shown) when it cannot be read or is out of range.
    std::optional<double> TryValue();
    double Value() const { return value_; }
    QLineEdit* Edit() const { return edit_; }

    void accept() override;

    static constexpr const char* kRangeMessage = "Please enter a number between -2147483648 and 2147483648.";

private:
    QLineEdit* edit_ = nullptr;
    double value_ = 0;
};
