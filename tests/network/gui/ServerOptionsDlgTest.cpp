// "Download From Cloud" offscreen against the simulated cloud directory on 127.0.0.1: what its
// loaders fill in, the sample box's password, OK's settings, and closing while a slow directory
// is still being asked.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "network/gui/ServerOptionsDlg.h"
#include "support/CloudPeers.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"

using network::CServerOptionsDlg;

namespace {

TcpOptions Stored(int companyId, const std::string& serial) {
    TcpOptions o("::1", 5002);  // a stored host the dialog replaces with the directory's
    o.relay = true;
    o.companyId = companyId;
    o.boxName = serial;
    o.password = "stored";
    return o;
}

QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

bool Settled(const CServerOptionsDlg& dlg) {
    return !dlg.Loading() &&
           (dlg.StatusLabel()->isHidden() || dlg.StatusLabel()->styleSheet().contains("red"));
}

}  // namespace

TEST(CServerOptionsDlg, ListsTheStoredCompanysBoxesAndOkStoresTheChoice) {
    gui_test::App();
    CloudSimProcess sim({});
    ASSERT_TRUE(sim.Started());
    CServerOptionsDlg dlg(Stored(7, "TS1002"), {sim.DirectoryUrl(), ""});
    EXPECT_EQ(dlg.windowTitle(), "Download From Cloud");
    ASSERT_TRUE(gui_test::WaitFor([&] { return Settled(dlg) && dlg.SerialBox()->count() > 0; }));
    EXPECT_EQ(dlg.CloudIpLabel()->text(), "127.0.0.1");
    EXPECT_EQ(Items(dlg.CompanyBox()), (QStringList{"Northgate Well Services", "Basin Pumping"}));
    EXPECT_EQ(dlg.CompanyBox()->currentText(), "Northgate Well Services");
    EXPECT_EQ(Items(dlg.SerialBox()), (QStringList{"TS1001 (Unit 12)", "TS1002", "SAMPLE1 (Demo job)"}));
    EXPECT_EQ(dlg.SerialBox()->currentText(), "TS1002");
    EXPECT_TRUE(dlg.PasswordEdit()->isEnabled());
    EXPECT_EQ(dlg.PasswordEdit()->text(), "stored");

    // A sample box has no password.
    dlg.SerialBox()->setCurrentIndex(2);
    EXPECT_FALSE(dlg.PasswordEdit()->isEnabled());
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());
    dlg.SerialBox()->setCurrentIndex(0);
    EXPECT_TRUE(dlg.PasswordEdit()->isEnabled());
    dlg.PasswordEdit()->setText("p4ss");

    // Another company: its boxes replace the list, the first chosen.
    dlg.CompanyBox()->setCurrentIndex(1);
    ASSERT_TRUE(gui_test::WaitFor([&] { return Settled(dlg) && dlg.SerialBox()->count() > 0; }));
    EXPECT_EQ(Items(dlg.SerialBox()), QStringList{"TS3003 (Frac 3)"});

    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const TcpOptions& s = dlg.Settings();
    EXPECT_EQ(s.companyId, 12);
    EXPECT_EQ(s.companyName, "Basin Pumping");
    EXPECT_EQ(s.boxName, "TS3003");
    EXPECT_EQ(s.password, "p4ss");
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 5002);
}

TEST(CServerOptionsDlg, AFailingDirectoryShowsTheFailureInRed) {
    gui_test::App();
    struct Case {
        std::vector<std::string> args;
        int companyId;
        bool companiesListed;
    };
    // Companies not JSON; a directory failing with 500; then one that cannot be reached.
    for (const Case& c :
         std::vector<Case>{{{"--content-type", "text/html"}, 7, false}, {{"--status", "500"}, 7, false}}) {
        SCOPED_TRACE(c.args[0]);
        CloudSimProcess sim(c.args);
        ASSERT_TRUE(sim.Started());
        CServerOptionsDlg dlg(Stored(c.companyId, ""), {sim.DirectoryUrl(), ""});
        ASSERT_TRUE(gui_test::WaitFor([&] { return Settled(dlg) && !dlg.StatusLabel()->isHidden(); }));
        EXPECT_EQ(dlg.StatusLabel()->text(), "Could not get data from cloud.");
        EXPECT_TRUE(dlg.StatusLabel()->styleSheet().contains("red"));
        EXPECT_EQ(dlg.CompanyBox()->count() > 0, c.companiesListed);
    }
    RefusingPort refusing;
    CServerOptionsDlg dlg(Stored(7, ""), {"http://127.0.0.1:" + std::to_string(refusing.Port()), ""});
    ASSERT_TRUE(gui_test::WaitFor([&] { return Settled(dlg) && !dlg.StatusLabel()->isHidden(); }));
    EXPECT_EQ(dlg.StatusLabel()->text(), "Could not get data from cloud.");
}

TEST(CServerOptionsDlg, ASlowDirectoryDoesNotHoldTheWindowAndOkWaitsForTheLoader) {
    gui_test::App();
    CloudSimProcess sim({"--delay-ms", "30000"});
    ASSERT_TRUE(sim.Started());
    CServerOptionsDlg dlg(Stored(7, "TS1001"), {sim.DirectoryUrl(), ""});
    dlg.show();
    EXPECT_EQ(dlg.StatusLabel()->text(), "Retrieving from cloud...");
    // The event loop turns while the directory keeps the loader waiting.
    bool ticked = false;
    QTimer::singleShot(50, &dlg, [&] { ticked = true; });
    ASSERT_TRUE(gui_test::WaitFor([&] { return ticked; }));
    EXPECT_TRUE(dlg.Loading());
    dlg.accept();
    EXPECT_FALSE(dlg.Loading());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Nothing was listed: the stored company stays, no box is chosen.
    EXPECT_EQ(dlg.Settings().companyId, 7);
    EXPECT_EQ(dlg.Settings().boxName, "");
    EXPECT_EQ(dlg.Settings().host, "::1");
}

TEST(CServerOptionsDlg, ClosingWhileBoxesLoadEndsTheLoader) {
    gui_test::App();
    CloudSimProcess sim({"--chunk-ms", "1000"});
    ASSERT_TRUE(sim.Started());
    auto dlg = std::make_unique<CServerOptionsDlg>(Stored(7, "TS1001"),
                                                   network::CloudDirectorySettings{sim.DirectoryUrl(), ""});
    ASSERT_TRUE(gui_test::WaitFor([&] { return dlg->Loading(); }));
    dlg->reject();
    EXPECT_FALSE(dlg->Loading());
    dlg.reset();
    // Answers still queued for the closed dialog are dropped with it.
    QCoreApplication::processEvents();
}

TEST(CServerOptionsDlg, CloudIpShowsTheAddressOkWillUse) {
    gui_test::App();
    // Without a directory the stored relay address stays in use and is shown; with neither, the
    // label says so rather than staying blank.
    struct Case {
        const char* stored;
        const char* shown;
    };
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"", "none configured"}}) {
        TcpOptions stored = Stored(7, "TS1001");
        stored.host = c.stored;
        CServerOptionsDlg dlg(stored, {"", ""});
        ASSERT_TRUE(gui_test::WaitFor([&] { return Settled(dlg); }));
        EXPECT_EQ(dlg.CloudIpLabel()->text(), c.shown);
        dlg.accept();
        EXPECT_EQ(dlg.Settings().host, c.stored);
    }
}
