/*
 * Lists comments in a two-column tree, with the local time of day and the text in handed order,
 * plus a Close button. The list subclass catches the platform copy shortcut and puts the selected
 * rows on the clipboard as lines built by SelectedText.
 */
#include "chart/gui/ViewCommentsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

QString CListCtrlClipBoard::SelectedText() const {
    QString text;
    // Rows are walked in list order rather than the order they were selected, and every line, the
    // last included, ends in CR LF.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (item->isSelected())
            text += item->text(0) + QStringLiteral(", ") + item->text(1) + QStringLiteral("\r\n");
    }
    return text;
}

void CListCtrlClipBoard::keyPressEvent(QKeyEvent* event) {
    // The event is accepted even when nothing is selected, so the shortcut does not travel
    // further.
    if (event->matches(QKeySequence::Copy)) {
        const QString text = SelectedText();
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
        event->accept();
        return;
    }
    // Every other key keeps QTreeWidget's navigation and selection behaviour.
    QTreeWidget::keyPressEvent(event);
}

CViewCommentsDlg::CViewCommentsDlg(const std::vector<DataComment>& comments, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Comments Received"));
    list_ = new CListCtrlClipBoard(this);
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("Acquisition Time"), tr("Comment")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnWidth(0, kTimeColumnWidth);
    list_->header()->setStretchLastSection(true);
    for (const DataComment& c : comments)
        new QTreeWidgetItem(list_, {TimeOfDay(c.time), QString::fromStdString(c.text)});

    auto* buttons = new QDialogButtonBox(this);
    // The only button has RejectRole, so Close and Escape both end the dialog through reject.
    buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(520, 360);
}

QString CViewCommentsDlg::TimeOfDay(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm b{};
    // The time is converted in the local time zone, so hours run from 00 to 23.
    localtime_r(&t, &b);
    return QString::asprintf("%02d:%02d:%02d", b.tm_hour, b.tm_min, b.tm_sec);
}
