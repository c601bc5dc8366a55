/*
 * Builds one hidden read-out per possible column, the dial with its replacement read-out, and an
 * alarm thread that holds all of these read-outs, then starts an alarm monitor whose hooks read
 * the source snapshot under sourceMutex_. ApplyHeader fills the read-outs and the dial on the GUI
 * thread and ends in LayOut; OnRecord may come from any thread and only stores values. Menu
 * commands go to the logger through context_.commands, and their answers are queued back onto the
 * GUI thread by OnGuiThread. The destructor stops the monitor before any member goes away.
 */
#include "view/gui/DigitalDisplayPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QScreen>
#include <cstdio>

#include <QPointer>

#include "view/gui/DigitalAlarmThread.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/EnterValueDlg.h"
#include "view/gui/SpeedoMeter.h"

namespace {

// Rgb is unpacked as 0xRRGGBB, so 0xFF8000 gives QColor(255, 128, 0); the top byte is ignored.
QColor ToQColor(Rgb c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// "Enter Value": the variable's name and a value the logger can hold.
std::optional<double> AskValueDialog(QWidget* parent, const std::string& name) {
    CEnterValueDlg dlg(name, parent);
    // A cancelled dialog gives nullopt, so EnterValue then posts nothing.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Value();
}

}  // namespace

CDigitalDisplayPanel::CDigitalDisplayPanel(platform::IUiHost& ui, Context context, QWidget* parent)
    : QWidget(parent), ui_(ui), context_(std::move(context)) {
    setObjectName(QStringLiteral("digitalDisplays"));
    // An askValue given in Context is kept; only a missing one falls back to the modal dialog.
    if (!context_.askValue)
        context_.askValue = [this](const std::string& name) { return AskValueDialog(this, name); };
    std::vector<CDigitalDisplay*> all;
    // Each read-out's id is kBaseId + column (column 3 gets 1035); ShowMenu gets the column back
    // by subtracting kBaseId.
    for (int c = 0; c < kMaxVariables; ++c) {
        auto* d = new CDigitalDisplay(CDigitalDisplay::kBaseId + c, this);
        d->hide();
        d->onLeftClick = [this](CDigitalDisplay& disp, QPoint at) { ShowMenu(disp, at); };
        // c is captured by value, so each read-out's right click opens the curve settings of its
        // own column.
        d->onRightClick = [this, c](CDigitalDisplay&) {
            if (context_.openCurveSettings) context_.openCurveSettings(c);
        };
        displays_[static_cast<std::size_t>(c)] = d;
        all.push_back(d);
    }
    dial_ = new CSpeedoMeter(this);
    connect(dial_, &CSpeedoMeter::curveSettingsRequested, this, [this] {
        // dialColumn_ is -1 when no column holds the dial variable, and then the request is
        // dropped.
        if (context_.openCurveSettings && dialColumn_.load() >= 0)
            context_.openCurveSettings(dialColumn_.load());
    });
    dial_->ShowDial(false);  // creates the replacement read-out, which also shows alarms
    dial_->ShowDial(true);
    // The replacement read-out joins the alarm thread's list, so it blinks in step with the grid.
    all.push_back(dial_->Replacement());
    alarmThread_ = std::make_unique<CDigitalAlarmThread>();
    alarmThread_->SetDisplays(all);
    view::CAlarmMonitor::Hooks hooks;
    hooks.beep = [] {
        // The beep is queued to the application object, so the hook may be called from any thread
        // and the beep still runs on the GUI thread.
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    };
    hooks.liveLink = [this] {
        std::lock_guard lock(sourceMutex_);
        return source_.overTcp;
    };
    hooks.report = [this](const std::vector<int>& indices) {
        SourceSnapshot s;
        {
            std::lock_guard lock(sourceMutex_);
            // The snapshot is copied under the lock and the lock is released before
            // RunAlarmReport, so RefreshSource is never blocked while a report is sent.
            s = source_;
        }
        return utility::LoggerCommands::RunAlarmReport({s.address, s.port}, 'A', indices).ok;
    };
    // The monitor keeps a reference to *alarmThread_; monitor_ is declared after alarmThread_, so
    // it is destroyed first.
    monitor_ = std::make_unique<view::CAlarmMonitor>(*alarmThread_, hooks);
    monitor_->Start();
}

CDigitalDisplayPanel::~CDigitalDisplayPanel() {
    // Stopped first, so that hooks capturing this no longer run once sourceMutex_ and source_ are
    // destroyed.
    monitor_->Stop();
}

CDigitalDisplay* CDigitalDisplayPanel::Display(int column) const {
    // A column outside 0..kMaxVariables-1, such as -1, gives nullptr, and RunCommand then does
    // nothing.
    return column >= 0 && column < kMaxVariables ? displays_[static_cast<std::size_t>(column)] : nullptr;
}

void CDigitalDisplayPanel::RefreshSource() {
    // A missing callback means no TCP link, an empty address and the default utility port; the
    // snapshot is built outside the lock and moved in under it.
    SourceSnapshot s;
    s.overTcp = context_.loggerOverTcp && context_.loggerOverTcp();
    s.address = context_.loggerAddress ? context_.loggerAddress() : std::string();
    s.port = context_.utilityPort ? context_.utilityPort() : utility::kUtilityPort;
    {
        std::lock_guard lock(sourceMutex_);
        source_ = std::move(s);
    }
    dial_->SetConnectionState(context_.connectionState ? context_.connectionState() : 0);
}

void CDigitalDisplayPanel::ShowDial(bool on) {
    dial_->ShowDial(on);
}

void CDigitalDisplayPanel::ApplyHeader(const JobHeader& header, const CurveSettingsMap& curves) {
    varCount_ = std::clamp(header.varCount, 0, kMaxVariables);
    // The last customColumnCount columns are custom: with 10 variables and 3 custom ones,
    // firstCustom is 7 and columns 7 to 9 are custom; a count above varCount_ is clamped, making
    // every column custom.
    const int firstCustom = varCount_ - std::clamp(header.customColumnCount, 0, varCount_);
    for (int c = 0; c < kMaxVariables; ++c) {
        const auto k = static_cast<std::size_t>(c);
        CDigitalDisplay* d = displays_[k];
        if (c >= varCount_) {
            // Columns past the header keep their old texts but are marked hidden, so LayOut gives
            // them no cell.
            digitalVisible_[k] = false;
            continue;
        }
        const std::string name = header.names[k].str();
        d->SetName(name);
        d->SetUnit(header.units[k].str());
        d->SetLoggerVariable(header.variableList[k]);
        d->SetCustom(c >= firstCustom);
        d->SetLarge(totalInRow_ == 2);
        const auto it = curves.find(name);
        // A series with no saved curve settings gets the defaults of CurveSettings.
        const CurveSettings cs = it != curves.end() ? it->second : CurveSettings{};
        d->SetColor(ToQColor(cs.color));
        d->SetPrecision(cs.precision);
        digitalVisible_[k] = cs.digitalVisible;
    }
    // The dial shows the header's dial variable, found by its whole name.
    const view::DialVariable dial = view::ResolveDialVariable(header);
    // Stored atomically because OnRecord reads it on the acquisition thread.
    dialColumn_ = dial.column;
    dial_->SetRange(header.dialMin, header.dialMax);
    if (dial.column >= 0) {
        const CDigitalDisplay* d = displays_[static_cast<std::size_t>(dial.column)];
        // Reads back the values set in the loop above, so it must run after that loop.
        dial_->SetDialVariable(d->Name(), d->Unit(), d->Color(), d->Precision(), d->LoggerVariable());
    } else {
        // No column matched, so the dial only names the variable, in red with precision 1.
        dial_->SetDialVariable(dial.name, "", QColor(Qt::red), 1, 0);
    }
    SetLoggerTexts(header);
    RefreshSource();
    monitor_->OnHeader(header);
    // Last, because the layout depends on the visibility flags, varCount_ and the Large flags set
    // above.
    LayOut();
}

void CDigitalDisplayPanel::SetLoggerTexts(const JobHeader& header) {
    dial_->SetLoggerTexts(header.serialNumber.str(), header.firmwareVersion.str(), header.fpgaVersion.str());
}

void CDigitalDisplayPanel::OnRecord(const Data& shown, const Data& raw) {
    // Capped by both the record's count and the number of read-outs; the dial column is checked
    // separately against shown.count.
    const int n = std::min<int>(shown.count, kMaxVariables);
    for (int c = 0; c < n; ++c)
        displays_[static_cast<std::size_t>(c)]->SetValue(shown.values[static_cast<std::size_t>(c)]);
    if (const int dc = dialColumn_.load(); dc >= 0 && dc < shown.count)
        dial_->SetValue(shown.values[static_cast<std::size_t>(dc)]);
    // The lamp advances once per record, whether or not a dial column exists.
    dial_->NextLamp();
    // The alarm check sees the raw record, not the averaged values shown.
    monitor_->OnRecord(raw);
}

void CDigitalDisplayPanel::SetAveraged(bool on) {
    for (CDigitalDisplay* d : displays_) d->SetAveraged(on);
}

void CDigitalDisplayPanel::ResetAlarms() {
    monitor_->Reset();
    alarmThread_->Clear();
    RefreshSource();
}

void CDigitalDisplayPanel::SetAlarmSettings(view::AlarmSettings settings) {
    monitor_->SetSettings(std::move(settings));
}

void CDigitalDisplayPanel::SetTotalInRow(int totalInRow) {
    totalInRow_ = view::NormalizeTotalInRow(totalInRow);
    // The column beside the chart is as wide as a row of read-outs at their design width.
    const double scale = logicalDpiX() / 96.0;
    // Design width in pixels times the DPI scale: 3 per row gives 5 + 381 + 3 = 389 px at 96 dpi
    // and 583 px at 144 dpi; 2 per row gives 262 px at 96 dpi.
    setMinimumWidth(static_cast<int>((5 + totalInRow_ * 127 + 3) * scale));
    // Set before LayOut, which reads the first read-out's Large flag to choose its fonts.
    for (CDigitalDisplay* d : displays_) d->SetLarge(totalInRow_ == 2);
    LayOut();
}

void CDigitalDisplayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CDigitalDisplayPanel::LayOut() {
    // The dial is a square at the top; the grid starts below it.
    const int side = std::max(1, std::min(width(), height() * 2 / 5));
    dial_->setGeometry((width() - side) / 2, 0, side, side);
    dialBottom_ = side;
    const CDigitalDisplay* first = displays_[0];
    view::DisplayLayoutInput in;
    in.totalInRow = totalInRow_;
    in.scale = logicalDpiY() / 96.0;
    in.dialBottom = dialBottom_;
    in.chartLeft = width();  // the panel ends where the chart begins
    in.clientBottom = height();
    // The fonts the displays paint with decide the cell height.
    QFont title(QStringLiteral("Tahoma"));
    title.setBold(true);
    // The first read-out's flag stands for the whole grid, since SetTotalInRow gives every
    // read-out the same one.
    title.setPointSize(first->Large() ? 10 : 8);
    QFont value(QStringLiteral("Arial"));
    value.setBold(true);
    value.setPointSize(first->Large() ? 26 : 14);
    in.titleHeight = QFontMetrics(title).height() + 4;
    in.valueHeight = QFontMetrics(value).height();
    in.variableCount = varCount_;
    // Only the header's columns count; their flags decide which of them get a cell.
    in.digitalVisible.assign(digitalVisible_.begin(), digitalVisible_.begin() + varCount_);
    const auto cells = view::LayOutDisplays(in);
    for (int c = 0; c < kMaxVariables; ++c) {
        CDigitalDisplay* d = displays_[static_cast<std::size_t>(c)];
        const auto& cell = c < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(c)]
                                                              : std::optional<view::Rect>();
        // A column past the returned cells, or with an empty cell, is hidden.
        if (!cell) {
            d->hide();
            continue;
        }
        d->setGeometry(cell->left, cell->top, cell->right - cell->left, cell->bottom - cell->top);
        d->show();
    }
}

