#pragma once
// Edit > View Comments Received...: the job's comments, one row each (time of day, text), in the
// order handed over. Ctrl+C copies the selected rows as "time, comment" lines.
#include <QDialog>
#include <QTreeWidget>
#include <vector>

#include "chart/DataComment.h"

// The list: full-row selection, and Ctrl+C puts the selected rows on the clipboard.
class CListCtrlClipBoard : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    // The selected rows as the clipboard gets them ("%s, %s\r\n" each, in list order).
    QString SelectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class CViewCommentsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimeColumnWidth = 100;

    explicit CViewCommentsDlg(const std::vector<DataComment>& comments, QWidget* parent = nullptr);
    CListCtrlClipBoard* List() const { return list_; }

    // "%02d:%02d:%02d", the local time of day of a comment's time.
    static QString TimeOfDay(std::int64_t time);

private:
    CListCtrlClipBoard* list_;
};
