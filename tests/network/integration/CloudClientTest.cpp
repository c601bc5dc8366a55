// The cloud directory client against the simulated cloud on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "network/CloudClient.h"
#include "support/CloudPeers.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TcpTable.h"
#include "support/ThreadState.h"

using network::CloudBox;
using network::CloudClient;
using network::CloudCompany;

namespace {

// Joins each company's name and id as "name#id", so a single vector comparison checks both fields
// and their order; a company named "Basin Pumping" with id 12 becomes "Basin Pumping#12".
std::vector<std::string> Names(const std::vector<CloudCompany>& companies) {
    std::vector<std::string> out;
    for (const auto& c : companies) out.push_back(c.name + "#" + std::to_string(c.id));
    return out;
}

// Uses the caption from network::CloudBoxCaption and adds " sample" when the box's sample flag is
// set, so the flag is checked along with the caption; a sample box captioned "SAMPLE1 (Demo job)"
// becomes "SAMPLE1 (Demo job) sample".
std::vector<std::string> Captions(const std::vector<CloudBox>& boxes) {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(network::CloudBoxCaption(b) + (b.sample ? " sample" : ""));
    return out;
}

}  // namespace

// Runs once against the simulator's default array bodies and once with --object-bodies, and
// expects the same lists both times, so the client has to read either shape.
TEST(CloudClient, ListsCompaniesAndBoxesFromArrayAndObjectBodies) {
    for (const bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "object bodies" : "array bodies");
        CloudSimProcess sim(objects ? std::vector<std::string>{"--object-bodies"}
                                    : std::vector<std::string>{});
        ASSERT_TRUE(sim.Started());
        // The first field is the directory URL and the second the lookup page, left empty here so
        // that the directory is used as given.
        CloudClient client({sim.DirectoryUrl(), ""});
        // The address comes from the host part of the directory URL, with no request needed.
        EXPECT_EQ(client.ResolveAddress(), "127.0.0.1");
        std::vector<CloudCompany> companies;
        ASSERT_TRUE(client.GetCompanies(companies)) << client.GetError().message;
        EXPECT_EQ(Names(companies),
                  (std::vector<std::string>{"Northgate Well Services#7", "Basin Pumping#12"}));
        std::vector<CloudBox> boxes;
        ASSERT_TRUE(client.GetBoxes(7, boxes)) << client.GetError().message;
        // An object's members keep the directory's order.
        EXPECT_EQ(Captions(boxes),
                  (std::vector<std::string>{"TS1001 (Unit 12)", "TS1002", "SAMPLE1 (Demo job) sample"}));
        // After two successful calls the error record still shows no failure.
        EXPECT_FALSE(client.GetError().failed);
    }
}

