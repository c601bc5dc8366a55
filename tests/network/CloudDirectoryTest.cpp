// The cloud directory's answers read from their text: the lookup page, the body and the lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "network/CloudDirectory.h"

using network::CloudBox;
using network::CloudCompany;

TEST(CloudDirectory, LookupPageNamesTheDirectory) {
    struct Case {
        const char* what;
        std::string page;
        std::string url;
    };
    const std::vector<Case> cases{
        {"refresh tag", "<html>\n<meta http-equiv=\"refresh\" content=\"0; URL=http://10.1.2.3:8080\">\n",
         "http://10.1.2.3:8080"},
        {"port 0 is the default", "<meta content=\"URL=http://10.1.2.3:0\">", "http://10.1.2.3:8000"},
        {"leading zeros of the port", "<meta URL=http://1.2.3.4:0080", "http://1.2.3.4:80"},
        {"first line that names one", "<meta x URL=http://1.1.1.1:1\n<meta x URL=http://2.2.2.2:2",
         "http://1.1.1.1:1"},
        {"last of one line", "<meta x URL=http://1.1.1.1:1 URL=http://2.2.2.2:2 URL=http://3.3.3:3",
         "http://2.2.2.2:2"},
        {"a later tag of the line when the first reaches none",
         "<meta a\r URL=http://1.1.1.1:1 <meta b URL=http://2.2.2.2:2", "http://2.2.2.2:2"},
        {"CR in the white space after meta", "<meta \r\t URL=http://5.6.7.8:9", "http://5.6.7.8:9"},
        {"CR LF line ends", "<p>\r\n<meta x URL=http://5.6.7.8:9\">\r\n", "http://5.6.7.8:9"},
        {"huge port kept at its first digits", "<meta URL=http://1.2.3.4:12345678", "http://1.2.3.4:123456"},
        {"no white space after meta", "<metax URL=http://1.2.3.4:5", ""},
        {"tag at the end of the line", "<meta", ""},
        {"URL before the tag", "URL=http://1.2.3.4:5 <meta x", ""},
        {"CR between tag and URL", "<meta x\r URL=http://1.2.3.4:5", ""},
        {"host name instead of address", "<meta URL=http://cloud.example:5", ""},
        {"three parts", "<meta URL=http://1.2.3:5", ""},
        {"no port", "<meta URL=http://1.2.3.4", ""},
        {"lower-case url", "<meta url=http://1.2.3.4:5", ""},
        {"https", "<meta URL=https://1.2.3.4:5", ""},
        {"empty page", "", ""},
    };
    // 8000 is the port used when the page names port 0.
    for (const Case& c : cases) EXPECT_EQ(network::DirectoryUrlFromLookupPage(c.page, 8000), c.url) << c.what;
}

TEST(CloudDirectory, LongLookupPageLinesAreRead) {
    // A page line of several megabytes (the body limit) is scanned without recursion.
    const std::string filler(4u << 20, 'x');
    EXPECT_EQ(network::DirectoryUrlFromLookupPage("<meta " + filler + " URL=http://9.8.7.6:5", 8000),
              "http://9.8.7.6:5");
    // With no URL after the filler, the result is empty.
    EXPECT_EQ(network::DirectoryUrlFromLookupPage("<meta " + filler, 8000), "");
}

// ParseCloudBody returns nothing on success, with body set; otherwise it returns a refusal with a
// code and text and resets body to null. Code -1 rejects a content type that is not
// application/json, compared without regard to case and ignoring parameters after ';'. Code 0
// rejects text that does not parse, including trailing text.
TEST(CloudDirectory, BodiesAreJsonOfTheirContentType) {
    struct Case {
        const char* type;
        std::string text;
        int code;  // 1: accepted
    };
    const std::vector<Case> cases{
        {"application/json", "[1,2]", 1}, {"Application/JSON; charset=utf-8", "{}", 1},
        {"text/html", "[]", -1},          {"", "[]", -1},
        {"application/js", "[]", -1},     {"application/json", "[1,", 0},
        {"application/json", "", 0},      {"application/json", "[] x", 0},
    };
    for (const Case& c : cases) {
        // Starting at 5 makes the reset to null on refusal visible.
        nlohmann::ordered_json body = 5;
        const auto refused = network::ParseCloudBody(c.type, c.text, body);
        if (c.code == 1) {
            EXPECT_FALSE(refused) << c.type << " " << c.text;
            // Accepted texts hold no space, so substr keeps the whole text, and dump() must
            // reproduce it; for example, [1,2] dumps as [1,2].
            EXPECT_EQ(body.dump(), c.text.substr(0, c.text.find(' '))) << c.text;
        } else {
            ASSERT_TRUE(refused) << c.type << " " << c.text;
            EXPECT_EQ(refused->code, c.code) << c.type << " " << c.text;
            EXPECT_FALSE(refused->text.empty());
            EXPECT_TRUE(body.is_null());
        }
    }
}

