/*
 * Edits the address, login and CA file of a broker source, each prefilled from the given settings.
 * Settings() reads the fields back, trimming the address and CA file but passing user and password
 * as typed. accept() checks the trimmed address with network::ParseMqttSource before letting the
 * dialog close. A refused address is reported in a label inside the form rather than in a message
 * box.
 */
#include "view/gui/MqttSourceDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

CMqttSourceDlg::CMqttSourceDlg(const network::MqttViewerSettings& settings, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("MQTT Broker Source"));
    auto* form = new QFormLayout(this);
    address_ = new QLineEdit(QString::fromStdString(settings.url), this);
    address_->setMinimumWidth(320);
    address_->setPlaceholderText(QStringLiteral("mqtt://HOST:PORT/PREFIX/SERIAL"));
    form->addRow(QStringLiteral("&Address:"), address_);
    user_ = new QLineEdit(QString::fromStdString(settings.user), this);
    form->addRow(QStringLiteral("&User:"), user_);
    password_ = new QLineEdit(QString::fromStdString(settings.password), this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Pass&word:"), password_);
    caFile_ = new QLineEdit(QString::fromStdString(settings.caFile), this);
    // Shown only while the field is empty, where it says what an empty CA file stands for.
    caFile_->setPlaceholderText(QStringLiteral("the system's certificates"));
    form->addRow(QStringLiteral("CA &file (mqtts):"), caFile_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    // Kept in the form but hidden, so the layout reserves its row only once a refusal shows text.
    problem_->hide();
    form->addRow(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Reads the widgets directly, so it reflects the fields whether or not accept() has run.
network::MqttViewerSettings CMqttSourceDlg::Settings() const {
    network::MqttViewerSettings s;
    s.url = address_->text().trimmed().toStdString();
    s.user = user_->text().toStdString();
    s.password = password_->text().toStdString();
    s.caFile = caFile_->text().trimmed().toStdString();
    return s;
}

void CMqttSourceDlg::accept() {
    std::string error;
    // The same trimming as in Settings() is applied, so the address that passes here is exactly
    // the one Settings() returns.
    if (!network::ParseMqttSource(address_->text().trimmed().toStdString(), &error)) {
        // Said inside the dialog: the user corrects the field in place.
        problem_->setText(
            QStringLiteral("Please enter the address as mqtt://HOST:PORT/PREFIX/SERIAL (or mqtts://)."));
        problem_->show();
        // Focus goes back to the address edit so the user can correct it at once; the dialog stays
        // open because QDialog::accept is not reached.
        address_->setFocus();
        return;
    }
    QDialog::accept();
}
