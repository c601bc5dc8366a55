/*
 * Builds the Data Options dialog from the values LoadDataOptions returns for the app and document,
 * which are kept in shown_. It has one widget per editable setting, plus the MQTT relay group.
 * Values() reads the widgets back over a copy of shown_. accept() validates that copy, passes both
 * shown_ and the copy to StoreDataOptions, and only then closes. The Browse buttons fill a field
 * from a file dialog. The Open buttons pass the field's text to the system viewer and report any
 * error through the UI host.
 */
#include "document/gui/DefOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "document/gui/MqttRelayGroup.h"
#include "platform/gui/FileDialogFolders.h"
#include "platform/gui/OpenWithViewer.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int kPathFieldChars = 48;

}  // namespace

CDefOptions::CDefOptions(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), app_(app), doc_(doc), ui_(ui), shown_(LoadDataOptions(app, doc)) {
    setWindowTitle(tr("Data Options"));
    auto* layout = new QVBoxLayout(this);
    auto* paths = new QGridLayout;
    layout->addLayout(paths);

    // Adds a labelled line edit in the given grid row. The buddy link lets the label's & key move
    // focus to the field. The object name lets the field be found by name with findChild.
    auto addPath = [&](int row, const QString& label, const std::string& value, const char* name) {
        auto* field = new QLineEdit(Q(value), this);
        field->setObjectName(QString::fromLatin1(name));
        // Room for a typical folder path; the grid gives the field the dialog's spare width.
        field->setMinimumWidth(field->fontMetrics().averageCharWidth() * kPathFieldChars);
        auto* l = new QLabel(label, this);
        l->setBuddy(field);
        paths->addWidget(l, row, 0);
        paths->addWidget(field, row, 1);
        return field;
    };
    // Buttons are not auto-default, so Enter in a path field reaches the dialog's OK button
    // instead of whichever Browse or Open button last had focus.
    auto addButton = [&](int row, int column, const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        paths->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, slot);
    };

    downloadDir_ = addPath(0, tr("Do&wnload Directory:"), shown_.downloadDir, "downloadDir");
    addButton(0, 2, tr("Browse..."), [this] { BrowseFolder(downloadDir_, tr("Choose Download Directory")); });
    addButton(0, 3, tr("Open Folder..."), [this] { OpenInShell(downloadDir_->text()); });
    useLoggerTime_ = new QCheckBox(tr("Use Stravik's date/time for file name generation"), this);
    useLoggerTime_->setChecked(shown_.useLoggerTimeForFileNames);
    // The check box spans columns 1 to 3 of row 1, under the download path and its buttons, and
    // has no label in column 0.
    paths->addWidget(useLoggerTime_, 1, 1, 1, 3);
    reportDir_ = addPath(2, tr("Generate &Reports in Directory:"), shown_.reportDir, "reportDir");
    addButton(2, 2, tr("Browse..."), [this] { BrowseFolder(reportDir_, tr("Choose Report Directory")); });
    addButton(2, 3, tr("Open Folder..."), [this] { OpenInShell(reportDir_->text()); });
    wellbore_ = addPath(3, tr("Wellbore F&ile:"), shown_.wellboreFile, "wellboreFile");
    addButton(3, 2, tr("Browse..."), [this] { BrowseWellbore(); });
    addButton(3, 3, tr("Open File..."), [this] { OpenInShell(wellbore_->text()); });

    auto* server = new QGroupBox(tr("Server Configuration"), this);
    auto* sl = new QGridLayout(server);
    address_ = new QComboBox(server);
    address_->setObjectName(QStringLiteral("address"));
    // A stored address that is not among the local choices is not kept. findText gives -1, so the
    // first choice is selected, and OK would store that choice instead.
    for (const std::string& a : LocalAddressChoices()) address_->addItem(Q(a));
    const int at = address_->findText(Q(shown_.server.ip));
    address_->setCurrentIndex(at >= 0 ? at : 0);
    port_ = new QSpinBox(server);
    port_->setObjectName(QStringLiteral("port"));
    // The spin box clamps its value to this range, so a stored port outside 0..65535 is shown, and
    // then saved, as the nearest bound.
    port_->setRange(0, 65535);
    port_->setValue(shown_.server.port);
    password_ = new QLineEdit(Q(shown_.server.password), server);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    // Label and field pairs for the three server rows. Each label gets its field as buddy, so its
    // & key focuses that field.
    const std::pair<QString, QWidget*> serverRows[] = {
        {tr("Local Machine I&P:"), address_}, {tr("P&ort:"), port_}, {tr("Pass&word:"), password_}};
    for (int row = 0; row < 3; ++row) {
        auto* l = new QLabel(serverRows[row].first, server);
        l->setBuddy(serverRows[row].second);
        sl->addWidget(l, row, 0);
        sl->addWidget(serverRows[row].second, row, 1);
    }
    layout->addWidget(server);
    // The MQTT group builds its widgets from shown_.mqtt and returns its own settings. Values()
    // takes them through Settings().
    mqtt_ = new CMqttRelayGroup(shown_.mqtt, this);
    layout->addWidget(mqtt_);

    auto* startup = new QGroupBox(tr("Startup Options"), this);
    auto* st = new QVBoxLayout(startup);
    autoConnect_ = new QCheckBox(tr("&Automatically acquire data on startup"), startup);
    autoConnect_->setChecked(shown_.autoConnect);
    fullScreen_ = new QCheckBox(tr("Start in &Full Screen mode"), startup);
    fullScreen_->setChecked(shown_.autoFullScreen);
    st->addWidget(autoConnect_);
    st->addWidget(fullScreen_);
    layout->addWidget(startup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDefOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

DataOptionsValues CDefOptions::Values() const {
    // Starting from shown_ keeps any loaded value that this dialog has no field for.
    DataOptionsValues v = shown_;
    v.downloadDir = downloadDir_->text().toStdString();
    v.reportDir = reportDir_->text().toStdString();
    v.wellboreFile = wellbore_->text().toStdString();
    v.useLoggerTimeForFileNames = useLoggerTime_->isChecked();
    v.autoConnect = autoConnect_->isChecked();
    v.autoFullScreen = fullScreen_->isChecked();
    v.server.ip = address_->currentText().toStdString();
    v.server.port = port_->value();
    v.server.password = password_->text().toStdString();
    v.mqtt = mqtt_->Settings();
    return v;
}

void CDefOptions::accept() {
    const DataOptionsValues v = Values();
    if (!ValidateDataOptions(v, ui_)) return;  // the message was shown; the dialog stays open
    // StoreDataOptions receives the values as loaded as well as the edited ones. The dialog closes
    // only after it returns.
    StoreDataOptions(app_, doc_, shown_, v);
    QDialog::accept();
}

// Both folder fields share the DataOptionsFolder key for the dialog's start folder, and the dialog
// opens at the field's current text. Cancelling gives an empty result and leaves the field as it
// was.
void CDefOptions::BrowseFolder(QLineEdit* field, const QString& title) {
    const QString chosen = platform::ExistingFolderIn(
        "DataOptionsFolder", this, title, platform::FieldDialogStart("DataOptionsFolder", field->text()));
    if (!chosen.isEmpty()) field->setText(chosen);
}

// Works like BrowseFolder but for a single file: .txt is offered first and any file is allowed. A
// cancelled dialog keeps the field.
void CDefOptions::BrowseWellbore() {
    const QString chosen = platform::OpenFileIn("Wellbore", this, tr("Open"),
                                                platform::FieldDialogStart("Wellbore", wellbore_->text()),
                                                tr("Wellbore file (*.txt);;All files (*.*)"));
    if (!chosen.isEmpty()) wellbore_->setText(chosen);
}

void CDefOptions::OpenInShell(const QString& path) {
    // An empty field opens nothing and shows no message.
    if (path.isEmpty()) return;
    // The dialog may be closed when the answer comes: the program's host shows it.
    platform::IUiHost* ui = &ui_;
    platform::OpenWithViewer(path,
                             [ui](const std::string& text) { ui->Show(text, platform::MsgIcon::Warning); });
}
