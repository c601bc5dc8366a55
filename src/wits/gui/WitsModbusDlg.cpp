/*
 * Lets the user edit a list of TCP input sources, each holding a host, a port and a record-to-item
 * map of display flags and column names, and turns them into a wits::WitsInputConfig on OK. The
 * constructor copies the network sources of the given config into connections_, and the grid shows
 * one record of the selected source at a time. Each change of source or record, and each add or
 * copy, first calls StoreGrid to write the shown grid into
 * connections_[selected_].mapping[record_], and then FillGrid to redraw. For this to work,
 * selected_ and record_ must still describe the shown grid when StoreGrid runs. Signal blockers
 * stop programmatic selection changes from re-entering this store-then-fill order.
 */
#include "wits/gui/WitsModbusDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/Numbers.h"
#include "wits/WitsTable.h"
#include "wits/gui/WitsGridCtrl.h"

namespace wits {

namespace {

// "a.b.c.d" with four parts of 0..255, or nothing.
bool CompleteAddress(const std::string& text, std::string& out) {
    int parts[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t used = 0;
        const std::string_view rest = std::string_view(text).substr(at);
        // Each part must start with a digit, so signs, spaces and empty parts are refused;
        // LeadingInt reports in used how many characters it consumed.
        if (rest.empty() || rest[0] < '0' || rest[0] > '9') return false;
        parts[i] = platform::LeadingInt(rest, &used);
        if (used == 0 || parts[i] < 0 || parts[i] > 255) return false;
        at += used;
        if (i < 3) {
            // Each of the first three parts must be followed by a dot.
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
    }
    // Trailing characters, such as a fifth part or a port suffix, make the address incomplete.
    if (at != text.size()) return false;
    // The result is rebuilt from the parsed numbers rather than copied from the text; on failure,
    // out is left untouched.
    out = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
          std::to_string(parts[3]);
    return true;
}

}  // namespace

CNetworkConnDlg::CNetworkConnDlg(platform::IUiHost& ui, const std::string& host, int port, QWidget* parent)
    : QDialog(parent), ui_(ui) {
    setWindowTitle(QStringLiteral("WITS Network Connection"));
    setObjectName(QStringLiteral("networkConnDlg"));
    auto* form = new QFormLayout(this);
    address_ = new QLineEdit(QString::fromStdString(host), this);
    address_->setObjectName(QStringLiteral("address"));
    // An empty mask means no mask, so any text can be typed; it is only checked in accept.
    address_->setInputMask(QString());
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("port"));
    port_->setRange(1, 65535);
    // A port of 0 or below falls back to 502, and the spin box limits entries to 1..65535.
    port_->setValue(port > 0 ? port : 502);
    form->addRow(QStringLiteral("IP Address:"), address_);
    form->addRow(QStringLiteral("Port:"), port_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

int CNetworkConnDlg::Port() const {
    return port_->value();
}

void CNetworkConnDlg::accept() {
    // host_ keeps its previous value until an address passes; on failure the message is shown and
    // the dialog stays open.
    if (!CompleteAddress(address_->text().trimmed().toStdString(), host_)) {
        ui_.Show("Please enter a complete IP address", platform::MsgIcon::Error);
        return;
    }
    QDialog::accept();
}

CWitsModbusDlg::CWitsModbusDlg(platform::IUiHost& ui, const wits::WitsInputConfig& config, QWidget* parent)
    : QDialog(parent), ui_(ui), config_(config) {
    setWindowTitle(QStringLiteral("WITS Input Sources"));
    setObjectName(QStringLiteral("witsModbusDlg"));
    // At most the first four configured sources; only TCP sources become connections.
    for (std::size_t i = 0;
         i < config_.sources.size() && i < static_cast<std::size_t>(wits::kMaxWitsNetworkSources); ++i) {
        const wits::WitsLinkSettings& s = config_.sources[i];
        // Sources of any other download type are skipped, so they do not reach the result that
        // accept builds.
        if (s.downloadType != wits::kNetworkDownloadType) continue;
        Connection c{s.host, s.port, {}};
        for (const wits::WitsField& f : s.fields)
            c.mapping[f.record][f.item] = ItemMapping{f.enabled && f.varNo >= 0, f.name, f.unit};
        connections_.push_back(std::move(c));
    }

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    sources_ = new QListWidget(this);
    sources_->setObjectName(QStringLiteral("WITSInputSoruceWnd"));
    left->addWidget(sources_, 1);
    auto* add = new QPushButton(QStringLiteral("&Add WITS Connection..."), this);
    add->setObjectName(QStringLiteral("addConnection"));
    delete_ = new QPushButton(QStringLiteral("&Delete Connection"), this);
    delete_->setObjectName(QStringLiteral("deleteConnection"));
    left->addWidget(add);
    left->addWidget(delete_);
    top->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    auto* recordRow = new QFormLayout();
    records_ = new QComboBox(this);
    records_->setObjectName(QStringLiteral("witsRecord"));
    for (int r = 1; r <= wits::kWitsRecordCount; ++r)
        records_->addItem(QString::fromUtf8(wits::kWitsRecordTitles[static_cast<std::size_t>(r - 1)]), r);
    recordRow->addRow(QStringLiteral("WITS Record #:"), records_);
    right->addLayout(recordRow);
    grid_ = new QTableWidget(0, kColumns, this);
    grid_->setObjectName(QStringLiteral("witsGrid"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Display"), QStringLiteral("WITS Item #"),
                                      QStringLiteral("Variable Name in Helmscope"),
                                      QStringLiteral("Modbus Reg #")});
    grid_->verticalHeader()->hide();
    SetWitsColumnWidths(*grid_, {70, 160, 160, 100});
    grid_->setToolTip(QStringLiteral(
        "Network input: the displayed items become the job's columns in source, record and item order. "
        "The serial input takes source 0's displayed items as its columns in the same order."));
    right->addWidget(grid_, 1);
    auto* mapButtons = new QHBoxLayout();
    auto* copy = new QPushButton(QStringLiteral("&Copy Configuration"), this);
    paste_ = new QPushButton(QStringLiteral("&Paste Configuration"), this);
    auto* clearAll = new QPushButton(QStringLiteral("C&lear All"), this);
    auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
    copy->setObjectName(QStringLiteral("copy"));
    paste_->setObjectName(QStringLiteral("paste"));
    clearAll->setObjectName(QStringLiteral("clearAll"));
    clear->setObjectName(QStringLiteral("clear"));
    // Paste stays disabled until the first Copy fills clipboard_.
    paste_->setEnabled(false);
    for (QPushButton* b : {copy, paste_, clearAll, clear}) mapButtons->addWidget(b);
    right->addLayout(mapButtons);
    auto* group = new QGroupBox(QStringLiteral("Modbus"), this);
    auto* groupForm = new QFormLayout(group);
    modbus_ = new QCheckBox(QStringLiteral("Send WITS Data to Modbus"), group);
    modbus_->setObjectName(QStringLiteral("modbusEnabled"));
    modbus_->setChecked(config_.modbusEnabled);
    modbusPort_ = new QSpinBox(group);
    modbusPort_->setObjectName(QStringLiteral("modbusPort"));
    modbusPort_->setRange(0, 65535);
    modbusPort_->setValue(config_.modbusPort);
    groupForm->addRow(modbus_);
    groupForm->addRow(QStringLiteral("Modbus Port #:"), modbusPort_);
    right->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    right->addWidget(buttons);
    top->addLayout(right, 3);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] {
        // A new connection starts from an empty address and port 502.
        CNetworkConnDlg dlg(ui_, "", 502, this);
        if (dlg.exec() == QDialog::Accepted) AddConnection(dlg.Host(), dlg.Port());
    });
    connect(delete_, &QPushButton::clicked, this, &CWitsModbusDlg::DeleteConnection);
    connect(copy, &QPushButton::clicked, this, &CWitsModbusDlg::CopyConfiguration);
    connect(paste_, &QPushButton::clicked, this, &CWitsModbusDlg::PasteConfiguration);
    connect(clearAll, &QPushButton::clicked, this, &CWitsModbusDlg::ClearAll);
    connect(clear, &QPushButton::clicked, this, &CWitsModbusDlg::ClearRecord);
    connect(records_, &QComboBox::currentIndexChanged, this,
            [this](int index) { SelectRecord(records_->itemData(index).toInt()); });
    connect(sources_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The trailing add entry and a cleared list (-1) are ignored here, so only real
        // connections get selected.
        if (row >= 0 && row < static_cast<int>(connections_.size())) SelectSource(row);
    });
    connect(sources_, &QListWidget::itemDoubleClicked, this, &CWitsModbusDlg::OnSourceDoubleClicked);

