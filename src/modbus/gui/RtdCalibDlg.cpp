/*
 * Runs an RTD board calibration window: a serial port chooser with Open, Close Port and Read
 * buttons, and two CRTDCalibGrid tables (pressure and temperature points), each with its own Write
 * button and live readouts. Opening the port creates a CSerialDevice and an RtdCalibrationWorker,
 * which reports back through the IRtdListener callbacks. Each callback queues its work onto the
 * window's thread before it touches widgets or point vectors. Checking a grid row feeds the live
 * ADC readings into that point. pressurePoints_ and temperaturePoints_ hold what Write sends,
 * while each grid's stored_ holds the baseline it compares against to paint changed rows red.
 */
#include "modbus/gui/RtdCalibDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "link/SerialDevice.h"
#include "platform/ProfileStore.h"

namespace modbus::rtd {

namespace {

// Green marks a capture cell on alternate live readings; grey marks disabled or read-only cells.
const QColor kGreen(92, 163, 65);
const QColor kGrey(204, 204, 204);

// Numbers as the user's locale writes them (a decimal comma where that is the custom), without
// group separators, which only get in the way of editing; a typed one is refused, so that a point
// is read as a decimal point ("3100.5" pasted under a German locale).
QLocale NumberLocale() {
    // Built from the default locale on every call, so a change of the default locale applies to
    // numbers formatted afterwards.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator |
                            QLocale::RejectGroupSeparator);
    return locale;
}

QString Fixed(double v, int decimals) {
    return NumberLocale().toString(v, 'f', decimals);
}

QString Two(float v) {
    return Fixed(static_cast<double>(v), 2);
}

// A number typed in a cell: the locale's form first, then the C form (a pasted "3100.5").
double CellNumber(const QString& text, bool* ok = nullptr) {
    const QString t = text.trimmed();
    bool good = false;
    double v = NumberLocale().toDouble(t, &good);
    if (!good) v = QLocale::c().toDouble(t, &good);
    // Empty or unparsable text gives 0 with ok false, so callers can tell a real 0 from garbage.
    if (ok) *ok = good;
    return good ? v : 0.0;
}

// Rounds to hundredths, the precision Two shows. A stored 12.344 and a cell reading "12.34"
// therefore compare equal, since both round to 12.34.
double Rounded(double v) {
    return std::round(v * 100.0) / 100.0;
}

}  // namespace

// ---- access code ----

CSensorUnlockDlg::CSensorUnlockDlg(QWidget* parent) : QDialog(parent) {
    // Only collects the typed text; OnWrite compares it with the access code.
    setWindowTitle(QStringLiteral("Sensor Calibration"));
    auto* top = new QVBoxLayout(this);
    auto* text =
        new QLabel(QStringLiteral("Please enter password to modify the sensor calibration values.\n\nNote: "
                                  "The changes cannot be reversed once written to the sensor memory."));
    text->setWordWrap(true);
    top->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Password:")));
    edit_ = new QLineEdit;
    edit_->setEchoMode(QLineEdit::Password);
    row->addWidget(edit_);
    top->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the text exactly as typed; OnWrite parses it.
QString CSensorUnlockDlg::Text() const {
    return edit_->text();
}

// ---- grid ----

CRTDCalibGrid::CRTDCalibGrid(int rows, const QString& valueTitle, QWidget* parent)
    : QTableWidget(rows, 4, parent), stored_(static_cast<std::size_t>(rows)) {
    setHorizontalHeaderLabels(
        {QStringLiteral("Calibrate"), QStringLiteral("Point #"), valueTitle, QStringLiteral("ADC Value")});
    verticalHeader()->hide();
    const int widths[] = {60, 55, 90, 90};
    for (int c = 0; c < 4; ++c) setColumnWidth(c, widths[c]);
    loading_ = true;
    for (int r = 0; r < rows; ++r) {
        auto* box = new QTableWidgetItem;
        // Check cells are not selectable. Value and ADC cells start read-only, and OnItemChanged
        // makes the value cell editable only while its row is checked.
        box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        box->setCheckState(Qt::Unchecked);
        setItem(r, 0, box);
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setFlags(Qt::ItemIsEnabled);
        setItem(r, 1, number);
        for (int c = 2; c < 4; ++c) {
            auto* cell = new QTableWidgetItem;
            cell->setFlags(Qt::ItemIsEnabled);
            setItem(r, c, cell);
        }
    }
    loading_ = false;
    // Connected only after every cell exists, so OnItemChanged never sees a half-built row.
    connect(this, &QTableWidget::itemChanged, this, &CRTDCalibGrid::OnItemChanged);
}

// stored_ becomes the baseline that RowDiffers compares against. Rows beyond points.size() keep
// their old text. Once the texts match the baseline, Paint clears any red.
void CRTDCalibGrid::Load(const std::vector<Point>& points) {
    loading_ = true;
    stored_ = points;
    for (int r = 0; r < rowCount() && r < static_cast<int>(points.size()); ++r) {
        item(r, 2)->setText(Two(points[static_cast<std::size_t>(r)].value));
        item(r, 3)->setText(Two(points[static_cast<std::size_t>(r)].adc));
        item(r, 3)->setData(Qt::UserRole, QVariant());
    }
    loading_ = false;
    Paint();
}

void CRTDCalibGrid::SetChecked(int row, bool on) {
    item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Goes through setCheckState, so OnItemChanged runs for each checked row: it clears checked_,
// locks the value cell and emits rowChecked(row, false).
void CRTDCalibGrid::UncheckAll() {
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0)->checkState() == Qt::Checked) SetChecked(r, false);
}

