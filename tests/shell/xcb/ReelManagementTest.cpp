// Reel management on the whole main window through a real X server: Tools > Fatigue Calculation
// opened from the menu bar with the mouse, a reel added in "Reel Management" by typing into its
// fields, a string loaded onto it, and the reel database read back afterwards.
//
// Each dialog runs its own modal event loop, so nothing here may wait inside a slot: a timer
// looks at what is on screen and starts one xdotool command at a time without waiting for it;
// the modal loops keep the timer turning. A step's input is a list of separate xdotool runs:
// xdotool's "type" takes every remaining argument as text, so it cannot be chained with more. A step that
// does not come within the bound ends the run: every open dialog is closed, so the test fails instead of
// hanging.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "fatigue/FatigueDB.h"
#include "fatigue/gui/AddReelDlg.h"
#include "fatigue/gui/FatigueCalcDlg.h"
#include "fatigue/gui/LoadStringDlg.h"
#include "platform/Messages.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::WaitFor;

QString Center(QWidget* w, const QRect& r) {
    const QPoint at = w->mapToGlobal(r.center());
    return QString::number(at.x()) + ' ' + QString::number(at.y());
}

// One step's input: xdotool runs, one after another.
using Input = QList<QStringList>;

// The xdotool run that clicks the middle of rect r of widget w (a missing widget gives arguments
// that xdotool refuses, so the run stops at that step).
Input ClickAt(QWidget* w, const QRect& r) {
    if (!w) return {{"no-such-widget"}};
    const QStringList xy = Center(w, r).split(' ');
    return {{"mousemove", "--sync", xy[0], xy[1], "click", "1"}};
}

Input Click(QWidget* w) {
    return ClickAt(w, w ? w->rect() : QRect());
}

Input Keys(const QStringList& keys) {
    return {QStringList{"key"} + keys};
}

// Clicks a line edit and replaces its text by typing.
Input TypeInto(QLineEdit* e, const QString& text) {
    return Click(e) + Keys({"ctrl+a", "BackSpace"}) + Input{{"type", "--delay", "20", text}};
}

template <typename T>
T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

