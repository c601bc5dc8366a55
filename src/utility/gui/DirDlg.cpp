/*
 * Builds the logger's file-manager window, turns each button into a FileRequest through Request,
 * and hands it to a FileManagerWorker that does the network work. The worker reports back through
 * the private IFileManagerView methods from its own thread. Each of those methods wraps its widget
 * change in OnGui, which queues it onto the dialog's thread and returns at once. The local folder,
 * FTP port, remote selection and put path are read only when a request is made, so editing them
 * between requests needs no extra bookkeeping. Closing the dialog or destroying it calls
 * worker_->Close() before anything else.
 */
#include "utility/gui/DirDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/gui/FileDialogFolders.h"
#include "platform/gui/OpenWithViewer.h"

namespace utility {

CDirDlg::CDirDlg(platform::IUiHost& ui, FileManagerEndpoint endpoint, const QString& address,
                 const QString& folder, QWidget* parent)
    : QDialog(parent), ui_(ui) {
    setWindowTitle(QStringLiteral("Stravik System Hardware"));
    auto* top = new QVBoxLayout(this);
    auto* ipRow = new QHBoxLayout;
    auto* addressLabel = new QLabel(QStringLiteral("Stravik &IP:"));
    ipRow->addWidget(addressLabel);
    address_ = new QLineEdit(address);
    addressLabel->setBuddy(address_);
    address_->setObjectName(QStringLiteral("address"));
    ipRow->addWidget(address_);
    // A newer logger's card is served over FTP; the port is stored with the logger's address.
    auto* portLabel = new QLabel(QStringLiteral("FTP Po&rt:"));
    ipRow->addWidget(portLabel);
    ftpPort_ = new QSpinBox;
    portLabel->setBuddy(ftpPort_);
    ftpPort_->setObjectName(QStringLiteral("ftpPort"));
    // Valid TCP port numbers only; QSpinBox clamps an out-of-range endpoint.ftpPort (0, for
    // instance, shows as 1).
    ftpPort_->setRange(1, 65535);
    ftpPort_->setValue(endpoint.ftpPort);
    ipRow->addWidget(ftpPort_);
    top->addLayout(ipRow);

    auto* ops = new QGroupBox(QStringLiteral("Operations"));
    auto* opsRow = new QHBoxLayout(ops);
    auto* erase = new QPushButton(QStringLiteral("&Erase SD"));
    auto* sync = new QPushButton(QStringLiteral("&Sync Time"));
    auto* find = new QPushButton(QStringLiteral("&Find"));
    wait_ = new QLabel(QStringLiteral("Please Wait..."));
    wait_->setObjectName(QStringLiteral("wait"));
    // Hidden until the worker calls SetBusy(true).
    wait_->hide();
    for (QWidget* w : {static_cast<QWidget*>(erase), static_cast<QWidget*>(sync), static_cast<QWidget*>(find),
                       static_cast<QWidget*>(wait_)})
        opsRow->addWidget(w);
    top->addWidget(ops);

    auto* local = new QGroupBox(QStringLiteral("Local Directory"));
    auto* localRow = new QHBoxLayout(local);
    folder_ = new QLineEdit(folder);
    folder_->setObjectName(QStringLiteral("folder"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."));
    localRow->addWidget(folder_);
    localRow->addWidget(browse);
    top->addWidget(local);

    auto* remote = new QGroupBox(QStringLiteral("Remote Directory"));
    auto* remoteGrid = new QVBoxLayout(remote);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("remoteList"));
    progress_ = new QProgressBar;
    progress_->hide();
    auto* getDir = new QPushButton(QStringLiteral("Get &Directory"));
    auto* getFile = new QPushButton(QStringLiteral("Get Fi&le"));
    put_ = new QPushButton(QStringLiteral("&Put File"));
    auto* remoteButtons = new QHBoxLayout;
    for (QPushButton* b : {getDir, getFile, put_}) remoteButtons->addWidget(b);
    remoteGrid->addWidget(list_);
    remoteGrid->addWidget(progress_);
    remoteGrid->addLayout(remoteButtons);
    top->addWidget(remote);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    // Enter in a field is OK: otherwise the first button of the dialog (Erase SD) would take it.
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    // Every widget SetControlsEnabled switches on and off together. A new interactive control must
    // be added here, or it stays usable while the worker disables the rest.
    controls_ = {address_, ftpPort_, erase,   sync, find, folder_, browse,
                 list_,    getDir,   getFile, put_, ok,   cancel};

    connect(erase, &QPushButton::clicked, this, &CDirDlg::OnErase);
    // Sync and Find post straight away; Erase and Put first pass through a handler that asks the
    // user or picks a file.
    connect(sync, &QPushButton::clicked, this, [this] { Request(FileOperation::SetClock); });
    connect(find, &QPushButton::clicked, this, [this] { Request(FileOperation::TestConnection); });
    connect(browse, &QPushButton::clicked, this, &CDirDlg::OnBrowse);
    connect(getDir, &QPushButton::clicked, this, [this] { Request(FileOperation::ListDirectory); });
    connect(getFile, &QPushButton::clicked, this, [this] { Request(FileOperation::GetFile); });
    connect(put_, &QPushButton::clicked, this, &CDirDlg::OnPutFile);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The base is private, so the worker can only be handed the view from inside the class. It is
    // created after every widget pointer the view methods touch has been set.
    IFileManagerView& view = *this;
    worker_ = std::make_unique<FileManagerWorker>(ui_, view, std::move(endpoint));
}

CDirDlg::~CDirDlg() {
    worker_->Close();
}

void CDirDlg::done(int result) {
    // The worker lets go of this window before it closes; a slow logger cannot hold it.
    worker_->Close();
    QDialog::done(result);
}

QString CDirDlg::Address() const {
    return address_->text();
}

int CDirDlg::FtpPort() const {
    return ftpPort_->value();
}

QString CDirDlg::LocalFolder() const {
    return folder_->text();
}

QStringList CDirDlg::RemoteLines() const {
    QStringList out;
    // Only the visible text; the sizes kept under Qt::UserRole are not part of these lines.
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
    return out;
}

bool CDirDlg::Busy() const {
    return !worker_->Idle();
}

bool CDirDlg::Request(FileOperation operation) {
    FileRequest r;
    r.operation = operation;
    r.address = address_->text().toStdString();
    r.localFolder = folder_->text().toStdString();
    // A current item that is no longer selected is not sent, so the worker sees hasSelection
    // false.
    if (QListWidgetItem* item = list_->currentItem(); item && item->isSelected()) {
        r.hasSelection = true;
        r.selection.text = item->text().toStdString();
        // Reads the size SetRemoteList stored. An item without that data gives 0.
        r.selection.size = item->data(Qt::UserRole).toLongLong();
    }
    r.putPath = putPath_.toStdString();
    // Only an erase is marked confirmed, because OnErase asks before calling here.
    r.confirmed = operation == FileOperation::EraseSd;
    r.ftpPort = ftpPort_->value();
    // Asked here: the worker never waits for the user.
    if (operation == FileOperation::GetFile) {
        // A dialog only appears when a local file of that name already exists; answering No
        // returns false and nothing is posted. When posting, overwriteConfirmed is always true for
        // GetFile.
        if (!LoggerFileManager::ExistingDownloadTarget(r).empty() &&
            ui_.Ask("A file with this name already exists. Do you want to override the file?",
                    platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                    "Get File") != platform::MsgAnswer::Yes)
            return false;
        r.overwriteConfirmed = true;
    }
    // Returns the worker's answer, false when it refuses the request.
    return worker_->Post(std::move(r));
}

void CDirDlg::OnBrowse() {
    const QString dir =
        platform::ExistingFolderIn("LoggerLocalFolder", this, QStringLiteral("Local Directory"),
                                   platform::FieldDialogStart("LoggerLocalFolder", folder_->text()));
    // An empty answer leaves the folder field unchanged.
    if (!dir.isEmpty()) folder_->setText(dir);
}

void CDirDlg::OnPutFile() {
    const QString path = platform::OpenFileIn("LoggerPutFile", this, QStringLiteral("Put File"),
                                              platform::DialogStart("LoggerPutFile", folder_->text()));
    if (path.isEmpty()) return;
    // A folder or a path that vanished is refused here. In that case putPath_ keeps its previous
    // value.
    if (!QFileInfo(path).isFile()) {
        ui_.Show("File does not exist. Please choose another file", platform::MsgIcon::Error);
        return;
    }
    // Set before Request, which copies putPath_ into the request.
    putPath_ = path;
    Request(FileOperation::PutFile);
}

void CDirDlg::OnErase() {
    if (ui_.Ask("Are you sure you want to erase SD?", platform::MsgButtons::YesNo,
                platform::MsgIcon::Question, "Confirmation") != platform::MsgAnswer::Yes)
        return;
    Request(FileOperation::EraseSd);
}

template <typename F>
void CDirDlg::OnGui(F f) {
    // The queued call returns without waiting, so the worker thread never blocks on the window.
    // Because the dialog is the context object, a call still queued when the dialog is deleted is
    // dropped.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void CDirDlg::SetBusy(bool busy) {
    OnGui([this, busy] { wait_->setVisible(busy); });
}

void CDirDlg::SetControlsEnabled(bool enabled) {
    OnGui([this, enabled] {
        for (QWidget* w : controls_) w->setEnabled(enabled);
    });
}

void CDirDlg::ShowProgress(long long range) {
    OnGui([this, range] {
        // QProgressBar works in int: a size above 2,147,483,647 is capped there, while
        // kUnknownFileSize (5,000,000) fits as it is.
        progress_->setRange(0, static_cast<int>(std::min<long long>(range, INT32_MAX)));
        progress_->setValue(0);
        progress_->show();
    });
}

void CDirDlg::SetProgress(long long position) {
    OnGui([this, position] {
        progress_->setValue(static_cast<int>(std::min<long long>(position, INT32_MAX)));
    });
}

void CDirDlg::HideProgress() {
    OnGui([this] { progress_->hide(); });
}

void CDirDlg::SetRemoteList(const std::vector<RemoteFileEntry>& entries) {
    // The lambda holds its own copy of entries, because it runs later on the window's thread. Each
    // item keeps its size under Qt::UserRole for Request to read back.
    OnGui([this, entries] {
        list_->clear();
        for (const auto& e : entries) {
            auto* item = new QListWidgetItem(QString::fromStdString(e.text), list_);
            item->setData(Qt::UserRole, static_cast<qlonglong>(e.size));
        }
    });
}

void CDirDlg::OpenFile(const std::string& path) {
    const QString p = QString::fromStdString(path);
    // The dialog may be gone when the answer comes: the program's host shows it.
    platform::IUiHost* ui = &ui_;
    // Only the path and the host pointer are captured, not this.
    OnGui([p, ui] {
        platform::OpenWithViewer(
            p, [ui](const std::string& text) { ui->Show(text, platform::MsgIcon::Warning); });
    });
}

}  // namespace utility