void CDigitalDisplayPanel::ShowMenu(CDigitalDisplay& d, QPoint globalPos) {
    // The claim keeps a second menu from opening on the same read-out while this one, or a dialog
    // it opens, is still running in its nested event loop.
    if (!d.TryClaimMenu()) return;
    const int column = d.Id() - CDigitalDisplay::kBaseId;
    const view::DisplayMenu m =
        view::DisplayMenuFor(context_.loggerSource && context_.loggerSource(), d.AlarmState());
    QMenu menu(this);
    QAction* zero = menu.addAction(QStringLiteral("Zero Value"));
    QAction* undo = menu.addAction(QStringLiteral("Undo Change"));
    QAction* enter = menu.addAction(QStringLiteral("Enter Value"));
    QAction* ack = menu.addAction(m.unacknowledge ? QStringLiteral("Un-acknowledge Alarm")
                                                  : QStringLiteral("&Acknowledge Alarm"));
    for (QAction* a : {zero, undo, enter}) a->setEnabled(m.enabled);
    ack->setEnabled(m.acknowledgeEnabled);
    QAction* chosen = menu.exec(globalPos);
    if (chosen == zero)
        RunCommand(column, Command::Zero);
    else if (chosen == undo)
        RunCommand(column, Command::Undo);
    else if (chosen == enter)
        RunCommand(column, Command::EnterValue);
    else if (chosen == ack)
        RunCommand(column, Command::Acknowledge);
    // Released only after the chosen command returns, so the claim also covers the Enter Value
    // dialog.
    d.ReleaseMenu();
}

