// File > Export Graph... on the whole main window through a real X server: Ctrl+Shift+P opens the
// dialog, the file name is typed with xdotool, OK writes the replayed job's chart as a PDF with one
// page per chart span and the horizontal graph, the desktop is asked to open it and the user is told where it
// is; the status bar then opens the file or its folder with a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "reports/gui/ExportGraphDlg.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/DesktopViewer.h"
#include "support/GuiTest.h"
#include "support/RunProgram.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// Five minutes of a job, one record a second.
std::string FiveMinutes() {
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    std::string out = FormatCsvHeader(h, HelmscopeVersionText());
    for (int i = 0; i < 300; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "03/14/26,10:%02d:%02d,%d,%d\r\n", i / 60, i % 60, 1000 + 10 * i,
                      i % 7);
        out += line;
    }
    return out;
}

}  // namespace

TEST(ExportGraphOnX11, CtrlShiftPTypedNameAndOkWritesTheChartPages) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // Chart pages of two minutes.
    test_support::AppHome home(std::string(test_support::AppHome::kLoopbackLogger) +
                               "<yAxis min=\"00:00\" max=\"00:02\"/>\r\n");
    const std::string data = home.File("job.csv");
    WriteFileBytes(data, FiveMinutes());
    // The desktop's viewer, as xdg-open finds it: it notes the file it is given.
    test_support::DesktopViewer viewer(true);

    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(app.Document()->PlayBack(data));
    ASSERT_TRUE(WaitFor([&] { return app.View()->Chart()->BunchA()->Count() == 300; }, 60));
    ASSERT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }, 30));

    const std::string out = home.File("graph.pdf");
    bool typed = false;
    QString proposed;
    QStringList told;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
            told << box->text();
            box->accept();
            return;
        }
        auto* dlg = qobject_cast<reports::CExportGraphDlg*>(modal);
        if (!dlg || typed) return;
        typed = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        proposed = dlg->FileName()->text();
        Click(dlg->FileName());
        Xdo({"key", "ctrl+a"});
        Xdo({"type", "--delay", "10", QString::fromStdString(out)});
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    frame->activateWindow();
    Settle();
    Xdo({"key", "ctrl+shift+p"});
    ASSERT_TRUE(WaitFor([&] { return !told.isEmpty(); }, 120));
    watch.stop();

    EXPECT_EQ(proposed.toStdString(), home.File("Reports") + "/GraphExport.pdf");
    EXPECT_EQ(told, QStringList{QString::fromStdString("Graph has been exported to " + out)});
    EXPECT_TRUE(WaitFor([&] { return viewer.Opened() == out; }, 20)) << viewer.Opened();
    // The status bar keeps the file at hand: its folder and the file open with a click.
    CWrittenFileNotice* written = frame->WrittenFile();
    ASSERT_TRUE(WaitFor([&] { return written->isVisible(); }, 10));
    EXPECT_EQ(written->Path().toStdString(), out);
    Click(written->FolderButton());
    EXPECT_TRUE(WaitFor([&] { return viewer.Opened() == home.Home(); }, 20)) << viewer.Opened();
    Click(written->OpenButton());
    EXPECT_TRUE(WaitFor([&] { return viewer.Opened() == out; }, 20)) << viewer.Opened();
    EXPECT_EQ(RunProgram("/usr/bin/qpdf", {"--check", out}).status, 0);
    // 10:00:00 to 10:04:59 at two minutes a page, then the Advanced Graph window's horizontal
    // picture on a landscape page.
    EXPECT_NE(RunProgram("/usr/bin/pdfinfo", {out}).out.find("Pages:           4"), std::string::npos);
    const std::string last = RunProgram("/usr/bin/pdfinfo", {"-f", "4", "-l", "4", out}).out;
    EXPECT_NE(last.find("Page    4 size:  842 x 595 pts"), std::string::npos) << last;
    // The first page as poppler draws it carries the curves: strongly coloured pixels (the grid and
    // the text are grey or black).
    const ProgramResult page = RunProgram("/usr/bin/pdftoppm", {"-r", "100", "-f", "1", "-l", "1", out});
    int w = 0, h = 0, maxValue = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(page.out.c_str(), "P6 %d %d %d%n", &w, &h, &maxValue, &consumed), 3);
    int coloured = 0;
    for (std::size_t i = static_cast<std::size_t>(consumed) + 1; i + 2 < page.out.size(); i += 3) {
        const int r = static_cast<unsigned char>(page.out[i]);
        const int g = static_cast<unsigned char>(page.out[i + 1]);
        const int b = static_cast<unsigned char>(page.out[i + 2]);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 120) ++coloured;
    }
    EXPECT_GT(coloured, 200);
    app.ExitInstance();
}
