// File > Job Information... on the whole main window through a real X server: Ctrl+J opens the
// sheet, the client and the logo are typed with xdotool, and OK keeps the record in the document
// and the company part in the configuration.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "document/TidemarkDoc.h"
#include "reports/gui/InformationSheet.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(JobInformationOnX11, CtrlJTypedFieldsAndOk) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // A logo already in the report folder is taken as it is, without a question.
    std::filesystem::create_directories(home.File("Reports"));
    const std::string logo = home.File("Reports/logo.png");
    WriteFileBytes(logo, "\x89PNG\r\n\x1a\n");

    bool filled = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<reports::CInformationSheet*>(QApplication::activeModalWidget());
        if (!sheet || filled) return;
        filled = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        Settle();
        Click(sheet->LocationPage()->Edit("client"));
        Xdo({"type", "--delay", "30", "A&B <Ltd>"});
        Click(sheet->LocationPage()->Edit("serviceCompany"));
        Xdo({"type", "--delay", "30", "Stravik Services"});
        Click(sheet->LocationPage()->Edit("logoFile"));
        Xdo({"type", "--delay", "10", QString::fromStdString(logo)});
        Click(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    frame->activateWindow();
    Settle();
    Xdo({"key", "ctrl+j"});
    ASSERT_TRUE(WaitFor([&] { return filled && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();

    const JobInformation& info = app.Document()->JobInfo();
    EXPECT_EQ(info.client, "A&B <Ltd>");
    EXPECT_EQ(info.serviceCompany, "Stravik Services");
    EXPECT_EQ(info.logoFile, logo);
    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("<serviceCompany>Stravik Services</serviceCompany>"), std::string::npos);
    EXPECT_NE(config.find("<logoFile>" + logo + "</logoFile>"), std::string::npos);
    app.ExitInstance();
}