// Edits in the value or ADC columns only trigger a repaint. A check change keeps at most one row
// checked and commits the typed value.
void CRTDCalibGrid::OnItemChanged(QTableWidgetItem* changed) {
    if (loading_) return;
    if (changed->column() != 0) {
        Paint();
        return;
    }
    const int row = changed->row();
    const bool on = changed->checkState() == Qt::Checked;
    // Ignores a change that already matches checked_; together with loading_, this also stops the
    // unchecking below from recursing.
    if (on == (checked_ == row)) return;
    loading_ = true;
    if (on) {
        // The previous row is unchecked while loading_ is set, so no rowChecked(false) is emitted
        // for it.
        if (checked_ >= 0) item(checked_, 0)->setCheckState(Qt::Unchecked);
        checked_ = row;
        item(row, 2)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable);
    } else {
        checked_ = -1;
        item(row, 2)->setFlags(Qt::ItemIsEnabled);
    }
    // On both check and uncheck a parsable value goes into stored_, so that row stops showing as
    // changed; unparsable text leaves the stored value as it was.
    bool ok = false;
    const double v = CellNumber(item(row, 2)->text(), &ok);
    if (ok) stored_[static_cast<std::size_t>(row)].value = static_cast<float>(v);
    loading_ = false;
    Paint();
    emit rowChecked(row, on);
}

// loading_ keeps the text and background change from reaching OnItemChanged and Paint, and Paint
// leaves a checked row's ADC background alone, so the blink colour stays.
void CRTDCalibGrid::ShowCapture(int row, float adc, bool green) {
    loading_ = true;
    item(row, 3)->setText(Two(adc));
    item(row, 3)->setBackground(green ? kGreen : Qt::white);
    loading_ = false;
}

void CRTDCalibGrid::MarkCaptureFailed(int row) {
    loading_ = true;
    item(row, 3)->setBackground(Qt::red);
    loading_ = false;
}

// Unparsable cells count as 0. A stored ADC of 1234.567 is shown as "1234.57", and both round to
// 1234.57, so the row does not differ.
bool CRTDCalibGrid::RowDiffers(int row) const {
    const Point& p = stored_[static_cast<std::size_t>(row)];
    const double value = CellNumber(item(row, 2)->text());
    const double adc = CellNumber(item(row, 3)->text());
    return Rounded(value) != Rounded(p.value) || Rounded(adc) != Rounded(p.adc);
}

bool CRTDCalibGrid::AnyRowDiffers() const {
    for (int r = 0; r < rowCount(); ++r)
        if (RowDiffers(r)) return true;
    return false;
}

void CRTDCalibGrid::SetGridEnabled(bool on) {
    setEnabled(on);
    Paint();
}

