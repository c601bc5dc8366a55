/*
 * Shows a dialog that fetches companies from a cloud directory on one thread and a company's boxes
 * on another. On OK it writes the chosen company, box, password and resolved host into its copy of
 * the relay settings. Results return to the GUI thread as queued calls: OnStartupDone fills and
 * picks the company, OnCompanyChosen starts a box loader, and OnBoxesDone fills the boxes unless a
 * newer loader has replaced it. StopLoaders, called by accept, reject and the destructor, marks
 * the dialog closing, cancels both clients and joins both threads.
 */
#include "network/gui/ServerOptionsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>

namespace network {

namespace {

// Shown in red; the client's own error message goes into the status tooltip.
constexpr const char* kFailed = "Could not get data from cloud.";
// Neither a directory nor a relay address is configured (primaryServer in the configuration).
constexpr const char* kNoAddress = "none configured";

}  // namespace

CServerOptionsDlg::CServerOptionsDlg(const TcpOptions& relay, CloudDirectorySettings directory,
                                     QWidget* parent)
    : QDialog(parent), settings_(relay), directory_(std::move(directory)) {
    setWindowTitle(QStringLiteral("Download From Cloud"));
    auto* form = new QFormLayout(this);
    cloudIp_ = new QLabel(QStringLiteral("Getting from cloud..."), this);
    cloudIp_->setObjectName(QStringLiteral("cloudIp"));
    form->addRow(QStringLiteral("Cloud IP:"), cloudIp_);
    companies_ = new QComboBox(this);
    companies_->setObjectName(QStringLiteral("company"));
    companies_->setMinimumWidth(240);
    form->addRow(QStringLiteral("Company:"), companies_);
    boxes_ = new QComboBox(this);
    boxes_->setObjectName(QStringLiteral("serial"));
    form->addRow(QStringLiteral("Serial # / Nickname:"), boxes_);
    password_ = new QLineEdit(QString::fromStdString(relay.password), this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password_);
    status_ = new QLabel(QStringLiteral("Fetching...."), this);
    status_->setObjectName(QStringLiteral("status"));
    status_->hide();
    form->addRow(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // These slots also fire when the lists are filled in code, which is why the fill steps block
    // the combos' signals and call the slots themselves.
    connect(companies_, &QComboBox::currentIndexChanged, this, &CServerOptionsDlg::OnCompanyChosen);
    connect(boxes_, &QComboBox::currentIndexChanged, this, &CServerOptionsDlg::OnBoxChosen);

    // Every opening looks the directory up again, with a client of its own.
    ShowStatus(QStringLiteral("Retrieving from cloud..."), false);
    startupClient_ = std::make_unique<CloudClient>(directory_);
    // Counted before the thread starts, so Loading() is already true on return; the thread
    // uncounts itself after posting.
    ++running_;
    startup_ = std::thread([this] {
        const QString host = QString::fromStdString(startupClient_->ResolveAddress());
        std::vector<CloudCompany> companies;
        const bool ok = startupClient_->GetCompanies(companies);
        // Queued: the dialog may be busy closing; it waits for this thread before it goes away,
        // and a call still queued then is dropped with the dialog.
        QMetaObject::invokeMethod(
            this, [this, host, ok, companies] { OnStartupDone(host, ok, companies); }, Qt::QueuedConnection);
        --running_;
    });
}

CServerOptionsDlg::~CServerOptionsDlg() {
    StopLoaders();
}

bool CServerOptionsDlg::Loading() const {
    return running_ > 0;
}

void CServerOptionsDlg::ShowStatus(const QString& text, bool failed) {
    status_->setText(text);
    status_->setStyleSheet(failed ? QStringLiteral("color: red;") : QString());
    status_->show();
}

void CServerOptionsDlg::OnStartupDone(const QString& host, bool ok,
                                      const std::vector<CloudCompany>& companies) {
    // A result posted before StopLoaders ran can arrive afterwards; it is ignored.
    if (closing_) return;
    resolvedHost_ = host.toStdString();
    // The address OK will use: the directory's, else the relay address stored before.
    const QString used = !host.isEmpty()           ? host
                         : !settings_.host.empty() ? QString::fromStdString(settings_.host)
                                                   : QString::fromLatin1(kNoAddress);
    cloudIp_->setText(used);
    if (!ok) {
        ShowStatus(QString::fromLatin1(kFailed), true);
        status_->setToolTip(QString::fromStdString(startupClient_->GetError().message));
        return;
    }
    // The first company whose id matches the stored one is chosen. With no match the index stays
    // -1 and no boxes load until the user picks a company.
    int chosen = -1;
    {
        const QSignalBlocker block(companies_);
        companies_->clear();
        for (const CloudCompany& c : companies) {
            if (c.id == settings_.companyId && chosen < 0) chosen = companies_->count();
            companies_->addItem(QString::fromStdString(c.name), c.id);
        }
        companies_->setCurrentIndex(chosen);
    }
    if (chosen >= 0)
        OnCompanyChosen(chosen);
    else
        status_->hide();
}

void CServerOptionsDlg::OnCompanyChosen(int index) {
    if (closing_ || index < 0) return;
    StartBoxLoader(companies_->itemData(index).toInt());
}

void CServerOptionsDlg::StartBoxLoader(int companyId) {
    ShowStatus(QStringLiteral("Retrieving list from cloud..."), false);
    {
        const QSignalBlocker block(boxes_);
        boxes_->clear();
    }
    boxList_.clear();
    // The previous choice's answer is no longer wanted: stop it rather than wait for a slow
    // directory on this thread.
    if (boxClient_) boxClient_->Cancel();
    // Cancelling before the join makes the GUI thread wait only for the cancelled call to return.
    if (boxLoader_.joinable()) boxLoader_.join();
    const int generation = ++boxGeneration_;
    boxClient_ = std::make_unique<CloudClient>(CloudDirectorySettings{
        startupClient_ ? startupClient_->DirectoryUrl() : directory_.directoryUrl, ""});
    ++running_;
    // The raw client pointer stays valid because boxClient_ is replaced only after this thread has
    // been joined.
    boxLoader_ = std::thread([this, companyId, generation, client = boxClient_.get()] {
        std::vector<CloudBox> boxes;
        const bool ok = client->GetBoxes(companyId, boxes);
        // A cancelled call posts nothing, so a stopped loader leaves the lists alone.
        if (!client->Cancelled())
            QMetaObject::invokeMethod(
                this, [this, generation, ok, boxes] { OnBoxesDone(generation, ok, boxes); },
                Qt::QueuedConnection);
        --running_;
    });
}

void CServerOptionsDlg::OnBoxesDone(int generation, bool ok, const std::vector<CloudBox>& boxes) {
    // Choosing company A and then B gives A's loader generation 1 and B's generation 2, so an
    // answer from A that was already queued is dropped here.
    if (closing_ || generation != boxGeneration_) return;
    if (!ok) {
        ShowStatus(QString::fromLatin1(kFailed), true);
        status_->setToolTip(QString::fromStdString(boxClient_->GetError().message));
        return;
    }
    boxList_ = boxes;
    // The stored box when it is listed, else the first.
    int chosen = -1;
    {
        const QSignalBlocker block(boxes_);
        boxes_->clear();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (chosen < 0 && boxes[i].serialNumber == settings_.boxName) chosen = static_cast<int>(i);
            boxes_->addItem(QString::fromStdString(CloudBoxCaption(boxes[i])));
        }
        // The stored box is matched by serial number. Otherwise the first box is taken, and an
        // empty list leaves -1.
        if (chosen < 0 && !boxes.empty()) chosen = 0;
        boxes_->setCurrentIndex(chosen);
    }
    // Called by hand because the signal was blocked while filling; with -1 it does nothing.
    OnBoxChosen(chosen);
    status_->hide();
}

void CServerOptionsDlg::OnBoxChosen(int index) {
    if (index < 0 || index >= static_cast<int>(boxList_.size())) return;
    // A sample box is open to everyone: it has no password.
    if (boxList_[static_cast<std::size_t>(index)].sample) {
        password_->clear();
        password_->setEnabled(false);
    } else {
        password_->setEnabled(true);
    }
}

void CServerOptionsDlg::StopLoaders() {
    // Set before cancelling so that results still queued are ignored. Joined threads are not
    // joinable, so a second call does nothing more.
    closing_ = true;
    if (startupClient_) startupClient_->Cancel();
    if (boxClient_) boxClient_->Cancel();
    if (startup_.joinable()) startup_.join();
    if (boxLoader_.joinable()) boxLoader_.join();
}

void CServerOptionsDlg::accept() {
    // Loaders stop first so no queued result changes the lists while they are read.
    StopLoaders();
    const int company = companies_->currentIndex();
    if (company >= 0) {
        settings_.companyId = companies_->itemData(company).toInt();
        settings_.companyName = companies_->itemText(company).toStdString();
    }
    const int box = boxes_->currentIndex();
    // An index outside the loaded list stores an empty box name, replacing the stored one. No
    // company selection keeps the stored company.
    settings_.boxName = box >= 0 && box < static_cast<int>(boxList_.size())
                            ? boxList_[static_cast<std::size_t>(box)].serialNumber
                            : std::string();
    settings_.password = password_->text().toStdString();
    // An empty resolved address keeps the stored host.
    if (!resolvedHost_.empty()) settings_.host = resolvedHost_;
    settings_.relay = true;
    QDialog::accept();
}

void CServerOptionsDlg::reject() {
    StopLoaders();
    QDialog::reject();
}

}  // namespace network
