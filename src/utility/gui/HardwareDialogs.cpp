/*
 * Holds the small modal dialogs of the hardware tools and two adapters that route the hardware
 * procedures' input to them. The shutdown-pressure and weight-limit dialogs check their fields in
 * accept() and store values only when the check passes, so a caller reads Value, High or Low only
 * after Accepted. CQtHardwareInput opens those dialogs modally over its parent. CrossThreadInput
 * runs each call on the window's thread and blocks the calling thread until it returns.
 */
#include "utility/gui/HardwareDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/Numbers.h"

namespace utility {

namespace {

void AddOkCancel(QDialog* dlg, QVBoxLayout* top, const QString& okText = QStringLiteral("OK"),
                 bool cancel = true) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(okText);
    // OK is the default button, so Enter in a field accepts. The diagnostics dialog passes cancel
    // false and gets a single Close button.
    ok->setDefault(true);
    row->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    if (cancel) {
        auto* c = new QPushButton(QStringLiteral("Cancel"));
        row->addWidget(c);
        QObject::connect(c, &QPushButton::clicked, dlg, &QDialog::reject);
    }
    top->addLayout(row);
}

// A number typed with a point or the locale's decimal comma; false when it is not one.
bool ReadNumber(const QString& text, double& out) {
    std::string t = text.trimmed().toStdString();
    // A comma becomes a point, so "1,5" reads as 1.5.
    for (char& c : t)
        if (c == ',') c = '.';
    std::size_t used = 0;
    const double v = platform::LeadingDouble(t, &used);
    // Refused unless the whole trimmed text was consumed, so any text after the number, or an
    // empty field, fails.
    if (t.empty() || used != t.size()) return false;
    out = v;
    return true;
}

QString Fixed(double v) {
    return QString::asprintf("%0.2f", v);
}

}  // namespace

