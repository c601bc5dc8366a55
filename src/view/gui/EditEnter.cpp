#include "view/gui/EditEnter.h"

#include <QKeyEvent>
#include <QTimer>

CEditEnter::CEditEnter(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    // Pasting and the edit's own menu change the text as typing does.
    connect(this, &QLineEdit::textEdited, this, [this] { changed_ = true; });
}

void CEditEnter::Show(const QString& text) {
    setText(text);
    changed_ = false;
}

bool CEditEnter::Commit() {
    if (!changed_ || committing_) return true;
    committing_ = true;
    changed_ = false;
    if (text().isEmpty()) setText(QStringLiteral("0"));
    const bool taken = !onCommit || onCommit(text());
    committing_ = false;
    return taken;
}

void CEditEnter::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter belongs to the edit: it commits and does not close the dialog.
            Commit();
            event->accept();
            return;
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            break;
        default:
            changed_ = true;
            break;
    }
    QLineEdit::keyPressEvent(event);
}

void CEditEnter::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A message box of the callback takes the focus too: that is no new commit.
    if (committing_ || event->reason() == Qt::PopupFocusReason) return;
    if (!Commit()) QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}