void CDigitalDisplayPanel::RunCommand(int column, Command command) {
    CDigitalDisplay* d = Display(column);
    if (!d) return;
    switch (command) {
        case Command::Zero:
            return Zero(*d);
        case Command::Undo:
            return Undo(*d);
        case Command::EnterValue:
            return EnterValue(*d);
        case Command::Acknowledge:
            // The flag is false only when the read-out is already in kAlarmAcknowledged.
            monitor_->Acknowledge(d->Name(), d->AlarmState() != view::kAlarmAcknowledged);
            return;
    }
}

namespace {

// Runs fn on the GUI thread when the read-out still exists (a command's answer comes from the
// logger command service's worker thread).
template <class Fn>
void OnGuiThread(CDigitalDisplay* display, Fn fn) {
    QPointer<CDigitalDisplay> d(display);
    // QPointer turns null if the read-out is destroyed before the queued call runs, and fn is then
    // skipped; queuing to the application object puts the call on the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [d, fn] {
            if (d) fn(*d);
        },
        Qt::QueuedConnection);
}

}  // namespace

void CDigitalDisplayPanel::Zero(CDigitalDisplay& d) {
    // The custom check comes before the source check, so a custom column gets its own refusal even
    // when disconnected.
    if (d.IsCustom())
        return ui_.Show(view::CustomRefusal(view::DisplayCommand::Zero), platform::MsgIcon::Error);
    if (!context_.loggerSource || !context_.loggerSource() || !context_.commands)
        return ui_.Show("Values can only be zeroed if connected to Stravik Hardware",
                        platform::MsgIcon::Error);
    // Taken before posting; each successful zero adds it to the offset, so zeroing at 5.0 and
    // later at 2.0 leaves an offset of 7.0.
    const double before = d.Value();
    context_.commands->PostZeroDisplay(
        d.LoggerVariable(), d.Name(), [display = &d, before](const utility::CommandResult& r) {
            // A failure, or any variable reported as not done, leaves the offset unchanged.
            if (!r.ok || !r.notDone.empty()) return;
            // Italic from now on: the logger shows the value less
            // what it was when zeroed.
            OnGuiThread(display, [before](CDigitalDisplay& x) { x.SetZeroOffset(x.ZeroOffset() + before); });
        });
}

