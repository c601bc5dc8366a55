/*
 * Builds the Modbus input settings window: a serial group (port and baud rate), a slave ID, the
 * register grid, a Reset button, and a checkbox that enables an IP address field. The constructor
 * copies the given settings into the widgets. accept reads every widget back into a copy of
 * settings_, refuses the copy when DuplicateRegisterMessage returns a message, and only then
 * replaces settings_ and closes. CModbusGrid keeps one row per ModbusField: plain items hold the
 * check, name and unit, and cell widgets (a spin box and a combo box) hold the register and type,
 * which Fields reads back through RegisterBox and TypeBox.
 */
#include "modbus/gui/ModbusInputDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace modbus {

namespace {

// Relative column widths in column order; the event filter splits the viewport width by their sum
// (460). With a 920 px viewport, for example, the columns get 140, 240, 120, 200 and 220 px.
constexpr int kColumnWeights[] = {70, 120, 60, 100, 110};
// Register numbers reach the last holding register.
constexpr int kMaxRegNo = kHoldingBase + 0xFFFF;

}  // namespace

// The table fills the widget with no margins. Headers are fixed because the event filter
// overwrites every width on each viewport resize; until the first resize the raw weights serve as
// pixel widths.
CModbusGrid::CModbusGrid(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName(QStringLiteral("modbusGrid"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Acquire"), QStringLiteral("Variable Name"),
                                       QStringLiteral("Unit"), QStringLiteral("Modbus Reg #"),
                                       QStringLiteral("Data Type")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < kColumns; ++c) table_->setColumnWidth(c, kColumnWeights[c]);
    // Watching the viewport rather than the table means the shared width is what remains once a
    // vertical scroll bar takes its space.
    table_->viewport()->installEventFilter(this);
    layout->addWidget(table_);
    setMinimumSize(500, 300);
}

bool CModbusGrid::eventFilter(QObject* watched, QEvent* event) {
    // The columns share the visible width in their proportions.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        int total = 0;
        for (int w : kColumnWeights) total += w;
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        // Integer division truncates, so the columns can end a few pixels short of the width; a
        // zero width is skipped so no column collapses to 0.
        if (width > 0)
            for (int c = 0; c < kColumns; ++c) table_->setColumnWidth(c, width * kColumnWeights[c] / total);
    }
    // Returning the base result lets the viewport still handle the event itself.
    return QWidget::eventFilter(watched, event);
}

// Replaces every row. setRowCount drops surplus rows and the setItem and setCellWidget calls
// replace the previous cells, which is why Reset can call this again on a filled grid.
void CModbusGrid::SetFields(const std::vector<ModbusField>& fields) {
    table_->setRowCount(static_cast<int>(fields.size()));
    for (int row = 0; row < static_cast<int>(fields.size()); ++row) {
        const ModbusField& f = fields[static_cast<std::size_t>(row)];
        auto* acquire = new QTableWidgetItem;
        // The Acquire cell is checkable but not editable, so only its check changes; the name and
        // unit items keep the default flags and can be edited in place.
        acquire->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        acquire->setCheckState(f.acquire ? Qt::Checked : Qt::Unchecked);
        table_->setItem(row, kAcquire, acquire);
        table_->setItem(row, kName, new QTableWidgetItem(QString::fromStdString(f.name)));
        table_->setItem(row, kUnit, new QTableWidgetItem(QString::fromStdString(f.unit)));
        auto* reg = new QSpinBox;
        // setValue clamps a regNo outside 0..kMaxRegNo to the nearer limit.
        reg->setRange(0, kMaxRegNo);
        reg->setValue(f.regNo);
        reg->setFrame(false);
        table_->setCellWidget(row, kRegNo, reg);
        auto* type = new QComboBox;
        for (const char* name : kTypeNames) type->addItem(QString::fromLatin1(name));
        // Any type other than 1 selects the first entry, so an unknown type comes back from Fields
        // as 0.
        type->setCurrentIndex(f.type == 1 ? 1 : 0);
        table_->setCellWidget(row, kType, type);
    }
}

QSpinBox* CModbusGrid::RegisterBox(int row) const {
    return qobject_cast<QSpinBox*>(table_->cellWidget(row, kRegNo));
}

QComboBox* CModbusGrid::TypeBox(int row) const {
    return qobject_cast<QComboBox*>(table_->cellWidget(row, kType));
}

// Rows come back in table order. A row whose register or type cell is not a spin box or combo box
// keeps ModbusField's default for that member.
std::vector<ModbusField> CModbusGrid::Fields() const {
    std::vector<ModbusField> out;
    for (int row = 0; row < table_->rowCount(); ++row) {
        ModbusField f;
        f.acquire = table_->item(row, kAcquire)->checkState() == Qt::Checked;
        f.name = table_->item(row, kName)->text().toStdString();
        f.unit = table_->item(row, kUnit)->text().toStdString();
        if (QSpinBox* reg = RegisterBox(row)) {
            reg->interpretText();  // a number still being typed counts
            f.regNo = reg->value();
        }
        // currentIndex is -1 when the combo box has nothing selected; that case is stored as type
        // 0.
        if (QComboBox* type = TypeBox(row)) f.type = type->currentIndex() < 0 ? 0 : type->currentIndex();
        out.push_back(std::move(f));
    }
    return out;
}

