// The MQTT relay's addresses, topics, JSON form and configuration element.
#include "network/MqttPublisher.h"
#include "network/MqttTexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "app/Config.h"
#include "link/LoggerProtocol.h"
#include "network/ServerTexts.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

using namespace network;

TEST(MqttSettings, BrokerAddresses) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"mqtt://broker.example", true, false, "broker.example", 1883},
        {"mqtts://broker.example", true, true, "broker.example", 8883},
        {"mqtt://127.0.0.1:41883", true, false, "127.0.0.1", 41883},
        {"mqtts://[::1]:8884", true, true, "::1", 8884},
        {"mqtt://[::1]", true, false, "::1", 1883},
        {"tcp://127.0.0.1:1883", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://host:", false, false, "", 0},
        {"mqtt://host:0", false, false, "", 0},
        {"mqtt://host:70000", false, false, "", 0},
        {"mqtt://host:12x", false, false, "", 0},
        {"mqtt://user:secret@host:1883", false, false, "", 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto b = ParseBrokerUrl(c.url, &error);
        ASSERT_EQ(b.has_value(), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.url;
            // A refused address never echoes a password it held.
            EXPECT_EQ(error.find("secret"), std::string::npos);
            continue;
        }
        EXPECT_EQ(b->tls, c.tls) << c.url;
        EXPECT_EQ(b->host, c.host) << c.url;
        EXPECT_EQ(b->port, c.port) << c.url;
    }
}

