#pragma once
// A logger variable's set-up record as JSON, for utility read/write.
#include <nlohmann/json.hpp>
#include <string>

#include "utility/UtilityProtocol.h"

// {"index", "name", "type", "highLimit", "lowLimit", "hex": the 36 bytes as 72 hex digits}.
nlohmann::ordered_json RecordToJson(const utility::VariableSetupRecord& r, int index);
// {"hex": 72 hex digits as the base (default all zero), "name", "type" (0 to 255), "highLimit",
// "lowLimit", "shutdownPressure" (numbers within a float's range; null keeps the base's value)};
// false with error set.
bool RecordFromJson(const std::string& text, utility::VariableSetupRecord& r, std::string& error);
