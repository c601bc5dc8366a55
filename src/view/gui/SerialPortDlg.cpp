/*
 * Offers the available serial ports and the baud rates of view::kSerialBaudRates, preselected by
 * view::PreselectSerial from the profile's stored port and baud. Ports are shown by label when one
 * is given, but Port() maps the selected row back to paths_, so only paths are stored. accept()
 * writes the chosen port and baud to the profile before closing, so a cancel leaves the profile
 * untouched.
 */
#include "view/gui/SerialPortDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

#include "view/ViewRules.h"

CSerialPortDlg::CSerialPortDlg(platform::ProfileStore& profile, std::vector<std::string> ports,
                               std::vector<std::string> labels, QWidget* parent)
    : QDialog(parent), profile_(profile), paths_(std::move(ports)) {
    setWindowTitle(QStringLiteral("Serial Port Options"));
    auto* form = new QFormLayout(this);
    ports_ = new QComboBox(this);
    ports_->setObjectName(QStringLiteral("comPort"));
    for (std::size_t i = 0; i < paths_.size(); ++i)
        ports_->addItem(
            QString::fromStdString(i < labels.size() && !labels[i].empty() ? labels[i] : paths_[i]));
    bauds_ = new QComboBox(this);
    bauds_->setObjectName(QStringLiteral("baudRate"));
    // The rate itself is kept as item data, which BaudRate() reads back.
    for (int b : view::kSerialBaudRates) bauds_->addItem(QString::number(b), b);
    form->addRow(QStringLiteral("Com &Port"), ports_);
    form->addRow(QStringLiteral("&Baud Rate"), bauds_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const view::SerialChoice c =
        view::PreselectSerial(paths_, profile_.GetString(kSection, kPortEntry, ""),
                              profile_.GetInt(kSection, kBaudEntry, view::kDefaultSerialBaud));
    // With no ports the combo is left without a selection rather than pointing at a row that does
    // not exist.
    ports_->setCurrentIndex(paths_.empty() ? -1 : c.portIndex);
    // findData gives -1 when the chosen rate is not in the list, leaving no rate selected.
    bauds_->setCurrentIndex(bauds_->findData(c.baudRate));
}

std::string CSerialPortDlg::Port() const {
    const int i = ports_->currentIndex();
    // Returns an empty string when nothing is selected or the index falls outside the path list.
    return i >= 0 && static_cast<std::size_t>(i) < paths_.size() ? paths_[static_cast<std::size_t>(i)]
                                                                 : std::string();
}

int CSerialPortDlg::BaudRate() const {
    return bauds_->currentData().toInt();
}

void CSerialPortDlg::accept() {
    // Written unconditionally, so an empty port selection is stored as an empty string.
    profile_.WriteString(kSection, kPortEntry, Port());
    profile_.WriteInt(kSection, kBaudEntry, BaudRate());
    QDialog::accept();
}
