/*
 * Edits the host, port and password of a TCP source, starting from a copy of the given TcpOptions.
 * Options() returns that copy with the edited fields laid over it. It always clears relay.
 * accept() refuses a blank host with a warning and keeps the dialog open.
 */
#include "view/gui/NetworkDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

CNetworkDlg::CNetworkDlg(const TcpOptions& options, bool showPassword, QWidget* parent)
    : QDialog(parent), options_(options) {
    setWindowTitle(QStringLiteral("Network Download Options"));
    auto* form = new QFormLayout(this);
    host_ = new QLineEdit(QString::fromStdString(options.host), this);
    host_->setMinimumWidth(220);
    form->addRow(QStringLiteral("&Host:"), host_);
    port_ = new QSpinBox(this);
    port_->setRange(1, 65535);
    port_->setGroupSeparatorShown(false);
    // A stored port outside 1..65535 would be clamped by the spin box, for example 0 would become
    // 1, so it is replaced by 9900 instead.
    port_->setValue(options.port >= 1 && options.port <= 65535 ? options.port : 9900);
    form->addRow(QStringLiteral("&Port:"), port_);
    password_ = new QLineEdit(QString::fromStdString(options.password), this);
    password_->setEchoMode(QLineEdit::Password);
    if (showPassword) {
        form->addRow(QStringLiteral("Pass&word:"), password_);
    } else {
        // The hidden edit still holds the stored password, so Options() returns it unchanged when
        // the row is not offered.
        password_->hide();
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

TcpOptions CNetworkDlg::Options() const {
    // Fields the dialog does not show pass through from the options it was opened with.
    TcpOptions o = options_;
    o.host = host_->text().trimmed().toStdString();
    o.port = port_->value();
    o.password = password_->text().toStdString();
    o.relay = false;
    return o;
}

void CNetworkDlg::accept() {
    // Only whitespace counts as blank, matching the trimmed host that Options() returns.
    if (host_->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Please enter the host to connect to."));
        host_->setFocus();
        return;
    }
    QDialog::accept();
}
