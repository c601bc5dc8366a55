/*
 * Builds the "WITS0 Network Output" dialog: a port field, a mapping grid filled from the given
 * fields, the row and mapping buttons, and an OK button that reads Start or Stop Server. Load and
 * Save Mapping ask chooser_ for a path, then go through the shared LoadWitsMappingInto and
 * SaveWitsMappingFrom helpers, with failures shown through the UI host. accept() checks the port,
 * calls EndEdit on the grid and records its modified flag before closing. Callers then read
 * Port(), Fields() and GridModified().
 */
#include "wits/gui/WitsServerDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CWitsServerDlg::CWitsServerDlg(platform::IUiHost& ui, std::string configFolder,
                               const wits::WitsFields& fields, int port, const QStringList& variables,
                               bool running, QWidget* parent)
    : QDialog(parent), ui_(ui), folder_(std::move(configFolder)) {
    setWindowTitle(QStringLiteral("WITS0 Network Output"));
    setObjectName(QStringLiteral("witsServerDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    port_ = new QLineEdit(QString::number(port), this);
    port_->setObjectName(QStringLiteral("networkPort"));
    form->addRow(QStringLiteral("Network Port:"), port_);
    layout->addLayout(form);

    grid_ = new CStravikToWitsGridCtrl(this);
    grid_->SetVariableNames(variables);
    grid_->LoadFields(fields);
    layout->addWidget(grid_, 1);

    auto* row = new QHBoxLayout();
    // Each button has autoDefault turned off, so pressing Enter in the port field or the grid does
    // not trigger Add, Delete, Load, Save or Clear; only OK is the default button.
    auto button = [&](const char* text, const char* name, void (CWitsServerDlg::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b);
    };
    button("Add Row", "addRow", &CWitsServerDlg::OnAddRow);
    button("Delete Row", "deleteRow", &CWitsServerDlg::OnDeleteRow);
    button("&Load Mapping", "loadMapping", &CWitsServerDlg::OnLoadMapping);
    button("&Save Mapping", "saveMapping", &CWitsServerDlg::OnSaveMapping);
    button("&Clear Mapping", "clearMapping", &CWitsServerDlg::OnClearMapping);
    row->addStretch(1);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(this);
    // The OK text depends only on the running flag given at construction; the dialog does not
    // start or stop anything itself.
    ok_ = buttons->addButton(running ? QStringLiteral("Stop Server") : QStringLiteral("Start Server"),
                             QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // QDialog::accept is virtual, so this connection runs the override below and its port check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 480);
}

int CWitsServerDlg::Port() const {
    bool ok = false;
    // The text is trimmed, then parsed; a non-number or anything outside 0..65535 gives -1. For
    // example, " 8080 " gives 8080, "70000" gives -1 and "" gives -1. Port 0 is accepted.
    const int port = port_->text().trimmed().toInt(&ok);
    return ok && port >= 0 && port <= 65535 ? port : -1;
}

void CWitsServerDlg::OnAddRow() {
    grid_->AddRow();
}

void CWitsServerDlg::OnDeleteRow() {
    // The user is asked first; any answer but Yes leaves the grid untouched.
    if (ui_.Ask("Are you sure you want to delete the selected row?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return;
    const auto selected = grid_->selectionModel()->selectedRows();
    // With no row selected, -1 is passed on.
    grid_->DeleteRow(selected.isEmpty() ? -1 : selected.front().row());
}

void CWitsServerDlg::OnLoadMapping() {
    const QString path = chooser_(this, false, QString::fromStdString(folder_));
    std::string error;
    // An empty path means the chooser was cancelled, so nothing is loaded and no message is shown.
    if (!path.isEmpty() && !LoadWitsMappingInto(*grid_, path.toStdString(), error))
        ui_.Show(WitsLoadErrorText(path.toStdString(), error), platform::MsgIcon::Error);
}

void CWitsServerDlg::OnSaveMapping() {
    const QString path = chooser_(this, true, QString::fromStdString(folder_));
    if (path.isEmpty()) return;
    std::string error;
    if (SaveWitsMappingFrom(*grid_, path.toStdString(), error))
        ui_.Show("WITS0 mapping has been saved successfully", platform::MsgIcon::Information);
    else
        ui_.Show(WitsSaveErrorText(path.toStdString(), error), platform::MsgIcon::Error);
}

void CWitsServerDlg::OnClearMapping() {
    grid_->ClearRows();
}

void CWitsServerDlg::accept() {
    // An invalid port keeps the dialog open, so the user can correct it without losing the grid.
    if (Port() < 0) {
        ui_.Show("Please enter a network port from 0 to 65535", platform::MsgIcon::Error);
        return;
    }
    // EndEdit runs before Modified is read. modified_ keeps the result because GridModified is
    // read after the dialog has closed.
    grid_->EndEdit();
    modified_ = grid_->Modified();
    QDialog::accept();
}