    FillSourceList();
    // With no connections, selected_ stays -1 and the grid stays empty.
    SelectSource(connections_.empty() ? -1 : 0);
    resize(900, 560);
}

void CWitsModbusDlg::FillSourceList() {
    // Clearing and refilling the list moves its current row; without the blocker, that would reach
    // SelectSource and store the grid into whichever source selected_ names at that moment.
    const QSignalBlocker block(sources_);
    sources_->clear();
    for (std::size_t i = 0; i < connections_.size(); ++i)
        sources_->addItem(QStringLiteral("TCP: %1\n%2\nDevice ID: %3")
                              .arg(connections_[i].port)
                              .arg(QString::fromStdString(connections_[i].host))
                              .arg(i + 1));
    // This last entry is not a connection; double-clicking it opens the add dialog.
    sources_->addItem(QStringLiteral("WITS TCP: 502\nXXX.XXX.XXX.XXX"));
    if (selected_ >= 0) sources_->setCurrentRow(selected_);
    delete_->setEnabled(!connections_.empty());
}

void CWitsModbusDlg::OnSourceDoubleClicked(QListWidgetItem* item) {
    const int row = sources_->row(item);
    // A row equal to connections_.size() is that trailing add entry.
    if (row == static_cast<int>(connections_.size())) {
        CNetworkConnDlg dlg(ui_, "", 502, this);
        if (dlg.exec() == QDialog::Accepted) AddConnection(dlg.Host(), dlg.Port());
        return;
    }
    if (row < 0 || row > static_cast<int>(connections_.size())) return;
    const Connection& c = connections_[static_cast<std::size_t>(row)];
    CNetworkConnDlg dlg(ui_, c.host, c.port, this);
    // Editing changes only the host and port; the mapping stays with the same row.
    if (dlg.exec() == QDialog::Accepted) EditConnection(row, dlg.Host(), dlg.Port());
}

