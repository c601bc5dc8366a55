#pragma once
// What the MQTT relay publishes and the MQTT viewer source reads: the viewer's source text, the
// topics a job is published under and the JSON form of a record.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "document/MqttSettings.h"
#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"

namespace network {

// The viewer's source "mqtt://HOST:PORT/PREFIX/SERIAL": SERIAL is the last path segment, PREFIX
// everything before it.
struct MqttSource {
    BrokerAddress broker;
    std::string prefix;
    std::string serial;
};
std::optional<MqttSource> ParseMqttSource(std::string_view text, std::string* error = nullptr);

// A serial number as one topic level: '/', '+' and '#' become '_'; an empty one is "unknown".
std::string TopicSerial(std::string_view serial);
// PREFIX/SERIAL/leaf (SERIAL/leaf without a prefix).
std::string JobTopic(std::string_view prefix, std::string_view serial, std::string_view leaf);

// {"time":EPOCH_SECONDS,"fraction":F,"values":{NAME:VALUE,...}}: values as the data line writes
// them (four decimals), names from the header (a repeated name gets "#2", "#3"; a column without
// a name is "Var N"), a value that is not finite is null.
std::string FormatMqttJson(const JobHeader& header, const Data& record);

// Where a message stands in its site's stream, as MQTT 5 user properties of the relay's header,
// data and comment messages (a subscriber of MQTT 3.1.1 never sees them, so the texts it parses are
// unchanged): "job", the moment the site's job began (microseconds since 1970, decimal), and "seq",
// the message's place in the relay's stream (one more for each message). A header also carries
// its "firmware" and "fpga" texts, which the header text does not hold.
inline constexpr const char* kStampJob = "job";
inline constexpr const char* kStampSeq = "seq";
inline constexpr const char* kStampFirmware = "firmware";
inline constexpr const char* kStampFpga = "fpga";

// The same JSON form for the records of one header, with the names' keys made once: the relay's
// worker formats every record of a job through one of these instead of naming the columns again.
class MqttJsonWriter {
public:
    explicit MqttJsonWriter(const JobHeader& header);
    // The record's text; valid until the next call.
    const std::string& Format(const Data& record);

private:
    std::array<std::string, kMaxVariables> keys_;  // "NAME": with its quotes, escaped
    std::string out_;
};

}  // namespace network
