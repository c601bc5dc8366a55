/*
 * Builds the MQTT Relay group box from a copy of MqttSettings kept in shown_, with one widget per
 * shown setting. Each widget gets an object name so it can be looked up. Settings() reads the
 * widgets back over that copy, so members without a widget keep their given values. The Browse
 * button picks the CA file with a file dialog starting at the field's current path.
 */
#include "document/gui/MqttRelayGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/FileDialogFolders.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Each item carries its QoS level as data and sits at the index equal to that level, so
// setCurrentIndex(value) selects it. A value outside 0..2 falls back to level 1. Settings() reads
// the data, not the text.
QComboBox* QosBox(int value, QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItem(QObject::tr("0 - at most once"), 0);
    box->addItem(QObject::tr("1 - at least once"), 1);
    box->addItem(QObject::tr("2 - exactly once"), 2);
    box->setCurrentIndex(value >= 0 && value <= 2 ? value : 1);
    return box;
}

}  // namespace

CMqttRelayGroup::CMqttRelayGroup(const MqttSettings& shown, QWidget* parent)
    : QGroupBox(tr("MQTT Relay"), parent), shown_(shown) {
    setObjectName(QStringLiteral("mqttRelay"));
    auto* grid = new QGridLayout(this);
    // Adds a labelled line edit spanning columns 1 and 2, with the label having the edit as its
    // buddy.
    auto field = [&](int row, const QString& label, const std::string& value, const char* name) {
        auto* edit = new QLineEdit(Q(value), this);
        edit->setObjectName(QString::fromLatin1(name));
        auto* l = new QLabel(label, this);
        l->setBuddy(edit);
        grid->addWidget(l, row, 0);
        grid->addWidget(edit, row, 1, 1, 2);
        return edit;
    };
    enabled_ = new QCheckBox(tr("Publish the job to an MQTT broker"), this);
    enabled_->setObjectName(QStringLiteral("mqttEnabled"));
    enabled_->setChecked(shown.enabled);
    grid->addWidget(enabled_, 0, 0, 1, 3);
    url_ = field(1, tr("Broker:"), shown.url, "mqttUrl");
    url_->setPlaceholderText(QStringLiteral("mqtt://HOST:1883 or mqtts://HOST:8883"));
    prefix_ = field(2, tr("Topic Prefix:"), shown.prefix, "mqttPrefix");
    clientId_ = field(3, tr("Client ID:"), shown.clientId, "mqttClientId");
    clientId_->setPlaceholderText(tr("chosen by the broker"));
    user_ = field(4, tr("User:"), shown.user, "mqttUser");
    password_ = field(5, tr("Password:"), shown.password, "mqttPassword");
    password_->setEchoMode(QLineEdit::Password);
    qosData_ = QosBox(shown.qosData, this, "mqttQosData");
    grid->addWidget(new QLabel(tr("QoS of Records:"), this), 6, 0);
    grid->addWidget(qosData_, 6, 1, 1, 2);
    qosComments_ = QosBox(shown.qosComments, this, "mqttQosComments");
    grid->addWidget(new QLabel(tr("QoS of Comments:"), this), 7, 0);
    grid->addWidget(qosComments_, 7, 1, 1, 2);
    // The CA field takes only column 1, so the Browse button fits in column 2.
    caFile_ = new QLineEdit(Q(shown.caFile), this);
    caFile_->setObjectName(QStringLiteral("mqttCaFile"));
    caFile_->setPlaceholderText(tr("the system's certificates"));
    grid->addWidget(new QLabel(tr("CA File (mqtts):"), this), 8, 0);
    grid->addWidget(caFile_, 8, 1);
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setAutoDefault(false);
    grid->addWidget(browse, 8, 2);
    // The file dialog starts at the CA field's text, and cancelling leaves the field unchanged.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = platform::OpenFileIn("MqttCaFile", this, tr("CA File"),
                                                    platform::FieldDialogStart("MqttCaFile", caFile_->text()),
                                                    tr("Certificates (*.pem *.crt);;All files (*)"));
        if (!chosen.isEmpty()) caFile_->setText(chosen);
    });
}

MqttSettings CMqttRelayGroup::Settings() const {
    MqttSettings s = shown_;
    s.enabled = enabled_->isChecked();
    // URL, prefix, client ID and CA path are trimmed. User and password are kept as typed, so
    // spaces in them are kept.
    s.url = url_->text().trimmed().toStdString();
    s.prefix = prefix_->text().trimmed().toStdString();
    s.clientId = clientId_->text().trimmed().toStdString();
    s.user = user_->text().toStdString();
    s.password = password_->text().toStdString();
    // Read from item data: the selected item's level, 0, 1 or 2.
    s.qosData = qosData_->currentData().toInt();
    s.qosComments = qosComments_->currentData().toInt();
    s.caFile = caFile_->text().trimmed().toStdString();
    return s;
}
