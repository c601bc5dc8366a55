#pragma once
// What the historian reads from the MQTT relay's messages, as pure functions over text: the site
// and kind a topic names, the stream position a message carries (network/MqttTexts.h), a data
// line and a comment.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobdata/Data.h"

namespace historian {

enum class Leaf { kHeader, kData, kComments };

struct RelayTopic {
    std::string serial;  // the site: its logger's serial number as one topic level
    Leaf leaf = Leaf::kData;
};
// PREFIX/SERIAL/header, /data or /comments under prefix (normalised: no slash at either end, may
// be empty); nothing for any other topic.
std::optional<RelayTopic> ParseRelayTopic(std::string_view topic, std::string_view prefix);

// A message's place: the job (when the site's job began, microseconds since 1970) and its
// position in the relay's stream. A header also names its firmware and FPGA versions.
struct Stamp {
    std::int64_t job = -1;
    std::int64_t seq = -1;
    std::string firmware;
    std::string fpga;
    bool Complete() const { return job >= 0 && seq >= 0; }
};
// Takes one user property of a message into the stamp (other names are ignored); false when a
// job or seq value is not a whole number from 0 to 2^63 - 1.
bool TakeStampProperty(std::string_view name, std::string_view value, Stamp& stamp);

// One data line: "MM/DD/YY HH:MM:SS " then up to 32 values, CR LF.
struct RelayRecord {
    std::int64_t at = 0;  // the site's wall-clock time, microseconds since 2000-01-01
    int count = 0;
    std::array<double, kMaxVariables> values{};
};
// False, with why, when the time is no valid date and time or a value is no number.
bool ParseRelayRecord(std::string_view text, RelayRecord& out, std::string* why = nullptr);

// "##text" CR LF: the text; nothing when the message is no comment line.
std::optional<std::string> ParseRelayComment(std::string_view text);

}  // namespace historian