// CloudCompaniesOf replaces the list and returns false when the body is not a non-empty array or
// object; [5] still returns true with no company kept. Entries that are not objects are skipped,
// and a non-string name becomes empty. A non-integer id becomes 0, and ids beyond 32 bits are held
// at plus or minus 2147483647. Object bodies keep their key order, Z before A.
TEST(CloudDirectory, CompaniesAndBoxesOfABody) {
    struct Case {
        const char* body;
        bool companiesOk;
        std::vector<std::string> companies;  // name#id
        std::vector<std::string> boxes;      // serial/nickname/sample/port
    };
    const std::vector<Case> cases{
        {R"([{"name":"A","id":7},{"name":"B","id":12}])", true, {"A#7", "B#12"}, {"//0/0", "//0/0"}},
        {R"({"z":{"name":"Z","id":1},"a":{"name":"A","id":2}})", true, {"Z#1", "A#2"}, {"//0/0", "//0/0"}},
        {R"([5,"x",null,{"name":"C"}])", true, {"C#0"}, {"//0/0"}},
        {R"([{"name":7,"id":"7"}])", true, {"#0"}, {"//0/0"}},
        {R"([{"id":4294967296},{"id":-4294967296},{"id":2.5}])",
         true,
         {"#2147483647", "#-2147483647", "#0"},
         {"//0/0", "//0/0", "//0/0"}},
        {R"([{"serialNumber":"S1","nickname":"N","isSample":true,"dataPort":5001},)"
         R"({"serialNumber":"S2","isSample":1},{"serialNumber":"S3","isSample":2},)"
         R"({"serialNumber":"S4","isSample":"true"}])",
         true,
         {"#0", "#0", "#0", "#0"},
         {"S1/N/1/5001", "S2//1/0", "S3//0/0", "S4//0/0"}},
        {"[]", false, {}, {}},
        {"{}", false, {}, {}},
        {"[5]", true, {}, {}},
        {"\"text\"", false, {}, {}},
        {"null", false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto body = nlohmann::ordered_json::parse(c.body);
        // Starts with a stale entry, so every case shows the list being replaced, including when
        // it ends empty.
        std::vector<CloudCompany> companies{{"stale", 1}};
        EXPECT_EQ(network::CloudCompaniesOf(body, companies), c.companiesOk) << c.body;
        std::vector<std::string> names;
        for (const auto& co : companies) names.push_back(co.name + "#" + std::to_string(co.id));
        EXPECT_EQ(names, c.companies) << c.body;
        std::vector<std::string> boxes;
        // CloudBoxesOf gives one box per object entry. isSample counts when it is true or 1, but
        // not 2 or "true", and missing fields stay empty or 0.
        for (const CloudBox& b : network::CloudBoxesOf(body))
            boxes.push_back(b.serialNumber + "/" + b.nickname + "/" + (b.sample ? "1" : "0") + "/" +
                            std::to_string(b.dataPort));
        EXPECT_EQ(boxes, c.boxes) << c.body;
    }
}

// A body shaped beyond any directory answer (deep nesting, a flood of values) is refused before
// it is parsed; brackets and commas inside strings do not count.
TEST(CloudDirectory, BodiesBeyondADirectorysShapeAreRefusedUnparsed) {
    // Builds depth opening brackets followed by as many closing ones.
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    std::string many = "[";
    // The array holds one more zero than kMaxCloudJsonValues, so the count exceeds the limit.
    for (std::size_t i = 0; i < network::kMaxCloudJsonValues; ++i) many += "0,";
    many += "0]";
    // An array holding one string whose text has 100 brackets, an escaped quote and commas. Inside
    // a string these count neither as nesting nor as values, so the body is accepted.
    std::string deepString = "[\"" + std::string(100, '[') + "\\\",,,\"]";
    struct Case {
        std::string text;
        const char* says;  // nullptr: accepted
    };
    const std::vector<Case> cases{
        {nested(network::kMaxCloudJsonDepth), nullptr},
        {nested(network::kMaxCloudJsonDepth + 1), "nested deeper than 16 levels"},
        {nested(2 << 20), "nested deeper than 16 levels"},
        {many, "holds more than 65536 values"},
        {deepString, nullptr},
        {R"([{"name":"a,b[{","id":1}])", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        nlohmann::ordered_json body;
        const auto refused = network::ParseCloudBody("application/json", c.text, body);
        if (!c.says) {
            EXPECT_FALSE(refused) << refused->text;
        } else {
            ASSERT_TRUE(refused);
            EXPECT_NE(refused->text.find(c.says), std::string::npos) << refused->text;
            // A refused body is left null.
            EXPECT_TRUE(body.is_null());
        }
    }
}
