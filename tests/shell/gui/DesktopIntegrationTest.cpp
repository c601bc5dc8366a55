// The desktop program as a desktop opens it: Help > User Guide shows the shipped guide with its
// pictures, the window carries the application icon, and a data file named on the command line (a
// file manager's double-click) is played back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "ShippedPaths.h"
#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "view/gui/TidemarkView.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::WaitFor;

// Fails if Help > User Guide is missing or disabled, and otherwise triggers it. A failed ASSERT
// only leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void TriggerUserGuide(CTidemarkApp& app) {
    QAction* action = app.Frame()->Action(cmd::kHelpUserGuide);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
}

// Every picture the guide's Markdown names, as the browser loads it (relative to the guide).
QStringList PicturesOf(const QString& markdown) {
    QStringList names;
    // Captures the target of each Markdown image: "![Main window](images/main.png)" yields
    // images/main.png. The pattern is static, so it is built once.
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(([^)]+)\))"));
    for (auto it = picture.globalMatch(markdown); it.hasNext();) names << it.next().captured(1);
    return names;
}

}  // namespace

TEST(DesktopIntegration, TheUserGuideOpensWithEveryPictureItNames) {
    App();
    test_support::AppHome home;
    // The guide the build stages, as the package installs it.
    home.roots.shippedData = kShippedStaged;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    // No guide window exists until the command is given. The command then creates one, which must
    // become visible within the wait.
    ASSERT_EQ(app.UserGuide(), nullptr);
    ASSERT_NO_FATAL_FAILURE(TriggerUserGuide(app));
    CUserGuideWindow* guide = app.UserGuide();
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(WaitFor([&] { return guide->isVisible(); }, 10));
    QTextBrowser* browser = guide->Browser();
    EXPECT_TRUE(browser->document()->toPlainText().startsWith(QStringLiteral("Helmscope User Guide")));
    EXPECT_TRUE(
        browser->document()->toPlainText().contains(QStringLiteral("Connect to a logger and record")));

    QFile source(QString::fromStdString(app.Core().Shipped().Path("USER-GUIDE.md")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The pictures are taken from the Markdown source itself, so a picture added to the guide is
    // checked with no change here. At least five are expected.
    const QStringList pictures = PicturesOf(QString::fromUtf8(source.readAll()));
    EXPECT_GE(pictures.size(), 5);
    for (const QString& name : pictures) {
        // loadResource resolves each name as the browser does, relative to the guide. Bytes that
        // do not decode into an image mean the picture is missing.
        const QVariant loaded = browser->loadResource(QTextDocument::ImageResource, QUrl(name));
        QImage image;
        image.loadFromData(loaded.toByteArray());
        EXPECT_FALSE(image.isNull()) << name.toStdString() << " is not found beside the guide";
    }

    // Asked again, the same window comes to the front.
    ASSERT_NO_FATAL_FAILURE(TriggerUserGuide(app));
    EXPECT_EQ(app.UserGuide(), guide);
    guide->close();
    // UserGuide() turning null after close is taken as the window having deleted itself.
    ASSERT_TRUE(WaitFor([&] { return app.UserGuide() == nullptr; }, 10)) << "the window deletes itself";
    app.ExitInstance();
}

TEST(DesktopIntegration, WithoutAShippedGuideTheOperatorIsToldWhere) {
    App();
    test_support::AppHome home;
    home.roots.shippedData.clear();
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    QString text;
    // Queued before the trigger, this runs inside the message box's own event loop. It polls up to
    // 20 for a visible box, keeps the box's text and closes it.
    QTimer::singleShot(0, [&] {
        WaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                        text = box->text();
                        box->close();
                        return true;
                    }
                return false;
            },
            20);
    });
    ASSERT_NO_FATAL_FAILURE(TriggerUserGuide(app));
    ASSERT_TRUE(WaitFor([&] { return !text.isEmpty(); }, 20));
    EXPECT_TRUE(text.contains(QStringLiteral("user guide is not installed"))) << text.toStdString();
    // No guide window is made when the guide is missing.
    EXPECT_EQ(app.UserGuide(), nullptr);
    app.ExitInstance();
}

TEST(DesktopIntegration, TheWindowCarriesTheApplicationIconInEverySize) {
    App();
    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    const QIcon icon = app.Frame()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // Each listed size must be among the icon's own sizes and must be drawn: for 16, the pixel at
    // (8, 8) needs an alpha above 200.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        // Drawn, not empty: the middle of the tile is opaque.
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << size;
    }
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.stravik.Helmscope"));
    app.ExitInstance();
}

TEST(DesktopIntegration, ADataFileNamedOnTheCommandLineIsPlayedBack) {
    App();
    test_support::AppHome home;
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
    // Ninety records, one second apart from 10:00:00. For i = 75 the line is
    // 03/14/26,10:01:15,1075.00,5.50, and Rate cycles from 0.50 to 6.50.
    for (int i = 0; i < 90; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "03/14/26,10:%02d:%02d,%d.00,%d.50\r\n", i / 60, i % 60, 1000 + i,
                      i % 7);
        csv += line;
    }
    const std::string data = home.File("03142026.csv");
    WriteFileBytes(data, csv);

    CTidemarkApp app(home.roots);
    // The file is passed to InitInstance as a command line would give it. Playback must put all 90
    // records on the chart and then leave the document unconnected.
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(data)}));
    Graph::CGraph* chart = app.View()->Chart();
    ASSERT_TRUE(WaitFor([&] { return chart->BunchA()->Count() == 90; }, 60))
        << "records on the chart: " << chart->BunchA()->Count();
    ASSERT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }, 30));
    // Played back, not recorded: no job file was written for it.
    EXPECT_FALSE(fs::exists(home.File("03142026.tdg")));
    app.ExitInstance();
}
