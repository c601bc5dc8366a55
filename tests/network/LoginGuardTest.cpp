// The guard against password guessing, on a clock the test moves: the delay doubles per failure,
// one address's logins are compared one after another, a success or a long quiet clears it, and
// the remembered addresses stay bounded.
#include <gtest/gtest.h>

#include "network/LoginGuard.h"

using network::LoginGuard;
using namespace std::chrono_literals;

namespace {

LoginGuard::Rules Rules() {
    LoginGuard::Rules r;
    r.firstDelay = 100ms;
    r.maxDelay = 1600ms;
    r.maxWait = 1000ms;
    r.forgetAfter = 60s;
    return r;
}

}  // namespace

TEST(SecretsEqual, ComparesWholeSecrets) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c :
         {Case{"", "", true}, Case{"s3cret", "s3cret", true}, Case{"s3cret", "s3creT", false},
          Case{"s3cret", "s3cre", false}, Case{"s3cre", "s3cret", false}, Case{"", "x", false}}) {
        EXPECT_EQ(network::SecretsEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_FALSE(network::SecretsEqual(std::string_view("abc\0", 4), "abc"));
}

TEST(LoginGuard, TheDelayDoublesWithEachFailureUpToItsBound) {
    const LoginGuard g(Rules());
    EXPECT_EQ(g.DelayAfter(0), 0ms);
    EXPECT_EQ(g.DelayAfter(1), 100ms);
    EXPECT_EQ(g.DelayAfter(2), 200ms);
    EXPECT_EQ(g.DelayAfter(5), 1600ms);
    EXPECT_EQ(g.DelayAfter(6), 1600ms);
    EXPECT_EQ(g.DelayAfter(100000), 1600ms);
}

TEST(LoginGuard, AGuesserWaitsLongerAfterEveryFailureAndOthersDoNot) {
    LoginGuard g(Rules());
    const auto t0 = LoginGuard::Clock::time_point{} + 1h;
    // The first password is compared at once, as for anyone.
    EXPECT_EQ(g.Schedule("10.0.0.9", t0), t0);
    EXPECT_EQ(g.Failed("10.0.0.9", t0), 1);
    // Each next one waits the doubled delay after the last failure.
    auto now = t0;
    for (int failures = 1; failures <= 3; ++failures) {
        const auto at = g.Schedule("10.0.0.9", now);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at - now, g.DelayAfter(failures));
        now = *at;
        EXPECT_EQ(g.Failed("10.0.0.9", now), failures + 1);
    }
    // Another address is not held up.
    EXPECT_EQ(g.Schedule("10.0.0.10", now), now);
    EXPECT_EQ(g.TotalFailures(), 4u);
}

TEST(LoginGuard, ManyConnectionsAtOnceAreComparedOneAfterAnother) {
    LoginGuard g(Rules());
    const auto t0 = LoginGuard::Clock::time_point{} + 1h;
    g.Failed("10.0.0.9", t0);
    // Four logins arrive together: each waits behind the one before.
    std::vector<LoginGuard::Clock::time_point> at;
    for (int i = 0; i < 4; ++i) {
        const auto a = g.Schedule("10.0.0.9", t0);
        if (a) at.push_back(*a);
    }
    ASSERT_EQ(at.size(), 4u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
    // Beyond the longest wait a login is refused without being compared, and counted.
    int refused = 0;
    for (int i = 0; i < 20; ++i) refused += !g.Schedule("10.0.0.9", t0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(g.Throttled(), static_cast<std::uint64_t>(refused));
}

TEST(LoginGuard, ASuccessOrALongQuietClearsTheAddress) {
    LoginGuard g(Rules());
    const auto t0 = LoginGuard::Clock::time_point{} + 1h;
    g.Failed("a", t0);
    g.Failed("a", t0);
    g.Succeeded("a");
    EXPECT_EQ(g.Schedule("a", t0), t0);
    EXPECT_EQ(g.Failed("a", t0), 1);  // counted from the start again

    g.Failed("b", t0);
    const auto later = t0 + 61s;
    EXPECT_EQ(g.Schedule("b", later), later);
    EXPECT_EQ(g.Failed("b", later), 1);
}

TEST(LoginGuard, RemembersABoundedNumberOfAddresses) {
    LoginGuard g(Rules());
    auto now = LoginGuard::Clock::time_point{} + 1h;
    for (std::size_t i = 0; i < LoginGuard::kMaxAddresses + 500; ++i) {
        now += 1ms;
        g.Failed("10." + std::to_string(i), now);
    }
    EXPECT_LE(g.Addresses(), LoginGuard::kMaxAddresses);
    // The newest guesser is still remembered.
    EXPECT_NE(g.Schedule("10." + std::to_string(LoginGuard::kMaxAddresses + 499), now), now);
}