bool CWitsModbusDlg::Duplicate(const std::string& host, int port, int except) const {
    for (std::size_t i = 0; i < connections_.size(); ++i)
        if (static_cast<int>(i) != except && connections_[i].host == host && connections_[i].port == port) {
            ui_.Show("A connection with " + host + ":" + std::to_string(port) +
                         " already exists. Please choose a different IP/TCP Port combination",
                     platform::MsgIcon::Error);
            return true;
        }
    return false;
}

bool CWitsModbusDlg::AddConnection(const std::string& host, int port) {
    if (Duplicate(host, port, -1)) return false;
    // The shown grid is stored into the previously selected source before selected_ moves to the
    // new one.
    StoreGrid();
    connections_.push_back(Connection{host, port, {}});
    selected_ = static_cast<int>(connections_.size()) - 1;
    FillSourceList();
    FillGrid();
    return true;
}

bool CWitsModbusDlg::EditConnection(int index, const std::string& host, int port) {
    if (index < 0 || index >= static_cast<int>(connections_.size()) || Duplicate(host, port, index))
        return false;
    connections_[static_cast<std::size_t>(index)].host = host;
    connections_[static_cast<std::size_t>(index)].port = port;
    FillSourceList();
    return true;
}

void CWitsModbusDlg::DeleteConnection() {
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) return;
    connections_.erase(connections_.begin() + selected_);
    // The selection stays at the same position or moves to the new last connection: deleting index
    // 2 of 3 selects index 1.
    selected_ = connections_.empty() ? -1 : std::min(selected_, static_cast<int>(connections_.size()) - 1);
    FillSourceList();
    FillGrid();
}

void CWitsModbusDlg::SelectSource(int index) {
    // The grid is stored before selected_ changes, because StoreGrid writes into the source that
    // selected_ names.
    StoreGrid();
    selected_ = index;
    if (index >= 0) {
        // Blocking stops currentRowChanged from calling SelectSource again after selected_ has
        // changed, which would store the old grid into the new source.
        const QSignalBlocker block(sources_);
        sources_->setCurrentRow(index);
    }
    FillGrid();
}

void CWitsModbusDlg::SelectRecord(int record) {
    // As in SelectSource, the grid is stored under the old record_ before record_ changes.
    StoreGrid();
    record_ = record;
    const int i = records_->findData(record);
    if (i >= 0 && records_->currentIndex() != i) {
        // Without the blocker, currentIndexChanged would call SelectRecord again while the grid
        // still shows the old record, storing it under the new one.
        const QSignalBlocker block(records_);
        records_->setCurrentIndex(i);
    }
    FillGrid();
}