// A disabled grid is all grey. When enabled, the first two columns are white, a checked row is
// white except its ADC cell keeps its capture colour, and other value and ADC cells are grey. Red
// text marks value and ADC cells of unchecked rows that differ.
void CRTDCalibGrid::Paint() {
    const bool wasLoading = loading_;
    // setBackground and setForeground emit itemChanged, so loading_ is held; it is then restored,
    // not cleared, so a caller's own loading_ section survives.
    loading_ = true;
    for (int r = 0; r < rowCount(); ++r) {
        const bool checked = r == checked_;
        const bool red = isEnabled() && !checked && RowDiffers(r);
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* cell = item(r, c);
            if (!isEnabled())
                cell->setBackground(kGrey);
            else if (c < 2 || checked)
                cell->setBackground(c == 3 && checked ? cell->background().color() : QColor(Qt::white));
            else
                cell->setBackground(kGrey);
            cell->setForeground(c >= 2 && red ? QColor(Qt::red) : QColor(Qt::black));
        }
    }
    loading_ = wasLoading;
}

// ---- dialog ----

CRtdCalibDlg::CRtdCalibDlg(platform::IUiHost& ui, std::vector<platform::SerialPortInfo> ports,
                           platform::ProfileStore* profile, std::uint16_t accessCode, QWidget* parent)
    : QDialog(parent), ui_(ui), profile_(profile), ports_(std::move(ports)), accessCode_(accessCode) {
    setWindowTitle(QStringLiteral("RTD Board Calibration"));
    // OnWrite gets the code through this callable; the default shows CSensorUnlockDlg and gives
    // nullopt on Cancel.
    askCode_ = [this]() -> std::optional<QString> {
        CSensorUnlockDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return dlg.Text();
    };
    for (int i = 0; i < kPressurePoints; ++i) pressurePoints_.push_back({0, 1000.0f * static_cast<float>(i)});
    temperaturePoints_.assign(kTemperaturePoints, Point{});

    auto* top = new QVBoxLayout(this);
    auto* serial = new QGroupBox(QStringLiteral("Serial Connection"));
    auto* serialRow = new QHBoxLayout(serial);
    serialRow->addWidget(new QLabel(QStringLiteral("COM Port:")));
    portList_ = new QComboBox;
    // A port the system does not list (a pseudo-terminal, an adapter without a device link) can be
    // typed in; the one used last is offered even when it is not listed.
    portList_->setEditable(true);
    portList_->setInsertPolicy(QComboBox::NoInsert);
    // OnOpen stores the last opened port under RTDCalib/SerialPort; without a profile nothing is
    // remembered.
    const std::string chosen = profile_ ? profile_->GetString("RTDCalib", "SerialPort", "") : std::string();
    bool listed = false;
    for (const auto& p : ports_) listed = listed || p.name == chosen;
    // An unlisted remembered port is appended with an empty display name, so its device name is
    // shown.
    if (!chosen.empty() && !listed) ports_.push_back({chosen, ""});
    for (const auto& p : ports_) {
        portList_->addItem(QString::fromStdString(p.displayName.empty() ? p.name : p.displayName),
                           QString::fromStdString(p.name));
        if (p.name == chosen) portList_->setCurrentIndex(portList_->count() - 1);
    }
    // With no remembered port nothing is preselected, and Open then asks for a port.
    if (chosen.empty()) portList_->setCurrentIndex(-1);
    open_ = new QPushButton(QStringLiteral("&Open"));
    closePort_ = new QPushButton(QStringLiteral("&Close Port"));
    // Open and Close Port swap places: only one of them is shown at a time.
    closePort_->hide();
    closePort_->setEnabled(false);
    read_ = new QPushButton(QStringLiteral("&Read from Device"));
    read_->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(portList_), static_cast<QWidget*>(open_),
                       static_cast<QWidget*>(closePort_), static_cast<QWidget*>(read_)})
        serialRow->addWidget(w);
    top->addWidget(serial);

    // The grid and controls are written through references into the members. The point vector is
    // chosen by comparing rows with kPressurePoints, which gives the temperature vector only while
    // the two counts differ.
    auto group = [&](const QString& title, CRTDCalibGrid*& grid, int rows, const QString& valueTitle,
                     QPushButton*& write, QLineEdit*& adc, QLineEdit*& value, const QString& valueLabel) {
        auto* box = new QGroupBox(title);
        auto* layout = new QGridLayout(box);
        grid = new CRTDCalibGrid(rows, valueTitle);
        grid->SetGridEnabled(false);
        grid->Load(rows == kPressurePoints ? pressurePoints_ : temperaturePoints_);
        write = new QPushButton(QStringLiteral("&Write to Device"));
        write->setEnabled(false);
        adc = new QLineEdit;
        value = new QLineEdit;
        adc->setReadOnly(true);
        value->setReadOnly(true);
        layout->addWidget(grid, 0, 0, 1, 4);
        layout->addWidget(write, 1, 0);
        layout->addWidget(new QLabel(QStringLiteral("ADC:")), 1, 1);
        layout->addWidget(adc, 1, 2);
        layout->addWidget(new QLabel(valueLabel), 2, 1);
        layout->addWidget(value, 2, 2);
        top->addWidget(box);
    };
    // live_ gets, in order, pressure ADC, psi, temperature ADC and °F, the order OnLiveValues
    // fills.
    group(QStringLiteral("Pressure Calibration Points"), pressure_, kPressurePoints,
          QStringLiteral("Pressure (psi)"), writePressure_, live_[0], live_[1], QStringLiteral("PSI:"));
    group(QStringLiteral("Temperature Calibration Points"), temperature_, kTemperaturePoints,
          QStringLiteral("Temp. (F)"), writeTemperature_, live_[2], live_[3], QStringLiteral("F:"));
    auto* close = new QPushButton(QStringLiteral("CLOSE"));
    close->setDefault(true);
    top->addWidget(close, 0, Qt::AlignRight);

    connect(open_, &QPushButton::clicked, this, &CRtdCalibDlg::OnOpen);
    connect(closePort_, &QPushButton::clicked, this, &CRtdCalibDlg::OnClosePort);
    connect(read_, &QPushButton::clicked, this, &CRtdCalibDlg::OnRead);
    connect(writePressure_, &QPushButton::clicked, this, [this] { OnWrite(TableKind::Pressure); });
    connect(writeTemperature_, &QPushButton::clicked, this, [this] { OnWrite(TableKind::Temperature); });
    // CLOSE goes through reject, so the unsaved-changes question applies to it as it does to
    // Escape.
    connect(close, &QPushButton::clicked, this, &CRtdCalibDlg::reject);
    connect(pressure_, &CRTDCalibGrid::rowChecked, this,
            [this](int row, bool on) { OnRowChecked(TableKind::Pressure, row, on); });
    connect(temperature_, &CRTDCalibGrid::rowChecked, this,
            [this](int row, bool on) { OnRowChecked(TableKind::Temperature, row, on); });
}

