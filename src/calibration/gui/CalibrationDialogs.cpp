/*
 * Builds the three calibration dialogs from the choices stored in the profile. On OK, each dialog
 * checks what was entered, writes it back to the profile and turns it into the job's
 * SensorCalibOptions. An accept override either shows an error through the UI host and returns
 * with the dialog still open, or fills options_ and calls QDialog::accept, so Options() holds the
 * job's settings only after a successful OK. PortCombo and CalibrationPorts build the port lists
 * for both calibration dialogs, while CDeadZone keeps a single number parsed from its one edit.
 */
#include "calibration/gui/CalibrationDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "modbus/gui/ModbusInputDlg.h"
#include "platform/ProfileStore.h"
#include "platform/SerialPorts.h"

namespace calibration {

namespace {

// Shown by both dialogs when ParseLoggerAddress rejects the trimmed address text.
constexpr const char* kAddressMessage =
    "Please enter the Stravik's IP address as four numbers separated by dots (a port may follow a colon).";

// An editable combo: the empty entry ("none") first, then the ports, the stored choice selected
// (added when the system does not list it: a USB adapter plugged in later can still be typed).
QComboBox* PortCombo(const std::vector<std::string>& ports, const std::string& chosen, const char* name,
                     QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    // PortText reads this blank first item back as "", which SensorCalibOptions treats as no
    // device on that slot.
    combo->addItem(QString());
    for (const std::string& p : ports) combo->addItem(QString::fromStdString(p));
    // A stored port that findText cannot find is appended, so it stays selectable next time.
    if (!chosen.empty() && combo->findText(QString::fromStdString(chosen)) < 0)
        combo->addItem(QString::fromStdString(chosen));
    // With an empty choice this selects the blank first item.
    combo->setCurrentText(QString::fromStdString(chosen));
    return combo;
}

// Trimming makes an entry of only spaces read as "" (no port), and keeps a typed name from
// carrying stray blanks into the profile.
std::string PortText(const QComboBox* combo) {
    return combo->currentText().trimmed().toStdString();
}

// Thousands separators are left out when formatting and refused when parsing, so a value shown by
// CDeadZone parses back the same way.
QLocale NumberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

}  // namespace

// The system list is returned unchanged when it has any entry; otherwise the names /dev/ttyS0 up
// to fallbackCount-1 are made, e.g. a count of 3 gives ttyS0, ttyS1 and ttyS2. A count of zero or
// less gives an empty list, leaving only the blank entry.
std::vector<std::string> CalibrationPorts(const std::vector<std::string>& system, int fallbackCount) {
    if (!system.empty()) return system;
    std::vector<std::string> out;
    for (int i = 0; i < fallbackCount; ++i) out.push_back("/dev/ttyS" + std::to_string(i));
    return out;
}

CSensorCalibrationDlg::CSensorCalibrationDlg(platform::ProfileStore& profile,
                                             const modbus::ModbusSettings& modbusSettings,
                                             const std::vector<std::string>& ports, platform::IUiHost& ui,
                                             QWidget* parent)
    : QDialog(parent), profile_(profile), ui_(ui), modbusSettings_(modbusSettings) {
    setWindowTitle(QStringLiteral("Sensor Calibration"));
    const SensorCalibChoices stored = ReadSensorCalibChoices(profile);
    const std::vector<std::string> offered = CalibrationPorts(ports, kFallbackPorts);
    auto* layout = new QVBoxLayout(this);

    auto* meters = new QGroupBox(QStringLiteral("Meters"), this);
    auto* form = new QFormLayout(meters);
    // Both arrays are indexed by the Combo enum, so their order must stay kPressure,
    // kPressureOutput, kTemperatureOutput, kTemperature, kModbus.
    const char* labels[] = {"Pressure:", "Pres-Output(mA):", "TempOutput(mA):", "Temperature:", "Modbus:"};
    const char* names[] = {"pressurePort", "pressureOutputPort", "temperatureOutputPort", "temperaturePort",
                           "modbusPort"};
    for (int i = 0; i < kCombos; ++i) {
        const auto k = static_cast<std::size_t>(i);
        combos_[k] = PortCombo(offered, stored.ports[k], names[i], meters);
        // The Modbus combo is built with the others so combos_ stays complete, but it is placed in
        // the Modbus group further down.
        if (i != kModbus) form->addRow(QString::fromLatin1(labels[i]), combos_[k]);
    }
    // The meters and the logger side by side, the Modbus inputs below: stacked, the dialog was
    // taller than a 768-pixel screen leaves under a taskbar.
    auto* top = new QHBoxLayout;
    top->addWidget(meters, 1);
    layout->addLayout(top);

    auto* loggerGroup = new QGroupBox(QStringLiteral("Stravik"), this);
    auto* loggerForm = new QFormLayout(loggerGroup);
    logger_ = new QCheckBox(loggerGroup);
    logger_->setObjectName(QStringLiteral("connectStravik"));
    logger_->setChecked(stored.connectToLogger);
    address_ = new QLineEdit(
        QString::fromStdString(FormatLoggerAddress(stored.loggerAddress, stored.loggerPort)), loggerGroup);
    address_->setObjectName(QStringLiteral("ipAddress"));
    // The address can only be edited while "Connect to Stravik" is checked; the connect below
    // keeps it that way.
    address_->setEnabled(stored.connectToLogger);
    connect(logger_, &QCheckBox::toggled, address_, &QLineEdit::setEnabled);
    loggerForm->addRow(QStringLiteral("Connect to Stravik:"), logger_);
    loggerForm->addRow(QStringLiteral("IP Address:"), address_);
    auto* loggerColumn = new QVBoxLayout;
    loggerColumn->addWidget(loggerGroup);
    loggerColumn->addStretch(1);
    top->addLayout(loggerColumn, 1);

    auto* modbusGroup = new QGroupBox(QStringLiteral("Modbus"), this);
    auto* modbusLayout = new QVBoxLayout(modbusGroup);
    auto* modbusForm = new QFormLayout;
    modbus_ = new QCheckBox(modbusGroup);
    modbus_->setObjectName(QStringLiteral("connectModbus"));
    modbus_->setChecked(stored.useModbus);
    slave_ = new QSpinBox(modbusGroup);
    slave_->setObjectName(QStringLiteral("slaveId"));
    slave_->setRange(0, modbus::kMaxSlaveId);
    // A stored slave ID outside 0..kMaxSlaveId is shown at the nearest bound.
    slave_->setValue(std::clamp(modbusSettings.slaveId, 0, modbus::kMaxSlaveId));
    // Reparenting moves the combo out of the meters group before it is added to the Modbus form.
    combos_[kModbus]->setParent(modbusGroup);
    modbusForm->addRow(QStringLiteral("Connect to Modbus:"), modbus_);
    modbusForm->addRow(QStringLiteral("Modbus:"), combos_[kModbus]);
    modbusForm->addRow(QStringLiteral("Slave ID:"), slave_);
    modbusLayout->addLayout(modbusForm);
    grid_ = new modbus::CModbusGrid(modbusGroup);
    grid_->SetFields(modbusSettings.fields);
    modbusLayout->addWidget(grid_, 1);
    layout->addWidget(modbusGroup, 1);
    auto enableModbus = [this](bool on) {
        combos_[kModbus]->setEnabled(on);
        slave_->setEnabled(on);
    };
    // The initial state must be set by hand, because toggled fires only when the check state
    // changes.
    enableModbus(stored.useModbus);
    connect(modbus_, &QCheckBox::toggled, this, enableModbus);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CSensorCalibrationDlg::accept() {
    SensorCalibChoices c;
    // combos_ and c.ports share the Combo indices, so each text lands in its own slot.
    for (std::size_t i = 0; i < c.ports.size(); ++i) c.ports[i] = PortText(combos_[i]);
    c.connectToLogger = logger_->isChecked();
    c.useModbus = modbus_->isChecked();
    const std::vector<std::string> inUse(c.ports.begin(), c.ports.end());
    // Two slots on one port are refused before anything is saved.
    if (const auto clash = DuplicatePortMessage(inUse)) {
        ui_.Show(*clash, platform::MsgIcon::Error);
        return;
    }
    // A bad address matters only when connecting. Otherwise the stored address and port are kept,
    // so unusable text never reaches the profile.
    if (!ParseLoggerAddress(address_->text().trimmed().toStdString(), c.loggerAddress, c.loggerPort)) {
        if (c.connectToLogger) {
            ui_.Show(kAddressMessage, platform::MsgIcon::Error);
            address_->setFocus();
            return;
        }
        c.loggerAddress = ReadSensorCalibChoices(profile_).loggerAddress;
        c.loggerPort = ReadSensorCalibChoices(profile_).loggerPort;
    }
    const std::vector<modbus::ModbusField> fields = grid_->Fields();
    // Duplicate registers are checked only when Modbus is on, so a half-edited grid does not block
    // a job that skips Modbus.
    if (c.useModbus) {
        if (const auto refusal = modbus::DuplicateRegisterMessage(fields)) {
            ui_.Show(*refusal, platform::MsgIcon::Error);
            return;
        }
    }
    // The profile is written only after every check has passed. useModbus is saved as checked,
    // even when the Modbus port is empty.
    WriteSensorCalibChoices(profile_, c);

    SensorCalibOptions o;
    o.pressurePort = c.ports[kPressure];
    o.pressureOutputPort = c.ports[kPressureOutput];
    o.temperatureOutputPort = c.ports[kTemperatureOutput];
    o.temperaturePort = c.ports[kTemperature];
    o.modbusPort = c.ports[kModbus];
    o.connectToLogger = c.connectToLogger;
    o.loggerAddress = c.loggerAddress;
    o.loggerPort = c.loggerPort;
    // A Modbus slave needs its port.
    o.useModbus = c.useModbus && !o.modbusPort.empty();
    // Commits any text typed into the spin box but not yet interpreted, so value() returns what
    // the user sees.
    slave_->interpretText();
    o.modbus = modbusSettings_;
    o.modbus.comport = o.modbusPort;
    // The baud rate is always set to the default, whatever the incoming settings carry.
    o.modbus.baudRate = modbus::kDefaultBaudRate;
    o.modbus.slaveId = slave_->value();
    o.modbus.fields = fields;
    options_ = std::move(o);
    QDialog::accept();
}

CPressureCalibrationDlg::CPressureCalibrationDlg(platform::ProfileStore& profile,
                                                 const std::vector<std::string>& ports, platform::IUiHost& ui,
                                                 QWidget* parent)
    : QDialog(parent), profile_(profile), ui_(ui) {
    setWindowTitle(QStringLiteral("Pressure Switch Calibration"));
    const PressureCalibChoices stored = ReadPressureCalibChoices(profile);
    auto* layout = new QVBoxLayout(this);
    auto* source = new QGroupBox(QStringLiteral("Pressure"), this);
    auto* sourceLayout = new QVBoxLayout(source);
    useLogger_ = new QRadioButton(QStringLiteral("Use Stravik"), source);
    useLogger_->setObjectName(QStringLiteral("useStravik"));
    useMeter_ = new QRadioButton(QStringLiteral("Use Pressure Meter"), source);
    useMeter_->setObjectName(QStringLiteral("usePressureMeter"));
    auto* group = new QButtonGroup(this);
    group->addButton(useLogger_);
    group->addButton(useMeter_);
    (stored.useLoggerPressure ? useLogger_ : useMeter_)->setChecked(true);
    auto* portForm = new QFormLayout;
    port_ = PortCombo(CalibrationPorts(ports, kFallbackPorts), stored.pressurePort, "pressurePort", source);
    port_->setEnabled(!stored.useLoggerPressure);
    // Because the group is exclusive, choosing "Use Stravik" also unchecks the meter radio and so
    // disables the port.
    connect(useMeter_, &QRadioButton::toggled, port_, &QComboBox::setEnabled);
    portForm->addRow(QStringLiteral("Pressure COM Port:"), port_);
    sourceLayout->addWidget(useLogger_);
    sourceLayout->addWidget(useMeter_);
    sourceLayout->addLayout(portForm);
    layout->addWidget(source);

    auto* addressForm = new QFormLayout;
    address_ = new QLineEdit(
        QString::fromStdString(FormatLoggerAddress(stored.loggerAddress, stored.loggerPort)), this);
    address_->setObjectName(QStringLiteral("ipAddress"));
    addressForm->addRow(QStringLiteral("Stravik IP Address:"), address_);
    layout->addLayout(addressForm);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CPressureCalibrationDlg::accept() {
    PressureCalibChoices c;
    c.useLoggerPressure = useLogger_->isChecked();
    c.pressurePort = PortText(port_);
    // The address is always required here, because this job always connects to the logger.
    if (!ParseLoggerAddress(address_->text().trimmed().toStdString(), c.loggerAddress, c.loggerPort)) {
        ui_.Show(kAddressMessage, platform::MsgIcon::Error);
        address_->setFocus();
        return;
    }
    // A meter source needs a port. With the logger's pressure, an empty port is fine.
    if (!c.useLoggerPressure && c.pressurePort.empty()) {
        ui_.Show("Please choose the pressure meter's COM port, or use the Stravik's pressure.",
                 platform::MsgIcon::Error);
        port_->setFocus();
        return;
    }
    // The typed meter port is saved even when the logger's pressure is chosen, so it comes back
    // when the user switches to the meter.
    WritePressureCalibChoices(profile_, c);
    SensorCalibOptions o;
    // An empty pressure port tells the job there is no pressure meter.
    o.pressurePort = c.useLoggerPressure ? std::string() : c.pressurePort;
    o.loggerAddress = c.loggerAddress;
    o.loggerPort = c.loggerPort;
    o.connectToLogger = true;
    o.pressureSwitchMode = true;
    o.useLoggerPressure = c.useLoggerPressure;
    options_ = std::move(o);
    QDialog::accept();
}

CDeadZone::CDeadZone(double psi, platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), ui_(ui), value_(psi) {
    setWindowTitle(QStringLiteral("Deadweight Pressure"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    // The value is shown with two decimals in the user's locale, e.g. 12.5 becomes "12.50", or
    // "12,50" where a comma is the decimal mark.
    range_ = new QLineEdit(NumberLocale().toString(psi, 'f', 2), this);
    range_->setObjectName(QStringLiteral("range"));
    row->addWidget(new QLabel(QStringLiteral("Range:"), this));
    row->addWidget(range_, 1);
    row->addWidget(new QLabel(QStringLiteral("psi"), this));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CDeadZone::accept() {
    const QString text = range_->text().trimmed();
    bool ok = false;
    // The user's locale is tried first, then the C locale, so "12.5" is still accepted where the
    // comma is the decimal mark.
    double v = NumberLocale().toDouble(text, &ok);
    if (!ok) v = QLocale::c().toDouble(text, &ok);
    // isfinite also refuses infinite or not-a-number results, so only an ordinary number reaches
    // value_.
    if (!ok || !std::isfinite(v)) {
        ui_.Show("Please enter the dead-weight pressure as a number.", platform::MsgIcon::Error);
        range_->setFocus();
        return;
    }
    // value_ changes only here, so after Cancel, Value() still returns the psi the dialog was
    // opened with.
    value_ = v;
    QDialog::accept();
}

}  // namespace calibration
