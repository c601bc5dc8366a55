#pragma once
// "Alarm Configuration": per header variable the green-in-range flag, the minimum and maximum
// limits with their checks and the alarm type, and the beep and disable flags. OK refuses limits
// whose maximum lies below their minimum and keeps the dialog open.
#include <QDialog>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "view/AlarmRules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CAlarmDlg : public QDialog {
    Q_OBJECT
public:
    struct Row {
        std::string name;
        QCheckBox* green;
        QCheckBox* minOn;
        QLineEdit* min;
        QCheckBox* maxOn;
        QLineEdit* max;
        QComboBox* type;
    };

    CAlarmDlg(const std::vector<std::string>& variables, const view::AlarmSettings& settings,
              platform::IUiHost& ui, QWidget* parent = nullptr);
    // The settings as edited (limits of variables not listed are kept).
    view::AlarmSettings Result() const;
    // OK: false (with the message shown) when a maximum lies below its minimum.
    bool TryAccept();

    const std::vector<Row>& Rows() const { return rows_; }
    QRadioButton* BeepYes() const { return beepYes_; }
    QCheckBox* DisableAlarms() const { return disable_; }

private:
    platform::IUiHost& ui_;
    view::AlarmSettings base_;
    std::vector<Row> rows_;
    QRadioButton* beepYes_;
    QRadioButton* beepNo_;
    QCheckBox* disable_;
};
