// Opening and checking the reel database: the shipped file, missing tables, files that are not
// databases, missing files, read-only and locked files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "FatigueTestDb.h"
#include "fatigue/FatigueDB.h"
#include "fatigue/ReelManager.h"
#include "fatigue/StringManager.h"

using namespace fatigue;
using namespace fatigue_test;

TEST(CFatigueDB, TheShippedDatabaseOpensEmptyWithItsReelTypes) {
    TempDir dir;
    const std::string path = dir.File("fatigue.rdb");
    WriteShippedDatabase(path);
    CFatigueDB db;
    db.SetPath(path);
    ASSERT_TRUE(db.Open()) << db.Error().message;
    CReelManager reels(db);
    ASSERT_TRUE(reels.LoadReels());
    EXPECT_TRUE(reels.Reels().empty());
    ASSERT_TRUE(reels.LoadReelTypes());
    EXPECT_EQ(reels.ReelTypes().size(), 3u);
    CStringManager strings(db);
    ASSERT_TRUE(strings.LoadStrings());
    EXPECT_TRUE(strings.Strings().empty());
}

TEST(CFatigueDB, EachRequiredTableMissingIsNamedInTheOrderChecked) {
    // Dropping a table also drops the triggers on it; the rest of the schema stays.
    const struct {
        const char* drop;
        // The table the error must name; in the last case config and reel_types are both gone, and
        // only config, the one checked first, is named.
        const char* missing;
    } cases[] = {
        {"DROP TABLE config;", "config"},
        {"DROP TABLE reels;", "reels"},
        {"DROP TABLE reel_types;", "reel_types"},
        {"DROP TABLE config; DROP TABLE reel_types;", "config"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("x.rdb");
        WriteShippedDatabase(path);
        // RunSql returns an empty string on success, so a drop that failed stops the case here
        // instead of showing up later as a wrong message.
        ASSERT_EQ(RunSql(path, c.drop), "");
        // The bytes before opening, so the test can show that the refused open writes nothing to
        // the file.
        const std::string before = ReadFileBytes(path);
        CFatigueDB db;
        db.SetPath(path);
        EXPECT_FALSE(db.Open()) << c.drop;
        EXPECT_EQ(db.Error().code, 3);
        EXPECT_EQ(db.Error().message,
                  std::string("Table ") + c.missing + " was not found. Please reinstall Helmscope");
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

TEST(CFatigueDB, FilesThatAreNotDatabasesAreRefusedUnchanged) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "This is a reel list, not a database.\r\n"},
        {"damaged header", std::string("SQLite format 3\0", 16) + std::string(200, '\x7f')},
    };
    // Plain text and a file that starts like a SQLite file but carries junk both fail to open; the
    // message is the fixed prefix followed by SQLite's own text, and the file keeps every byte.
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("bad.rdb");
        WriteFileBytes(path, c.bytes);
        CFatigueDB db;
        db.SetPath(path);
        EXPECT_FALSE(db.Open()) << c.name;
        EXPECT_EQ(db.Error().message.rfind("Opening database. Error: ", 0), 0u) << db.Error().message;
        EXPECT_NE(db.Error().message.find("not a database"), std::string::npos) << db.Error().message;
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
}

TEST(CFatigueDB, AMissingFileIsNotCreated) {
    TempDir dir;
    const std::string path = dir.File("typo.rdb");
    CFatigueDB db;
    db.SetPath(path);
    // Opening must not make a new empty database at a mistyped path; the message quotes the path
    // and the system's no-such-file text.
    EXPECT_FALSE(db.Open());
    EXPECT_EQ(db.Error().message, "Opening database. Error: '" + path + "': No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The managers say why nothing can be read.
    CReelManager reels(db);
    // A manager on a database that failed to open refuses to load and passes on the database's
    // error word for word.
    EXPECT_FALSE(reels.LoadReels());
    EXPECT_EQ(reels.Error().message, db.Error().message);
}

TEST(CFatigueDB, SetPathClosesTheOpenFile) {
    TempDir dir;
    WriteShippedDatabase(dir.File("a.rdb"));
    CFatigueDB db;
    db.SetPath(dir.File("a.rdb"));
    ASSERT_TRUE(db.Open());
    // SetPath only closes and stores the path; b.rdb does not exist, so nothing is opened here.
    db.SetPath(dir.File("b.rdb"));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.Path(), dir.File("b.rdb"));
}

TEST(CFatigueDB, WithoutAConnectionTheTransactionStatementsSucceedWithoutEffect) {
    CFatigueDB db;
    // No path is set and nothing is open, yet begin and commit report success, so a transaction
    // wrapper around a closed database does not fail on its own account.
    EXPECT_TRUE(db.Execute(SaveTransaction::kBeginSql));
    EXPECT_TRUE(db.Execute(SaveTransaction::kCommitSql));
    SaveTransaction tx(db);
    EXPECT_TRUE(tx.Begin());
    EXPECT_TRUE(tx.Commit());
}

TEST(CFatigueDB, ALockedDatabaseGivesItsMessageAndChangesNothing) {
    TempDir dir;
    const std::string path = dir.File("locked.rdb");
    WriteShippedDatabase(path);
    CFatigueDB db(50);
    db.SetPath(path);
    ASSERT_TRUE(db.Open());

    // Another program holds a write transaction.
    sqlite3* other = nullptr;
    // A second connection on the same file; begin immediate takes the write lock at once, so every
    // write from db meets a locked database until the rollback.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);

    CReelManager reels(db);
    std::vector<Reel> edit = {{0, "Reel A", "M", 60, 48, 96, 9000, 1}};
    EXPECT_FALSE(reels.SaveReels(edit, {}));
    EXPECT_EQ(
        reels.Error().message,
        "There was an error in saving data. Error Details: database is locked. Please re-download the reel "
        "database file from the cloud");
    // The refused insert does not give the reel an id, so the caller's list still marks it as new.
    EXPECT_EQ(edit[0].id, 0);
    CStringManager strings(db);
    // Loading a string on a reel is also a write and is refused, but its message is SQLite's text
    // alone, without the save wording.
    EXPECT_FALSE(strings.LoadStringOnReel(1, 1));
    EXPECT_EQ(strings.Error().message, "database is locked");

    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(QueryText(path, "select count(*) from reels"), "0");
    // Once the other program lets go, the same save goes through.
    EXPECT_TRUE(reels.SaveReels(edit, {})) << reels.Error().message;
    EXPECT_EQ(QueryText(path, "select reel_name from reels"), "Reel A");
}

TEST(CFatigueDB, AFileThatCanOnlyBeReadIsShownButNotWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    TempDir dir;
    const std::string path = dir.File("ro.rdb");
    WriteShippedDatabase(path);
    ::chmod(path.c_str(), 0444);
    const std::string before = ReadFileBytes(path);
    CFatigueDB db;
    db.SetPath(path);
    ASSERT_TRUE(db.Open()) << db.Error().message;
    // The open succeeds and only flags the file read-only, so loads work while a save is turned
    // away with a message saying the file can only be read, and the bytes stay as they were.
    EXPECT_TRUE(db.IsReadOnly());
    CReelManager reels(db);
    EXPECT_TRUE(reels.LoadReelTypes());
    std::vector<Reel> edit = {{0, "Reel A", "M", 60, 48, 96, 9000, 1}};
    EXPECT_FALSE(reels.SaveReels(edit, {}));
    EXPECT_NE(reels.Error().message.find("can only be read"), std::string::npos) << reels.Error().message;
    EXPECT_EQ(ReadFileBytes(path), before);
}
