// Build tool: makes a reel database file from SQL files, run in order.
//   helmscope-make-rdb OUT.rdb FILE.sql...
// OUT is replaced. Used by the build to make the empty fatigue.rdb (and a sample) from the schema.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: helmscope-make-rdb OUT.rdb FILE.sql...\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string temp = out + ".tmp";
    std::remove(temp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "helmscope-make-rdb: %s: %s\n", temp.c_str(),
                     db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "helmscope-make-rdb: cannot read %s\n", argv[i]);
            sqlite3_close(db);
            return 1;
        }
        std::ostringstream sql;
        sql << in.rdbuf();
        char* message = nullptr;
        if (sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "helmscope-make-rdb: %s: %s\n", argv[i], message ? message : "failed");
            sqlite3_free(message);
            sqlite3_close(db);
            return 1;
        }
    }
    if (sqlite3_close(db) != SQLITE_OK || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "helmscope-make-rdb: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