// The worker was given *line_ by reference, so it is stopped first.
CRtdCalibDlg::~CRtdCalibDlg() {
    StopWorker();
}

// Ids 1203..1206 map onto live_[0..3]; any other id gives nullptr.
QLineEdit* CRtdCalibDlg::LiveBox(int id) const {
    return id >= 1203 && id <= 1206 ? live_[id - 1203] : nullptr;
}

void CRtdCalibDlg::StopWorker() {
    if (worker_) worker_->Stop();
}

// Close Port is included, so the port cannot be closed while a read or write is in progress.
void CRtdCalibDlg::SetTaskButtons(bool enabled) {
    for (QPushButton* b : {read_, writePressure_, writeTemperature_, closePort_}) b->setEnabled(enabled);
}

std::string CRtdCalibDlg::ChosenPort() const {
    const QString text = portList_->currentText().trimmed();
    // Empty text gives an empty path, which OnOpen refuses.
    if (text.isEmpty()) return {};
    // A listed port by its shown name, else the typed name (a bare name is under /dev).
    for (int i = 0; i < portList_->count(); ++i)
        if (portList_->itemText(i) == text) return portList_->itemData(i).toString().toStdString();
    return platform::SerialDevicePath(text.toStdString());
}

void CRtdCalibDlg::OnOpen() {
    const std::string port = ChosenPort();
    if (port.empty()) {
        ui_.Show("Please choose a COM Port", platform::MsgIcon::Error);
        return;
    }
    auto line = std::make_unique<CSerialDevice>(SerialOptions(port, kBaudRate));
    line->SetReadTimeout(kReadTimeoutMs);
    platform::ErrorRecord error;
    if (!line->Open(error)) {
        ui_.Show(error.message, platform::MsgIcon::Error);
        return;
    }
    // line_ and the profile are updated only after a successful open; a failed open leaves the
    // window unchanged.
    line_ = std::move(line);
    if (profile_) profile_->WriteString("RTDCalib", "SerialPort", port);
    open_->setEnabled(false);
    open_->hide();
    closePort_->show();
    SetTaskButtons(true);
    portList_->setEnabled(false);
    for (CRTDCalibGrid* g : {pressure_, temperature_}) {
        g->UncheckAll();
        g->SetGridEnabled(true);
    }
    IRtdListener& listener = *this;
    // Started after line_ holds the device, since the worker keeps a reference to it.
    worker_ = std::make_unique<RtdCalibrationWorker>(*line_, ui_, listener, periodMs_);
    worker_->Start();
}