// Each case sets what the simulator does and, for both calls, whether it succeeds and how its
// error message must begin.
TEST(CloudClient, AnswersThatAreNotListsOfCompaniesOrBoxes) {
    struct Case {
        std::vector<std::string> args;
        bool companiesOk;
        std::string companiesText;  // prefix of the error text when they fail
        bool boxesOk;
        std::string boxesText;
    };
    const std::vector<Case> cases = {
        // A directory that answers 404 with a JSON body still answered: its elements count.
        {{"--status", "404"}, true, "", true, ""},
        {{"--content-type", "text/html"}, false, "Invalid content-type", false, "Invalid content-type"},
        {{"--broken-json"}, false, "[json.exception.parse_error", false, "[json.exception.parse_error"},
        {{"--status", "500"},
         false,
         "No companies could be found on the cloud. Error code: 500",
         false,
         "An unexpected error (500) occurred on the Stravik Cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CloudSimProcess sim(c.args);
        ASSERT_TRUE(sim.Started());
        CloudClient client({sim.DirectoryUrl(), ""});
        std::vector<CloudCompany> companies;
        // Company 12 is used for the boxes below; when the answer counts, it has the single box
        // TS3003.
        EXPECT_EQ(client.GetCompanies(companies), c.companiesOk);
        if (!c.companiesOk) {
            // A failed call leaves the output vector empty, so callers never see a partial list.
            EXPECT_TRUE(companies.empty());
            // rfind(text, 0) == 0 is a prefix test: only the start of the message is fixed,
            // because the rest can vary.
            EXPECT_EQ(client.GetError().message.rfind(c.companiesText, 0), 0u) << client.GetError().message;
        } else {
            EXPECT_EQ(companies.size(), 2u);
        }
        std::vector<CloudBox> boxes;
        EXPECT_EQ(client.GetBoxes(12, boxes), c.boxesOk);
        if (!c.boxesOk)
            EXPECT_EQ(client.GetError().message.rfind(c.boxesText, 0), 0u) << client.GetError().message;
        else
            EXPECT_EQ(Captions(boxes), std::vector<std::string>{"TS3003 (Frac 3)"});
    }
}

// Two failure codes: -1 when the body is not JSON, and the HTTP status itself when the directory
// answers with an error.
TEST(CloudClient, ErrorCodesOfTheFailures) {
    CloudSimProcess html({"--content-type", "text/html"});
    ASSERT_TRUE(html.Started());
    CloudClient client({html.DirectoryUrl(), ""});
    nlohmann::ordered_json body;
    // Request takes a path and fills a JSON body, and returns a status constant instead of a bool.
    EXPECT_EQ(client.Request("/getCompanies", body), CloudClient::kNotJson);
    EXPECT_EQ(client.GetError().code, -1);

    CloudSimProcess failing({"--status", "503"});
    ASSERT_TRUE(failing.Started());
    CloudClient second({failing.DirectoryUrl(), ""});
    std::vector<CloudBox> boxes;
    EXPECT_FALSE(second.GetBoxes(7, boxes));
    EXPECT_EQ(second.GetError().code, 503);
}

// The unknown company 99 gets a 404 from the simulator, which still counts as an answer, and the
// vector that was filled beforehand comes back empty, so no stale boxes remain.
TEST(CloudClient, UnknownCompanyAnswered404WithoutBoxes) {
    CloudSimProcess sim({});
    ASSERT_TRUE(sim.Started());
    CloudClient client({sim.DirectoryUrl(), ""});
    std::vector<CloudBox> boxes{CloudBox{"x", "y", false, 0}};
    EXPECT_TRUE(client.GetBoxes(99, boxes));
    EXPECT_TRUE(boxes.empty());
}

// With neither a directory nor a lookup page configured, no address resolves and the calls fail
// with a fixed message.
TEST(CloudClient, NoDirectoryConfiguredContactsNothing) {
    CloudClient client({"", ""});
    EXPECT_EQ(client.ResolveAddress(), "");
    std::vector<CloudCompany> companies;
    EXPECT_FALSE(client.GetCompanies(companies));
    EXPECT_EQ(client.GetError().message, "No cloud directory is configured");
}

// RefusingPort gives a local port that refuses connections; no HTTP status ever arrives, so the
// code stays 0 and the message carries the network reason with the host.
TEST(CloudClient, UnreachableDirectoryKeepsTheNetworkReason) {
    RefusingPort refusing;
    CloudClient client({"http://127.0.0.1:" + std::to_string(refusing.Port()), ""});
    std::vector<CloudCompany> companies;
    EXPECT_FALSE(client.GetCompanies(companies));
    EXPECT_EQ(client.GetError().code, 0);
    EXPECT_NE(client.GetError().message.find("127.0.0.1"), std::string::npos) << client.GetError().message;
    std::vector<CloudBox> boxes;
    // A second call fails as well, so a failure is not cached as a result.
    EXPECT_FALSE(client.GetBoxes(7, boxes));
    EXPECT_TRUE(client.GetError().failed);
}

TEST(CloudClient, CancelStopsASlowAnswerWithoutResult) {
    // Sixteen bytes a second: the companies' body would take many seconds.
    CloudSimProcess sim({"--chunk-ms", "1000"});
    ASSERT_TRUE(sim.Started());
    CloudClient client({sim.DirectoryUrl(), ""});
    std::vector<CloudCompany> companies;
    bool ok = true;
    // The watch marks the loader thread, so the test can see when that thread is blocked.
    test_support::ThreadWatch loaderState;
    std::thread loader([&] {
        loaderState.Mark();
        ok = client.GetCompanies(companies);
    });
    // Connected, and waiting for the rest of the answer.
    ASSERT_TRUE(test_support::WaitUntil([&] {
        return test_support::SocketsTo(sim.DirectoryPort(), test_support::TcpState::Established) > 0 &&
               loaderState.Asleep();
    }));
    // Cancel is called from another thread and has to wake the blocked read.
    client.Cancel();
    loader.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(companies.empty());
    // A cancelled client stays cancelled.
    EXPECT_FALSE(client.GetCompanies(companies));
}

// With only the lookup page set, the client takes its directory from the page's meta refresh.
TEST(CloudClient, LookupPageNamesTheDirectoryOnce) {
    CloudSimProcess sim({});
    ASSERT_TRUE(sim.Started());
    const std::string page = sim.DirectoryUrl() + "/pages/Cirrane.html";
    {
        CloudClient client({"", page});
        EXPECT_EQ(client.ResolveAddress(), "127.0.0.1");
        // The directory found on the page is exposed through DirectoryUrl.
        EXPECT_EQ(client.DirectoryUrl(), sim.DirectoryUrl());
        std::vector<CloudCompany> companies;
        EXPECT_TRUE(client.GetCompanies(companies));
    }
    {
        // A page without the meta refresh leaves the configured directory in place.
        CloudClient client({"http://[::1]:9/", sim.DirectoryUrl() + "/getCompanies"});
        // An IPv6 literal resolves without its brackets.
        EXPECT_EQ(client.ResolveAddress(), "::1");
        EXPECT_EQ(client.DirectoryUrl(), "http://[::1]:9/");
    }
    CloudClient client({"", page});
    EXPECT_EQ(client.ResolveAddress(), "127.0.0.1");
    // With the simulator gone, asking the page again would fail and record an error.
    sim.Terminate();
    // Looked up once per client: the page is not asked again.
    EXPECT_EQ(client.ResolveAddress(), "127.0.0.1");
    // No error means the second ResolveAddress made no request.
    EXPECT_FALSE(client.GetError().failed);
}
