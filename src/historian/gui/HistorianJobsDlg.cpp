/*
 * Lets the user type a connection string, lists the historian's jobs in a six-column table and
 * returns the chosen job's id. Refresh checks the string, clears the table and starts the loader
 * under a new generation number. The loader's callback queues the result to the application
 * object, and OnLoaded fills the table only if that generation is still current, so a late answer
 * from an earlier Refresh is dropped. accept takes the selected row's id from jobs_, which holds
 * the jobs in table order.
 */
#include "historian/gui/HistorianJobsDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "historian/PgConnection.h"
#include "jobdata/JobHeader.h"

CHistorianJobsDlg::CHistorianJobsDlg(const std::string& conninfo, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Open From Historian"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Database:"), this));
    db_ = new QLineEdit(QString::fromStdString(conninfo), this);
    db_->setPlaceholderText(tr("host=... dbname=... user=... (the password goes in the password file)"));
    db_->setObjectName(QStringLiteral("database"));
    row->addWidget(db_, 1);
    list_ = new QPushButton(tr("&List Jobs"), this);
    row->addWidget(list_);
    layout->addLayout(row);

    // The six columns must match the six cells OnLoaded builds per row and its loop bound of 6.
    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels(
        {tr("Site"), tr("Start"), tr("End"), tr("Job Type"), tr("Records"), tr("Missing")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumSize(640, 240);
    layout->addWidget(table_, 1);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    open_ = buttons->button(QDialogButtonBox::Open);
    // Open stays disabled until the selection handler below sees a selected row.
    open_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QPushButton::clicked, this, &CHistorianJobsDlg::Refresh);
    connect(db_, &QLineEdit::returnPressed, this, &CHistorianJobsDlg::Refresh);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { open_->setEnabled(!table_->selectedItems().isEmpty()); });
    // A double-click goes through accept, which reads the current selection rather than the
    // clicked cell.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    // Lists at once with the string the dialog was given; an invalid one only shows its reason in
    // red.
    Refresh();
}

CHistorianJobsDlg::~CHistorianJobsDlg() {
    // Cancels the loader before the dialog goes away.
    loader_.Cancel();
}

std::string CHistorianJobsDlg::ConnInfo() const {
    return db_->text().trimmed().toStdString();
}

void CHistorianJobsDlg::ShowStatus(const QString& text, bool failed) {
    status_->setText(text);
    status_->setStyleSheet(failed ? QStringLiteral("color: red;") : QString());
}

void CHistorianJobsDlg::Refresh() {
    const std::string conninfo = ConnInfo();
    // The table, jobs_ and Open are cleared first, so a refused string leaves an empty list that
    // cannot be opened.
    table_->setRowCount(0);
    jobs_.clear();
    open_->setEnabled(false);
    if (const std::string why = historian::CheckConnInfo(conninfo); !why.empty()) {
        // Stops any read in progress and clears waiting_, so Loading() reports false.
        loader_.Cancel();
        waiting_ = false;
        ShowStatus(QString::fromStdString(why), true);
        return;
    }
    ShowStatus(tr("Reading the jobs..."), false);
    // Two quick refreshes take generations 1 and 2; if the answer for 1 arrives afterwards,
    // OnLoaded discards it.
    const int generation = ++generation_;
    waiting_ = true;
    // The answer reaches this thread through the application object, and only while the dialog
    // still exists: the loader's thread may outlive it.
    loader_.Start(conninfo,
                  [self = QPointer<CHistorianJobsDlg>(this), generation](
                      bool ok, const std::vector<historian::JobSummary>& jobs, const std::string& error) {
                      QMetaObject::invokeMethod(
                          qApp,
                          [self, generation, ok, jobs, text = QString::fromStdString(error)] {
                              // The jobs were copied into this lambda, so the loader's vector need
                              // not outlive the call.
                              if (self) self->OnLoaded(generation, ok, jobs, text);
                          },
                          Qt::QueuedConnection);
                  });
}

void CHistorianJobsDlg::OnLoaded(int generation, bool ok, const std::vector<historian::JobSummary>& jobs,
                                 const QString& error) {
    // A stale answer leaves waiting_ true, since the newer read's result is still on its way.
    if (generation != generation_) return;
    waiting_ = false;
    if (!ok) {
        ShowStatus(error, true);
        return;
    }
    // Row i of the table is jobs_[i], which accept relies on to find the chosen id.
    jobs_ = jobs;
    table_->setRowCount(static_cast<int>(jobs.size()));
    for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
        const historian::JobSummary& s = jobs[static_cast<std::size_t>(i)];
        const QString cells[] = {
            QString::fromStdString(s.serial),
            QString::fromStdString(s.start),
            QString::fromStdString(s.end),
            s.jobType < 0 ? QString() : QString::fromStdString(JobTypeFileWord(s.jobType)),
            QString::number(s.records),
            QString::number(s.missing)};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Columns 4 and 5, the record and missing counts, are right-aligned.
            if (c >= 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(i, c, item);
        }
    }
    table_->resizeColumnsToContents();
    ShowStatus(jobs.empty() ? tr("The historian holds no jobs yet.")
                            : tr("%n job(s).", nullptr, static_cast<int>(jobs.size())),
               false);
}

void CHistorianJobsDlg::accept() {
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) return;
    // Selection is single and by rows, so every selected item shares one row.
    const int row = selected.front()->row();
    // Guards against a row without a matching entry in jobs_.
    if (row < 0 || row >= static_cast<int>(jobs_.size())) return;
    chosen_ = jobs_[static_cast<std::size_t>(row)].id;
    loader_.Cancel();
    QDialog::accept();
}

void CHistorianJobsDlg::reject() {
    loader_.Cancel();
    QDialog::reject();
}