QPushButton* ButtonNamed(QWidget* parent, const QString& text) {
    for (auto* b : parent->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// The steps of the run: each waits for its screen, then starts its input.
struct Step {
    const char* name;
    std::function<std::optional<Input>()> ready;  // the input to send once the screen is there
};

class Driver {
public:
    Driver(std::vector<Step> steps, int boundSeconds) : steps_(std::move(steps)), bound_(boundSeconds) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        start_ = std::chrono::steady_clock::now();
        timer_.start();
    }
    bool Finished() const { return next_ >= steps_.size() && pending_.isEmpty() && !Busy(); }
    const std::string& Failure() const { return failure_; }
    bool Failed() const { return !failure_.empty(); }

private:
    bool Busy() const { return xdo_ && xdo_->state() != QProcess::NotRunning; }

    void Tick() {
        if (Failed()) {
            // Unwind every modal loop: the innermost first, one a tick.
            if (QWidget* w = QApplication::activeModalWidget()) {
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->done(QDialog::Rejected);
                else
                    w->close();
            } else {
                timer_.stop();
            }
            return;
        }
        if (xdo_ && xdo_->state() == QProcess::NotRunning && xdo_->exitCode() != 0) {
            failure_ = "xdotool failed at step \"" + std::string(steps_[next_ - 1].name) + "\"";
            return;
        }
        if (Busy()) return;
        if (!pending_.isEmpty()) {
            Launch(pending_.takeFirst());
            return;
        }
        if (std::chrono::steady_clock::now() - start_ > std::chrono::seconds(bound_)) {
            failure_ = next_ < steps_.size()
                           ? "timed out waiting for \"" + std::string(steps_[next_].name) + "\""
                           : "timed out";
            return;
        }
        if (next_ >= steps_.size()) {
            timer_.stop();
            return;
        }
        std::optional<Input> input = steps_[next_].ready();
        if (!input) return;
        ++next_;
        pending_ = std::move(*input);
        if (!pending_.isEmpty()) Launch(pending_.takeFirst());
    }

    void Launch(const QStringList& args) {
        xdo_ = std::make_unique<QProcess>();
        xdo_->start(QStringLiteral("xdotool"), args);  // not waited for: the slot returns at once
    }

    std::vector<Step> steps_;
    int bound_;
    std::size_t next_ = 0;
    std::string failure_;
    QTimer timer_;
    std::unique_ptr<QProcess> xdo_;
    Input pending_;
    std::chrono::steady_clock::time_point start_;
};

struct ReelRow {
    std::string name, model;
    int width = 0, core = 0, flange = 0, weight = 0;
    long long type = 0;
    long long stringId = 0;  // the string loaded on it, 0 when none
};

// The reels as stored, read with the sqlite3 library itself.
std::vector<ReelRow> ReadReels(const std::string& path) {
    std::vector<ReelRow> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT r.reel_name, r.model, r.width_in, r.core_dia_in, r.flange_dia_in, r.empty_weight_lbs, "
        "IFNULL(r.reel_type_id, 0), IFNULL((SELECT s.string_id FROM string_reels s WHERE s.reel_id = r.id), "
        "0) "
        "FROM reels r ORDER BY r.id";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        ReelRow r;
        r.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        r.model = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        r.width = sqlite3_column_int(st, 2);
        r.core = sqlite3_column_int(st, 3);
        r.flange = sqlite3_column_int(st, 4);
        r.weight = sqlite3_column_int(st, 5);
        r.type = sqlite3_column_int64(st, 6);
        r.stringId = sqlite3_column_int64(st, 7);
        out.push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST(ReelManagementOnX11, AReelAddedAndLoadedThroughTheMenuIsInTheDatabase) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    // The sample database in the place the tools open by default.
    const std::string database = fatigue::DefaultDatabasePath(app.Core().Folders().base);
    fs::copy_file(HELMSCOPE_SAMPLE_RDB, database, fs::copy_options::overwrite_existing);
    const std::vector<ReelRow> before = ReadReels(database);
    ASSERT_EQ(before.size(), 3u);

    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QAction* tools = nullptr;
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == QStringLiteral("&Tools")) tools = a;
    ASSERT_NE(tools, nullptr);
    QAction* fatigueAction = frame->Action(cmd::kFatigueCalculation);
    ASSERT_NE(fatigueAction, nullptr);

    fatigue::CFatigueCalc* calc = nullptr;
    fatigue::CAddReelDlg* reelDlg = nullptr;
    fatigue::CFatigueLoadManagerString* loadDlg = nullptr;
    int shownReels = -1;
    auto exposed = [](QWidget* w) {
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    };
    std::vector<Step> steps = {
        {"the main window",
         [&]() -> std::optional<Input> {
             return ClickAt(frame->menuBar(), frame->menuBar()->actionGeometry(tools));
         }},
        {"the Tools menu",
         [&]() -> std::optional<Input> {
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (auto* m = qobject_cast<QMenu*>(w);
                     m && exposed(m) && m->actions().contains(fatigueAction))
                     return ClickAt(m, m->actionGeometry(fatigueAction));
             return std::nullopt;
         }},
        {"Fatigue Calculation",
         [&]() -> std::optional<Input> {
             calc = Modal<fatigue::CFatigueCalc>();
             if (!exposed(calc)) return std::nullopt;
             shownReels = calc->ReelBox()->count();
             return Click(ButtonNamed(calc, QStringLiteral("&Manage Reel...")));
         }},
        {"Reel Management",
         [&]() -> std::optional<Input> {
             reelDlg = Modal<fatigue::CAddReelDlg>();
             if (!exposed(reelDlg)) return std::nullopt;
             Input in = Click(ButtonNamed(reelDlg, QStringLiteral("New")));
             in += TypeInto(reelDlg->NameEdit(), QStringLiteral("Xcb Reel"));
             in += TypeInto(reelDlg->ModelEdit(), QStringLiteral("XR-7"));
             in += TypeInto(reelDlg->CoreEdit(), QStringLiteral("60"));
             in += TypeInto(reelDlg->FlangeEdit(), QStringLiteral("120"));
             in += TypeInto(reelDlg->WeightEdit(), QStringLiteral("8100"));
             in += TypeInto(reelDlg->WidthEdit(), QStringLiteral("54"));
             in += Click(reelDlg->TypeBox());
             return in;
         }},
        {"the reel type list",
         [&]() -> std::optional<Input> {
             if (!exposed(reelDlg->TypeBox()->view()->window())) return std::nullopt;
             return Keys({"Down", "Return"});
         }},
        {"a reel type chosen",
         [&]() -> std::optional<Input> {
             if (reelDlg->TypeBox()->view()->isVisible() || reelDlg->TypeBox()->currentIndex() <= 0)
                 return std::nullopt;
             auto* box = reelDlg->findChild<QDialogButtonBox*>();
             for (QAbstractButton* b : box->buttons())
                 if (b->text() == QStringLiteral("Save")) return Click(b);
             return Input{};
         }},
        {"Fatigue Calculation with the new reel",
         [&]() -> std::optional<Input> {
             if (Modal<fatigue::CFatigueCalc>() != calc || calc->ReelBox()->count() != shownReels + 1)
                 return std::nullopt;
             return Click(calc->ReelBox());
         }},
        {"the reel list",
         [&]() -> std::optional<Input> {
             if (!exposed(calc->ReelBox()->view()->window())) return std::nullopt;
             return Keys({"End", "Return"});
         }},
        {"the new reel chosen",
         [&]() -> std::optional<Input> {
             if (calc->ReelBox()->view()->isVisible() ||
                 calc->ReelBox()->currentText() != QStringLiteral("Xcb Reel"))
                 return std::nullopt;
             return Click(calc->LoadButton());
         }},
        {"Load String",
         [&]() -> std::optional<Input> {
             loadDlg = Modal<fatigue::CFatigueLoadManagerString>();
             if (!exposed(loadDlg)) return std::nullopt;
             auto* list = loadDlg->findChild<QListWidget*>();
             for (int i = 0; i < list->count(); ++i)
                 if (list->item(i)->text().startsWith(QStringLiteral("String 2 ")))
                     return ClickAt(list->viewport(), list->visualItemRect(list->item(i))) +
                            Click(ButtonNamed(loadDlg, QStringLiteral("Load String")));
             return Input{};
         }},
        {"the question before loading",
         [&]() -> std::optional<Input> {
             auto* box = Modal<QMessageBox>();
             if (!exposed(box) || box->text() != QStringLiteral("Are you sure you want to load this string?"))
                 return std::nullopt;
             return Click(box->button(QMessageBox::Yes));
         }},
        {"the string shown on the new reel",
         [&]() -> std::optional<Input> {
             if (Modal<fatigue::CFatigueCalc>() != calc ||
                 calc->StringNameLabel()->text() != QStringLiteral("String 2"))
                 return std::nullopt;
             auto* box = calc->findChild<QDialogButtonBox*>();
             return Click(box->button(QDialogButtonBox::Close));
         }},
        {"the main window again",
         [&]() -> std::optional<Input> {
             if (QApplication::activeModalWidget()) return std::nullopt;
             return Input{};
         }},
    };
    Driver driver(std::move(steps), 75);
    driver.Start();
    EXPECT_TRUE(WaitFor([&] { return driver.Finished() || driver.Failed(); }, 95));
    EXPECT_EQ(driver.Failure(), "");
    // Whatever happened, no dialog is left open.
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 10));

    const std::vector<ReelRow> after = ReadReels(database);
    ASSERT_EQ(after.size(), before.size() + 1);
    const ReelRow& r = after.back();
    EXPECT_EQ(r.name, "Xcb Reel");
    EXPECT_EQ(r.model, "XR-7");
    EXPECT_EQ(r.core, 60);
    EXPECT_EQ(r.flange, 120);
    EXPECT_EQ(r.weight, 8100);
    EXPECT_EQ(r.width, 54);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.stringId, 2);
    // The reels that were there are unchanged.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].stringId, before[i].stringId);
    }
    app.ExitInstance();
}
