// Start-up places the empty reel database and the catalogues where the fatigue tools look, and
// never replaces a database the user already has.
#include <gtest/gtest.h>

#include "FatigueTestDb.h"
#include "app/AppCore.h"
#include "fatigue/FatigueDB.h"
#include "fatigue/MaterialCatalog.h"
#include "fatigue/ReelManager.h"
#include "platform/ScriptedUiHost.h"
#include "support/AppHome.h"

using namespace fatigue;

TEST(StartupFiles, TheEmptyDatabaseAndCataloguesArePlacedOnceAndKept) {
    test_support::AppHome home;
    platform::ScriptedUiHost ui;
    {
        AppCore app(ui, home.roots);
        app.Start();
        EXPECT_EQ(app.Folders().base, home.Home());
    }
    const std::string path = DefaultDatabasePath(home.Home());
    CFatigueDB db;
    db.SetPath(path);
    ASSERT_TRUE(db.Open()) << db.Error().message;
    MaterialCatalog catalog;
    std::vector<std::string> messages;
    catalog.Load(FatigueFolder(home.Home()), messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(catalog.Materials().empty());
    EXPECT_FALSE(catalog.Diameters().empty());

    // The user's reels survive the next start.
    CReelManager reels(db);
    std::vector<Reel> edit = {{0, "Mine", "", 60, 48, 96, 9000, 1}};
    ASSERT_TRUE(reels.SaveReels(edit, {}));
    db.Close();
    {
        AppCore app(ui, home.roots);
        app.Start();
    }
    EXPECT_EQ(fatigue_test::QueryText(path, "select reel_name from reels"), "Mine");
}