void CDigitalDisplayPanel::Undo(CDigitalDisplay& d) {
    if (d.IsCustom())
        return ui_.Show(view::CustomRefusal(view::DisplayCommand::Undo), platform::MsgIcon::Error);
    if (!context_.loggerSource || !context_.loggerSource() || !context_.commands)
        return ui_.Show("Values can only be changed if connected to Stravik Hardware",
                        platform::MsgIcon::Error);
    context_.commands->PostUndoZero(
        d.LoggerVariable(), d.Name(), [display = &d](const utility::CommandResult& r) {
            // A successful undo clears the whole offset, whatever notDone holds.
            if (r.ok) OnGuiThread(display, [](CDigitalDisplay& x) { x.SetZeroOffset(0); });
        });
}

void CDigitalDisplayPanel::EnterValue(CDigitalDisplay& d) {
    if (d.IsCustom())
        return ui_.Show(view::CustomRefusal(view::DisplayCommand::EnterValue), platform::MsgIcon::Error);
    if (!context_.loggerSource || !context_.loggerSource() || !context_.commands)
        return ui_.Show("Values can only be changed if connected to Stravik Hardware",
                        platform::MsgIcon::Error);
    const std::optional<double> value = context_.askValue(d.Name());
    if (!value) return;
    // Posted without a callback, so the read-out's zero offset stays as it was.
    context_.commands->PostSetValue(d.LoggerVariable(), d.Name(), *value);
}