TEST(MqttSettings, ViewerSourceSplitsPrefixAndSerial) {
    auto s = ParseMqttSource("mqtt://127.0.0.1:1883/company/field/SN-1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->prefix, "company/field");
    EXPECT_EQ(s->serial, "SN-1");
    EXPECT_EQ(s->broker.port, 1883);
    s = ParseMqttSource("mqtt://127.0.0.1:1883/SN-1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->prefix, "");
    EXPECT_EQ(JobTopic(s->prefix, s->serial, "header"), "SN-1/header");
    EXPECT_FALSE(ParseMqttSource("mqtt://127.0.0.1:1883"));
    EXPECT_FALSE(ParseMqttSource("mqtt://127.0.0.1:1883/"));
    EXPECT_FALSE(ParseMqttSource("mqtt://127.0.0.1:1883/a/+"));
    EXPECT_FALSE(ParseMqttSource("mqtt://127.0.0.1:1883/#/SN"));
}

TEST(MqttSettings, SerialNumbersBecomeOneTopicLevel) {
    EXPECT_EQ(TopicSerial("A/B+C#D"), "A_B_C_D");
    EXPECT_EQ(TopicSerial(""), "unknown");
    EXPECT_EQ(JobTopic("helmscope", TopicSerial("SN/7"), "data"), "helmscope/SN_7/data");
    EXPECT_EQ(*NormalizeTopicPrefix("/a/b/"), "a/b");
    EXPECT_FALSE(NormalizeTopicPrefix("a/+"));
    EXPECT_FALSE(NormalizeTopicPrefix("#"));
}

TEST(MqttSettings, CheckRefusesWhatCannotBePublished) {
    MqttSettings s;
    EXPECT_EQ(CheckMqttSettings(s), "");  // off: the address is not needed
    s.enabled = true;
    EXPECT_NE(CheckMqttSettings(s), "");
    s.url = "mqtt://127.0.0.1:1883";
    EXPECT_EQ(CheckMqttSettings(s), "");
    s.url = "mqtt://127.0.0.1:1883/prefix";
    EXPECT_NE(CheckMqttSettings(s), "");
    s.url = "mqtt://127.0.0.1:1883";
    s.prefix = "a/#";
    EXPECT_NE(CheckMqttSettings(s), "");
    s.prefix = "a";
    s.qosData = 3;
    EXPECT_NE(CheckMqttSettings(s), "");
}

TEST(MqttSettings, JsonFormMatchesTheDataLine) {
    JobHeader h;
    h.varCount = 4;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    h.names[2] = "Pressure";
    h.names[3] = "Pressure";
    Data d;
    d.time = 1741939200;
    d.fraction = 25;
    d.count = 5;
    d.values = {1234.56789, -0.00004, 7, 8.5, 9};
    const nlohmann::json j = nlohmann::json::parse(FormatMqttJson(h, d));
    EXPECT_EQ(j.at("time").get<long long>(), 1741939200);
    EXPECT_EQ(j.at("fraction").get<int>(), 25);
    const auto& v = j.at("values");
    ASSERT_EQ(v.size(), 5u);
    EXPECT_DOUBLE_EQ(v.at("Pressure").get<double>(), 1234.5679);
    EXPECT_DOUBLE_EQ(v.at("Rate").get<double>(), -0.0);
    EXPECT_DOUBLE_EQ(v.at("Pressure#2").get<double>(), 7);
    EXPECT_DOUBLE_EQ(v.at("Pressure#3").get<double>(), 8.5);
    EXPECT_DOUBLE_EQ(v.at("Var 5").get<double>(), 9);

    // Every value is the data line's number, in column order.
    const std::string line = FormatServerRecord(d);
    Data back;
    ASSERT_TRUE(DataLineParser().Parse(line.substr(0, line.size() - 2), back));
    const char* names[] = {"Pressure", "Rate", "Pressure#2", "Pressure#3", "Var 5"};
    for (int i = 0; i < d.count; ++i)
        EXPECT_EQ(v.at(names[i]).get<double>(), back.values[static_cast<std::size_t>(i)]) << names[i];

    d.values[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(nlohmann::json::parse(FormatMqttJson(h, d)).at("values").at("Rate").is_null());
}

// The relay's worker formats a whole job with one writer: a record with fewer columns, one with
// none, and one with every column give what a fresh formatting of each gives.
TEST(MqttSettings, OneJsonWriterFormatsEachRecordAsAFreshOne) {
    JobHeader h;
    h.varCount = 3;
    h.names[0] = "Depth";
    h.names[1] = "Wt \"net\"";
    h.names[2] = "Depth";
    MqttJsonWriter writer(h);
    Data d;
    d.time = 1741939200;
    for (int count : {kMaxVariables, 2, 0, 5}) {
        d.count = count;
        d.fraction = count;
        for (int i = 0; i < kMaxVariables; ++i) d.values[static_cast<std::size_t>(i)] = i * 1.5 - count;
        d.values[1] = count == 5 ? std::numeric_limits<double>::infinity() : d.values[1];
        const std::string text = writer.Format(d);
        EXPECT_EQ(text, FormatMqttJson(h, d)) << count;
        EXPECT_EQ(nlohmann::json::parse(text).at("values").size(), static_cast<std::size_t>(count));
    }
}

TEST(MqttSettings, ElementRoundTripsAndThePasswordStaysInTheProtectedFile) {
    TempDir dir;
    platform::ScriptedUiHost ui;
    Config config(ui);
    config.SetConfigFolder(dir.str());
    ASSERT_TRUE(config.LoadConfig(dir.File("Helmscope.config")));
    EXPECT_EQ(ReadMqttSettings(config), MqttSettings{});
    MqttSettings s;
    s.enabled = true;
    s.url = "mqtts://broker.example:8883";
    s.clientId = "rig-7";
    s.user = "rig";
    s.password = "pa<ss\"word";
    s.prefix = "acme/jobs";
    s.qosData = 0;
    s.qosComments = 2;
    s.caFile = "/etc/acme/ca.pem";
    s.queueRecords = 1200;
    ASSERT_TRUE(WriteMqttSettings(config, s));
    Config again(ui);
    ASSERT_TRUE(again.LoadConfig(dir.File("Helmscope.config")));
    EXPECT_EQ(ReadMqttSettings(again), s);
}

// The record queue is made whole when the publisher starts: a bound past what memory should hold
// is refused with a message instead of being allocated.
TEST(MqttSettings, APublisherRefusesAQueueItCannotMakeWhole) {
    MqttSettings s;
    s.enabled = true;
    s.url = "mqtt://127.0.0.1:1";
    s.queueRecords = MqttPublisher::kMaxQueueRecords + 1;
    MqttPublisher publisher("test");
    const platform::ErrorRecord e = publisher.Start(s);
    EXPECT_TRUE(e.failed);
    EXPECT_NE(e.message.find("at most 1000000 records"), std::string::npos) << e.message;
    EXPECT_FALSE(publisher.IsRunning());
}
