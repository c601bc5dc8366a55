/*
 * Reads one number for a read-out's variable and hands it back through Value() only after OK
 * succeeds. ReadTyped turns the text into a double, trying the user's locale first and then the C
 * locale. TryValue then keeps it only within view::kEnterValueMin..kEnterValueMax. accept() stores
 * the value, or warns and leaves the dialog open.
 */
#include "view/gui/EnterValueDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <cmath>

#include "view/DigitalDisplays.h"

namespace {

// The user's locale without group separators: under a German locale "2.5" is then read as the
// point form, not refused or taken for 25.
std::optional<double> ReadTyped(const QString& typed) {
    const QString text = typed.trimmed();
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(text, &ok);
    if (!ok) v = QLocale::c().toDouble(text, &ok);
    // A non-finite result is refused here because NaN would fail both range comparisons in
    // TryValue and so slip through as valid.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

CEnterValueDlg::CEnterValueDlg(const std::string& name, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Enter Value"));
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QString::fromStdString(name), this));
    edit_ = new QLineEdit(this);
    form->addRow(QStringLiteral("&Value:"), edit_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &CEnterValueDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(box);
}

std::optional<double> CEnterValueDlg::TryValue() {
    const std::optional<double> v = ReadTyped(edit_->text());
    // Both bounds are inclusive: a value equal to kEnterValueMin or kEnterValueMax is taken.
    if (!v || *v < view::kEnterValueMin || *v > view::kEnterValueMax) return std::nullopt;
    return v;
}

void CEnterValueDlg::accept() {
    const std::optional<double> v = TryValue();
    if (!v) {
        QMessageBox::warning(this, QStringLiteral("Helmscope"), QString::fromLatin1(kRangeMessage));
        // The text is selected so the next keystroke replaces the refused entry instead of adding
        // to it.
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    // value_ changes only on success, so Value() after a cancel still returns 0.
    value_ = *v;
    QDialog::accept();
}