void CWitsModbusDlg::FillGrid() {
    grid_->setRowCount(0);
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) return;
    const wits::WitsRecordTable::Items* items = wits::WitsRecordTable::Builtin().Record(record_);
    // A record without built-in items leaves the grid empty.
    if (!items) return;
    const auto& mapped = connections_[static_cast<std::size_t>(selected_)].mapping;
    const auto rec = mapped.find(record_);
    grid_->setRowCount(static_cast<int>(items->size()));
    for (std::size_t r = 0; r < items->size(); ++r) {
        const wits::WitsItemDef& def = (*items)[r];
        const int row = static_cast<int>(r);
        // Items absent from the mapping show unchecked, with the default column name from
        // WitsColumnName.
        ItemMapping m{false, WitsColumnName(def.name), {}};
        if (rec != mapped.end())
            if (const auto it = rec->second.find(def.item); it != rec->second.end()) m = it->second;
        auto* check = new QTableWidgetItem();
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        check->setCheckState(m.display ? Qt::Checked : Qt::Unchecked);
        // The item number travels in the check cell's UserRole, where StoreGrid reads it instead
        // of parsing the "N - name" text.
        check->setData(Qt::UserRole, static_cast<int>(def.item));
        grid_->setItem(row, kDisplay, check);
        auto* item = new QTableWidgetItem(
            QStringLiteral("%1 - %2").arg(def.item).arg(QString::fromStdString(def.name)));
        // Item and register cells lack ItemIsEditable, so only the check box and the name can
        // change.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(row, kItem, item);
        grid_->setItem(row, kName, new QTableWidgetItem(QString::fromStdString(m.name)));
        // Example: reg 10 with 2 registers shows "40010 - 40011"; with 0 or 1 register it shows
        // just "40010".
        const int first = def.reg + 40000;
        auto* reg = new QTableWidgetItem(
            def.registers <= 1 ? QString::number(first)
                               : QStringLiteral("%1 - %2").arg(first).arg(first + def.registers - 1));
        reg->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(row, kRegister, reg);
    }
}

void CWitsModbusDlg::StoreGrid() {
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) return;
    auto& rec = connections_[static_cast<std::size_t>(selected_)].mapping[record_];
    for (int row = 0; row < grid_->rowCount(); ++row) {
        const QTableWidgetItem* check = grid_->item(row, kDisplay);
        const QTableWidgetItem* name = grid_->item(row, kName);
        // Rows missing either cell are skipped and leave their mapping entry as it was.
        if (!check || !name) continue;
        const int item = check->data(Qt::UserRole).toInt();
        const bool display = check->checkState() == Qt::Checked;
        // Only displayed items are kept in the mapping: the others would be columns of nothing.
        if (display)
            rec[item] = ItemMapping{true, name->text().toStdString(), {}};
        else
            rec.erase(item);
    }
    // A record left with no displayed items is removed, so the mapping holds only records that
    // have entries.
    if (rec.empty()) connections_[static_cast<std::size_t>(selected_)].mapping.erase(record_);
}

void CWitsModbusDlg::CopyConfiguration() {
    // The grid is stored first, so the copy includes edits that so far exist only in the grid.
    StoreGrid();
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) return;
    // The source's whole mapping is copied, every record, not only the one shown.
    clipboard_ = connections_[static_cast<std::size_t>(selected_)].mapping;
    haveClipboard_ = true;
    paste_->setEnabled(true);
}

void CWitsModbusDlg::PasteConfiguration() {
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) {
        ui_.Show("Please define an input source to, which the copied mapping is to be pasted",
                 platform::MsgIcon::Error);
        return;
    }
    if (!haveClipboard_) return;
    // Paste replaces every record of the selected source; grid edits not yet stored are discarded
    // when the grid is refilled from the pasted mapping.
    connections_[static_cast<std::size_t>(selected_)].mapping = clipboard_;
    FillGrid();
}

void CWitsModbusDlg::ClearAll() {
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) return;
    // Drops every record of the source, not only the shown one, without storing the grid first.
    connections_[static_cast<std::size_t>(selected_)].mapping.clear();
    FillGrid();
}

void CWitsModbusDlg::ClearRecord() {
    if (selected_ < 0 || selected_ >= static_cast<int>(connections_.size())) return;
    // Only the shown record is dropped; other records of the source stay.
    connections_[static_cast<std::size_t>(selected_)].mapping.erase(record_);
    FillGrid();
}

void CWitsModbusDlg::accept() {
    // The shown grid must be stored first, or its last edits would be missing from the result.
    StoreGrid();
    result_ = wits::WitsInputConfig{};
    result_.modbusEnabled = modbus_->isChecked();
    result_.modbusPort = modbusPort_->value();
    for (const Connection& c : connections_) {
        wits::WitsLinkSettings s;
        s.host = c.host;
        s.port = c.port;
        s.downloadType = wits::kNetworkDownloadType;
        // Fields come out ordered by record and then by item, as the std::map iterates.
        for (const auto& [record, items] : c.mapping)
            for (const auto& [item, m] : items) {
                wits::WitsField f;
                // Each name passes through WitsColumnName, the unit is always empty, and enabled
                // follows the display flag.
                f.name = WitsColumnName(m.name);
                f.unit = "";
                f.record = record;
                f.item = item;
                f.enabled = m.display;
                s.fields.push_back(f);
            }
        result_.sources.push_back(std::move(s));
    }
    // Var numbers are left to NumberNetworkFields, which runs over all sources together.
    wits::NumberNetworkFields(result_.sources);
    // With no connections, the result still holds one default-constructed source.
    if (result_.sources.empty()) result_.sources.emplace_back();
    QDialog::accept();
}

}  // namespace wits