CShutdownPressureDlg::CShutdownPressureDlg(double value, QWidget* parent) : QDialog(parent), value_(value) {
    setWindowTitle(QStringLiteral("Helmscope"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // "%g" shows the shortest form, for example 1500 as "1500" and 0.5 as "0.5".
    edit_ = new QLineEdit(QString::asprintf("%g", value));
    form->addRow(QStringLiteral("Shutdown Pressure:"), edit_);
    top->addLayout(form);
    AddOkCancel(this, top);
}

void CShutdownPressureDlg::accept() {
    double v = 0;
    // An unreadable number or one outside 0 to kMaxShutdownPressure keeps the dialog open. value_
    // keeps the value it was given.
    if (!ReadNumber(edit_->text(), v) || v < 0 || v > kMaxShutdownPressure) {
        // The standard prompt of a number field with a range.
        QMessageBox::warning(this, QStringLiteral("Helmscope"),
                             QStringLiteral("Please enter a number between 0 and 105000."));
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    value_ = v;
    QDialog::accept();
}

CWeightLimitDlg::CWeightLimitDlg(const std::vector<std::string>& variables, int selected, double high,
                                 double low, platform::IUiHost& ui, QWidget* parent)
    : QDialog(parent), ui_(ui), highValue_(high), lowValue_(low) {
    setWindowTitle(QStringLiteral("Weight Limit"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* combo = new QComboBox;
    for (const auto& v : variables) combo->addItem(QString::fromStdString(v));
    combo->setCurrentIndex(selected);
    // Shows which variable is being edited but cannot change it; only the two limits are editable.
    combo->setEnabled(false);
    high_ = new QLineEdit(Fixed(high));
    low_ = new QLineEdit(Fixed(low));
    form->addRow(QStringLiteral("Variable:"), combo);
    form->addRow(QStringLiteral("High Limit:"), high_);
    form->addRow(QStringLiteral("Low Limit:"), low_);
    top->addLayout(form);
    AddOkCancel(this, top);
}

void CWeightLimitDlg::accept() {
    double high = 0, low = 0;
    // High is checked before low; the first field that is not a number takes the focus.
    for (auto [edit, out] : {std::pair{high_, &high}, std::pair{low_, &low}})
        if (!ReadNumber(edit->text(), *out)) {
            ui_.Show("Please enter a number.", platform::MsgIcon::Warning);
            edit->setFocus();
            return;
        }
    // CheckLimits returns "" when the pair is accepted, otherwise the text shown as an error while
    // the dialog stays open.
    const std::string refusal = CheckLimits(high, low);
    if (!refusal.empty()) {
        ui_.Show(refusal, platform::MsgIcon::Error);
        return;
    }
    highValue_ = high;
    lowValue_ = low;
    QDialog::accept();
}

CHelmscopeDiagnos::CHelmscopeDiagnos(const JobHeader& header, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Diagnostics"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Without a diagnostic block every field stays empty, rather than showing "0.00".
    const DiagInfo* d = header.diagInfo ? &*header.diagInfo : nullptr;
    const std::pair<const char*, double> values[] = {
        {"3V :", d ? d->v3 : 0},           {"5V :", d ? d->v5 : 0},         {"OverV :", d ? d->overV : 0},
        {"Accl :", d ? d->accl : 0},       {"ADSVcc :", d ? d->adsVcc : 0}, {"ADSRef :", d ? d->adsRef : 0},
        {"ADSTemp :", d ? d->adsTemp : 0},
    };
    for (const auto& [caption, v] : values) {
        auto* edit = new QLineEdit(d ? QString::asprintf("%.2f", v) : QString());
        edit->setReadOnly(true);
        form->addRow(QString::fromLatin1(caption), edit);
        // Kept so Field can find an edit by its exact caption, trailing " :" included.
        fields_.emplace_back(QString::fromLatin1(caption), edit);
    }
    auto* extra = new QLineEdit(d ? QString::fromStdString(d->text.str()) : QString());
    extra->setReadOnly(true);
    form->addRow(QStringLiteral("Extra:"), extra);
    fields_.emplace_back(QStringLiteral("Extra:"), extra);
    top->addLayout(form);
    AddOkCancel(this, top, QStringLiteral("Close"), false);
}

QString CHelmscopeDiagnos::Field(const QString& caption) const {
    for (const auto& [c, edit] : fields_)
        if (c == caption) return edit->text();
    // An unknown caption gives the same empty text as a field left blank for a missing block.
    return {};
}

bool CQtHardwareInput::EditShutdownPressure(double& value) {
    CShutdownPressureDlg dlg(value, parent_);
    // On Cancel the caller's value is left untouched.
    if (dlg.exec() != QDialog::Accepted) return false;
    value = dlg.Value();
    return true;
}

bool CQtHardwareInput::EditWeightLimits(const std::vector<std::string>& variables, int selected, double& high,
                                        double& low) {
    CWeightLimitDlg dlg(variables, selected, high, low, ui_, parent_);
    if (dlg.exec() != QDialog::Accepted) return false;
    high = dlg.High();
    low = dlg.Low();
    return true;
}

void CQtHardwareInput::SetBusy(bool busy) {
    // Qt stacks override cursors, so each SetBusy(true) needs its own SetBusy(false).
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

template <typename F>
void CrossThreadInput::OnWindow(F f) {
    // Already on the window's thread, a blocking queued call would wait on itself forever, so f
    // runs directly.
    if (QThread::currentThread() == window_->thread())
        f();
    else
        QMetaObject::invokeMethod(window_, f, Qt::BlockingQueuedConnection);
}

bool CrossThreadInput::EditShutdownPressure(double& value) {
    bool ok = false;
    OnWindow([&] { ok = input_.EditShutdownPressure(value); });
    return ok;
}

bool CrossThreadInput::EditWeightLimits(const std::vector<std::string>& variables, int selected, double& high,
                                        double& low) {
    bool ok = false;
    OnWindow([&] { ok = input_.EditWeightLimits(variables, selected, high, low); });
    return ok;
}

void CrossThreadInput::AddJobComment(const std::string& text) {
    OnWindow([&] { input_.AddJobComment(text); });
}

void CrossThreadInput::SetBusy(bool busy) {
    OnWindow([&] { input_.SetBusy(busy); });
}

}  // namespace utility
