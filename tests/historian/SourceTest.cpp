// The historian source text and the rules for a connection string: a password in it is refused,
// wherever it stands; everything else (TLS settings included) passes.
#include <gtest/gtest.h>

#include "historian/HistorianSource.h"
#include "historian/PgConnection.h"

using namespace historian;

// Each case gives a source text and, when it is accepted, the connection string left once `job`
// and `rate` are taken out, then the job and the rate. A text without a rate gets 1000000. Other
// parameters such as sslmode stay in the connection string, question mark included.
TEST(HistorianSourceText, TakesTheJobAndRateAndLeavesTheRestToTheConnectionString) {
    struct Case {
        const char* text;
        bool ok;
        const char* conninfo;
        std::int64_t job;
        int rate;
    } cases[] = {
        {"host=/tmp/pg dbname=hist?job=7", true, "host=/tmp/pg dbname=hist", 7, 1000000},
        {"?job=12&rate=600", true, "", 12, 600},
        {"postgresql://db.example/hist?sslmode=verify-full&job=3", true,
         "postgresql://db.example/hist?sslmode=verify-full", 3, 1000000},
        {"service=office?rate=60&job=5", true, "service=office", 5, 60},
        {"host=/tmp/pg", false, "", 0, 0},
        {"host=/tmp/pg?job=", false, "", 0, 0},
        {"host=/tmp/pg?job=0", false, "", 0, 0},
        {"host=/tmp/pg?job=x", false, "", 0, 0},
        {"host=/tmp/pg?job=3&rate=-1", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto s = ParseHistorianSource(c.text, &error);
        // ASSERT ends the whole test at the first case whose acceptance differs, and the text is
        // printed to name it.
        ASSERT_EQ(s.has_value(), c.ok) << c.text;
        if (!s) {
            // A refused text must say why: a missing, empty, zero or non-numeric job, or a
            // negative rate.
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(s->conninfo, c.conninfo) << c.text;
        EXPECT_EQ(s->job, c.job) << c.text;
        EXPECT_EQ(s->rate, c.rate) << c.text;
    }
}

TEST(ConnectionString, APasswordIsRefusedWhereverItStands) {
    for (const char* bad : {"host=/tmp dbname=h password=secret", "postgresql://u:secret@db/h",
                            "postgresql://db/h?password=secret", "password = 'se cret' dbname=h"}) {
        // The reason has to point at the password file and must not echo the password. This holds
        // whether it stands as a keyword, in the URI's user part, as a URI parameter or quoted
        // with spaces.
        const std::string why = CheckConnInfo(bad);
        EXPECT_NE(why.find("password file"), std::string::npos) << bad;
        EXPECT_EQ(why.find("secret"), std::string::npos) << bad;
    }
    for (const char* good :
         {"", "host=/tmp dbname=h", "service=office", "postgresql://u@db/h?sslmode=verify-full",
          "host=db sslmode=verify-full sslrootcert=/etc/ca.pem passfile=/etc/pgpass"})
        EXPECT_EQ(CheckConnInfo(good), "") << good;
    // A string that cannot be parsed at all is refused too, not passed as holding no password.
    EXPECT_NE(CheckConnInfo("host='unclosed").find("cannot be read"), std::string::npos);
}

TEST(ConnectionString, IsDescribedWithoutItsSecrets) {
    EXPECT_EQ(DescribeConnInfo("host=/tmp/pg port=5433 dbname=hist user=reader sslmode=require passfile=/x"),
              "host /tmp/pg port 5433 database hist user reader sslmode require");
    EXPECT_EQ(DescribeConnInfo(""), "libpq's defaults");
}
