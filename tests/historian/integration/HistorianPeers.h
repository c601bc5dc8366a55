#pragma once
// What the historian's integration tests share: a throw-away PostgreSQL cluster with a database
// for the historian, the command line's JSON output read back, and a publisher that sends the
// relay's topics with any stamp (or none), for the cases the relay itself never produces.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MqttPeers.h"
#include "support/PgCluster.h"
#include "support/RunProgram.h"

namespace historian_test {

using json = nlohmann::json;

#define REQUIRE_POSTGRES()            \
    if (pg_test::ServerBin().empty()) \
    GTEST_SKIP() << "the PostgreSQL server is not installed (scripts/install-deps.sh installs it)"

// The cluster with a database "historian" in it.
struct Database {
    pg_test::Cluster cluster;
    bool ok = false;
    Database() { ok = cluster.Ok() && cluster.CreateDatabase("historian"); }
    std::string ConnInfo(const std::string& user = pg_test::Cluster::kAdmin) const {
        return cluster.ConnInfo("historian", user);
    }
    std::string Sql(const std::string& sql, bool* succeeded = nullptr) const {
        return cluster.Psql(sql, "historian", succeeded);
    }
};

inline std::vector<json> JsonLines(const std::string& text) {
    std::vector<json> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        json j = json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.is_object()) out.push_back(std::move(j));
    }
    return out;
}

inline std::vector<json> OfKind(const std::vector<json>& lines, const std::string& kind) {
    std::vector<json> out;
    for (const json& j : lines)
        if (j.value("kind", "") == kind) out.push_back(j);
    return out;
}

// What `read --source SOURCE` prints.
inline std::vector<json> ReadSource(const std::string& source) {
    return JsonLines(RunProgram(HELMSCOPE_CLI, {"read", "--source", source}).out);
}

inline std::vector<json> Jobs(const std::string& conninfo) {
    return OfKind(JsonLines(RunProgram(HELMSCOPE_CLI, {"historian-jobs", "--db", conninfo}).out), "job");
}

// The header fields a data file keeps (its raw text differs by format).
inline json HeaderFields(const json& h) {
    json out;
    for (const char* k : {"varCount", "names", "units", "variableList", "palisorData", "dialName", "dialMin",
                          "dialMax", "jobType", "serialNumber", "firmwareVersion", "fpgaVersion"})
        out[k] = h.at(k);
    return out;
}

// Every header, record and comment a read printed, headers by their fields.
inline std::vector<json> Stream(const std::vector<json>& lines) {
    std::vector<json> out;
    for (const json& j : lines) {
        const std::string kind = j.value("kind", "");
        if (kind == "header")
            out.push_back({{"header", HeaderFields(j)}});
        else if (kind == "data" || kind == "comment")
            out.push_back(j);
    }
    return out;
}

// The relay's topics with a stamp of the test's choosing, over MQTT 5 (or 3.1.1: no stamp at all).
class StampedPublisher {
public:
    explicit StampedPublisher(int port, bool v5 = true) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, v5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
        mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, 100);
        mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int) {
            ++static_cast<StampedPublisher*>(self)->acknowledged_;
        });
        mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
            static_cast<StampedPublisher*>(self)->connack_ = rc == 0;
        });
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                     mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
        // Nothing is published before the broker's answer: libmosquitto sends what it queued
        // before it again after it, so the subscriber would get those messages twice.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (connected_ && !connack_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected_ = connected_ && connack_;
    }
    ~StampedPublisher() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    bool Connected() const { return connected_; }
    // job < 0: no stamp.
    void Publish(const std::string& topic, const std::string& payload, long long job, long long seq,
                 bool retain = false) {
        mosquitto_property* props = nullptr;
        if (job >= 0) {
            mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "job",
                                               std::to_string(job).c_str());
            mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "seq",
                                               std::to_string(seq).c_str());
        }
        mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                             1, retain, props);
        mosquitto_property_free_all(&props);
        ++published_;
    }
    // Until the broker acknowledged everything.
    bool WaitAcknowledged(int timeoutMs = 20000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (acknowledged_ < published_) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    mosquitto* mosq_ = nullptr;
    bool connected_ = false;
    std::atomic<bool> connack_{false};
    std::atomic<int> published_{0};
    std::atomic<int> acknowledged_{0};
};

// A relay header text for a site, with variables named.
inline std::string HeaderText(const std::string& serial, const std::vector<std::string>& names) {
    std::string h = "#  Tidemark Job Data\r\n# SerialNumber " + serial +
                    "\r\n# Helmscope version: 1.0.0\r\n# JobType Cementing\r\n# DialVariable " +
                    names.front() + " Min 0.00 Max 100.00\r\n# PalisorData ";
    std::string list, units, line;
    for (std::size_t i = 0; i < names.size(); ++i) {
        h += "0 ";
        list += std::to_string(i) + " ";
        units += "u ";
        line += names[i] + " ";
    }
    return h + "\r\n# VariableList " + list + "\r\n# UnitList " + units + "\r\n#" + line + "\r\n";
}

// "MM/DD/YY HH:MM:SS v..." for second s after 10:00:00 on 03/04/24.
inline std::string DataLine(int s, const std::vector<double>& values) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "03/04/24 %02d:%02d:%02d ", 10 + s / 3600, s / 60 % 60, s % 60);
    std::string out = stamp;
    for (double v : values) {
        char n[32];
        std::snprintf(n, sizeof n, "%0.4f ", v);
        out += n;
    }
    return out + "\r\n";
}

// Polls until check holds or timeoutMs pass.
template <typename F>
bool WaitUntil(F check, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace historian_test
