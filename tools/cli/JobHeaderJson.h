#pragma once
// JSON form of a JobHeader, shared by the subcommands that print or read headers.
#include <nlohmann/json.hpp>
#include <string>

#include "jobdata/JobHeader.h"

nlohmann::json JobHeaderToJson(const JobHeader& header, bool sourceSeen);
// Fills header from j. Keys that are absent keep the header's values. Throws std::runtime_error
// naming the key when a value has the wrong type.
void JobHeaderFromJson(const nlohmann::json& j, JobHeader& header);
// Dump that never throws on text that is not valid UTF-8 (bytes are replaced).
std::string DumpJson(const nlohmann::json& j);
