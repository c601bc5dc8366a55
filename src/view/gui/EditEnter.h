#pragma once
// CEditEnter: a line edit whose text is committed through a callback when Enter is pressed or the
// focus leaves it. Only a changed text is committed; an empty one becomes "0". A refused text
// keeps the focus in the edit (the callback puts the previous value back).
#include <QLineEdit>
#include <functional>

class CEditEnter : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditEnter(const QString& text = {}, QWidget* parent = nullptr);
    // Returns false to refuse the text.
    std::function<bool(const QString&)> onCommit;
    // Commits a pending change now; true when there was none or it was taken.
    bool Commit();
    bool Changed() const { return changed_; }
    // Shows a value without marking a change.
    void Show(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool changed_ = false;
    bool committing_ = false;
};