// The settings are copied into settings_, so Cancel leaves them untouched, and accept starts from
// this copy, which keeps any members that no widget shows.
CModbusInputDlg::CModbusInputDlg(const ModbusSettings& settings, std::vector<std::string> ports,
                                 platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), settings_(settings), ui_(ui) {
    setWindowTitle(QStringLiteral("Modbus Input"));
    auto* layout = new QVBoxLayout(this);

    // "Serial Port" (the serial child dialog 103).
    auto* serial = new QGroupBox(QStringLiteral("Serial Port"), this);
    auto* serialForm = new QFormLayout(serial);
    port_ = new QComboBox(serial);
    port_->setObjectName(QStringLiteral("comPort"));
    // Editable: a port the system does not list (a USB adapter plugged in later) can be typed.
    port_->setEditable(true);
    // A configured port that is not among those found is put first so it can still be chosen;
    // ports is a by-value copy, so only the local list changes.
    if (!settings.comport.empty() && std::find(ports.begin(), ports.end(), settings.comport) == ports.end())
        ports.insert(ports.begin(), settings.comport);
    for (const std::string& p : ports) port_->addItem(QString::fromStdString(p));
    // With no configured port the first port found is preselected; with neither, the text stays
    // empty.
    port_->setCurrentText(QString::fromStdString(
        settings.comport.empty() && !ports.empty() ? ports.front() : settings.comport));
    baud_ = new QComboBox(serial);
    baud_->setObjectName(QStringLiteral("baudRate"));
    for (int b : kModbusBaudRates) baud_->addItem(QString::number(b), b);
    // A stored rate outside kModbusBaudRates falls back to kDefaultBaudRate; if that is absent
    // too, findData gives -1 and nothing is selected.
    const int at = baud_->findData(settings.baudRate);
    baud_->setCurrentIndex(at >= 0 ? at : baud_->findData(kDefaultBaudRate));
    serialForm->addRow(QStringLiteral("Com Port:"), port_);
    serialForm->addRow(QStringLiteral("Baud Rate:"), baud_);
    layout->addWidget(serial);

    auto* slaveRow = new QFormLayout;
    slave_ = new QSpinBox(this);
    slave_->setObjectName(QStringLiteral("slaveId"));
    slave_->setRange(0, kMaxSlaveId);
    // An out-of-range stored ID shows as the nearer limit, for example -3 shows as 0, and that is
    // what OK saves.
    slave_->setValue(std::clamp(settings.slaveId, 0, kMaxSlaveId));
    slaveRow->addRow(QStringLiteral("Slave ID:"), slave_);
    layout->addLayout(slaveRow);

    grid_ = new CModbusGrid(this);
    grid_->SetFields(settings.fields);
    layout->addWidget(grid_, 1);

    auto* gridButtons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("Reset"), this);
    auto* load = new QPushButton(QStringLiteral("Load Config..."), this);
    auto* save = new QPushButton(QStringLiteral("Save Config..."), this);
    load->setEnabled(false);
    save->setEnabled(false);
    gridButtons->addWidget(reset_);
    gridButtons->addWidget(load);
    gridButtons->addWidget(save);
    gridButtons->addStretch(1);
    layout->addLayout(gridButtons);
    connect(reset_, &QPushButton::clicked, this, [this] { OnReset(); });

    auto* stravikGroup = new QGroupBox(QStringLiteral("Stravik:"), this);
    auto* stravikForm = new QFormLayout(stravikGroup);
    stravik_ = new QCheckBox(stravikGroup);
    stravik_->setObjectName(QStringLiteral("connectStravik"));
    stravik_->setChecked(settings.stravik);
    ip_ = new QLineEdit(QString::fromStdString(settings.ip), stravikGroup);
    ip_->setObjectName(QStringLiteral("ipAddress"));
    ip_->setEnabled(settings.stravik);
    // The initial enabled state is set from the settings explicitly, because toggled fires only
    // when the state changes.
    connect(stravik_, &QCheckBox::toggled, ip_, &QLineEdit::setEnabled);
    stravikForm->addRow(QStringLiteral("Connect to Stravik:"), stravik_);
    stravikForm->addRow(QStringLiteral("IP Address:"), ip_);
    layout->addWidget(stravikGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Any answer but Yes leaves the grid as it is. Only the grid is reset; the port, baud rate, slave
// ID and address keep their edits.
void CModbusInputDlg::OnReset() {
    if (ui_.Ask("Are you sure you want to reset the mapping?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return;
    grid_->SetFields(DefaultFields());
}

// OK can be refused: on a shared register number the error is shown and the window stays open with
// the edits intact and settings_ unchanged.
void CModbusInputDlg::accept() {
    ModbusSettings s = settings_;
    s.comport = port_->currentText().trimmed().toStdString();
    s.baudRate = baud_->currentData().toInt();
    // Commits a number still being typed in the spin box before it is read.
    slave_->interpretText();
    s.slaveId = slave_->value();
    s.stravik = stravik_->isChecked();
    s.ip = ip_->text().trimmed().toStdString();
    s.fields = grid_->Fields();
    if (const auto refusal = DuplicateRegisterMessage(s.fields)) {
        ui_.Show(*refusal, platform::MsgIcon::Error);
        return;
    }
    settings_ = std::move(s);
    QDialog::accept();
}

}  // namespace modbus