// The worker is stopped and destroyed before the line it references is closed. Clearing the
// capture rows makes late queued live readings write nothing.
void CRtdCalibDlg::OnClosePort() {
    StopWorker();
    worker_.reset();
    if (line_) line_->Close();
    line_.reset();
    open_->setEnabled(true);
    open_->show();
    closePort_->hide();
    portList_->setEnabled(true);
    for (CRTDCalibGrid* g : {pressure_, temperature_}) {
        g->UncheckAll();
        g->SetGridEnabled(false);
    }
    // Must follow UncheckAll, because the rowChecked(false) it emits makes OnRowChecked re-enable
    // the task buttons.
    SetTaskButtons(false);
    capturePressure_ = captureTemperature_ = -1;
}

// The question is asked only when a grid row differs from its baseline. The buttons stay disabled
// until OnPointsRead or OnTaskFailed re-enables them.
void CRtdCalibDlg::OnRead() {
    if (!worker_) return;
    if ((pressure_->AnyRowDiffers() || temperature_->AnyRowDiffers()) &&
        ui_.Ask("Your changes will be lost. Do you want to continue reading values?",
                platform::MsgButtons::YesNo, platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return;
    pressure_->UncheckAll();
    temperature_->UncheckAll();
    // Comes after UncheckAll for the same reason as in OnClosePort: unchecking re-enables the
    // buttons.
    SetTaskButtons(false);
    worker_->RequestReadPoints();
}

void CRtdCalibDlg::OnWrite(TableKind kind) {
    if (!worker_) return;
    const std::optional<QString> text = askCode_();
    if (!text) return;
    // Compared as long long, so a number outside the uint16 range, such as 70000, never matches.
    const long long code = ParseAccessCode(text->toStdString());
    if (code != accessCode_) {
        ui_.Show(WrongAccessCodeMessage(code), platform::MsgIcon::Error);
        return;
    }
    SetTaskButtons(false);
    // Sends the dialog's vector, not the grid text; typed values reach it only through
    // OnRowChecked when a row is unchecked.
    const std::vector<Point>& table = kind == TableKind::Pressure ? pressurePoints_ : temperaturePoints_;
    int i = 0, j = 0;
    if (FindDescendingPair(table, i, j)) {
        ui_.Show(DescendingMessage(table, i, j), platform::MsgIcon::Error);
        SetTaskButtons(true);
        return;
    }
    worker_->RequestWrite(kind, table, accessCode_);
}

void CRtdCalibDlg::OnRowChecked(TableKind kind, int row, bool checked) {
    CRTDCalibGrid* grid = kind == TableKind::Pressure ? pressure_ : temperature_;
    std::vector<Point>& table = kind == TableKind::Pressure ? pressurePoints_ : temperaturePoints_;
    if (checked) {
        if (!worker_ && line_) {
            IRtdListener& listener = *this;
            worker_ = std::make_unique<RtdCalibrationWorker>(*line_, ui_, listener, periodMs_);
            worker_->Start();
        }
        capturePressure_ = kind == TableKind::Pressure ? row : -1;
        captureTemperature_ = kind == TableKind::Temperature ? row : -1;
        for (QPushButton* b : {read_, writePressure_, writeTemperature_}) b->setEnabled(false);
        (kind == TableKind::Pressure ? temperature_ : pressure_)->UncheckAll();
        return;
    }
    // Copies the value that OnItemChanged committed to stored_ into the write table; the captured
    // ADC already went in through OnLiveValues.
    table[static_cast<std::size_t>(row)].value = grid->Stored()[static_cast<std::size_t>(row)].value;
    for (QPushButton* b : {read_, writePressure_, writeTemperature_}) b->setEnabled(true);
    capturePressure_ = captureTemperature_ = -1;
}

void CRtdCalibDlg::reject() {
    // A No answer keeps the window open; otherwise the worker is stopped before it closes.
    if (pressure_->AnyRowDiffers() &&
        ui_.Ask("Your changes will be lost. Are you sure you would like to exit?",
                platform::MsgButtons::YesNo, platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return;
    StopWorker();
    QDialog::reject();
}

// ---- the worker's reports, moved to the window's thread ----

void CRtdCalibDlg::OnTaskFailed(int kind, int code, const std::vector<int>& differing) {
    // The worker may call from its own thread. The arguments are copied into the lambda, which
    // runs on this object's thread, and Qt drops the call if this object is gone first.
    QMetaObject::invokeMethod(
        this,
        [this, kind, code, differing] {
            std::string text = FailureMessage(kind, code);
            if (!differing.empty()) {
                text += "\n\nPoints that differ:";
                // Indices are shown from 1: differing {0, 3} gives "Points that differ: 1 4".
                for (int p : differing) text += " " + std::to_string(p + 1);
            }
            ui_.Show(text, platform::MsgIcon::Error);
            SetTaskButtons(true);
        },
        Qt::QueuedConnection);
}

void CRtdCalibDlg::OnLiveValues(const BoardClient::Live& live) {
    QMetaObject::invokeMethod(
        this,
        [this, live] {
            const float values[] = {live.pressureAdc, live.psi, live.temperatureAdc, live.fahrenheit};
            for (int k = 0; k < 4; ++k) live_[k]->setText(Fixed(static_cast<double>(values[k]), 3));
            // The blink toggles on every reading, so the first ADC box and the capture cell flash
            // green on alternate updates.
            blink_ = !blink_;
            live_[0]->setStyleSheet(blink_ ? QStringLiteral("background-color: rgb(92, 163, 65);")
                                           : QString());
            // The reading goes into the dialog's table, which Write sends, and into the grid cell;
            // only one table captures at a time.
            if (capturePressure_ >= 0) {
                pressurePoints_[static_cast<std::size_t>(capturePressure_)].adc = live.pressureAdc;
                pressure_->ShowCapture(capturePressure_, live.pressureAdc, blink_);
            } else if (captureTemperature_ >= 0) {
                temperaturePoints_[static_cast<std::size_t>(captureTemperature_)].adc = live.temperatureAdc;
                temperature_->ShowCapture(captureTemperature_, live.temperatureAdc, blink_);
            }
        },
        Qt::QueuedConnection);
}

void CRtdCalibDlg::OnLiveFailed() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A later successful reading's ShowCapture replaces the red background.
            if (capturePressure_ >= 0) pressure_->MarkCaptureFailed(capturePressure_);
            if (captureTemperature_ >= 0) temperature_->MarkCaptureFailed(captureTemperature_);
        },
        Qt::QueuedConnection);
}

void CRtdCalibDlg::OnPointsRead(const std::vector<Point>& pressure, const std::vector<Point>& temperature) {
    QMetaObject::invokeMethod(
        this,
        [this, pressure, temperature] {
            // Both tables and both grid baselines are replaced, so no row shows as changed
            // afterwards.
            pressurePoints_ = pressure;
            temperaturePoints_ = temperature;
            pressure_->Load(pressurePoints_);
            temperature_->Load(temperaturePoints_);
            SetTaskButtons(true);
            ui_.Show("Calibration points have been read successfully.", platform::MsgIcon::Information);
        },
        Qt::QueuedConnection);
}

void CRtdCalibDlg::OnTableWritten(TableKind kind) {
    QMetaObject::invokeMethod(
        this,
        [this, kind] {
            ui_.Show("Data points have been saved successfully.", platform::MsgIcon::Information);
            // Reloading from the dialog's vector makes the written values the new baseline, so
            // that grid's rows stop showing red.
            if (kind == TableKind::Pressure)
                pressure_->Load(pressurePoints_);
            else
                temperature_->Load(temperaturePoints_);
            SetTaskButtons(true);
        },
        Qt::QueuedConnection);
}

}  // namespace modbus::rtd
