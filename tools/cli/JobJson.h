#pragma once
// JSON forms of a JobHeader and a Data record, shared by the subcommands that print or read them.
#include <nlohmann/json.hpp>
#include <string>

#include "jobdata/Data.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobHeader.h"
#include "jobdata/JobInformation.h"

nlohmann::json JobHeaderToJson(const JobHeader& header, bool sourceSeen);
// Fills header from j. Keys that are absent keep the header's values. Throws std::runtime_error
// naming the key when a value has the wrong type.
void JobHeaderFromJson(const nlohmann::json& j, JobHeader& header);
// {"kind":"data","time":T,"fraction":F,"tm":[sec,min,hour,mday,mon,year,wday,yday,isdst],
//  "values":[...]} (count values).
nlohmann::json DataToJson(const Data& record);
// Reads the form above ("kind" is not checked). Throws std::runtime_error naming the key when a
// value is missing or has the wrong type, or when there are more than 32 values.
Data DataFromJson(const nlohmann::json& j);
// Dump that never throws on text that is not valid UTF-8 (bytes are replaced).
std::string DumpJson(const nlohmann::json& j);
// One JSON line on standard output, "kind" first, whole even when several threads print; flushed
// unless told otherwise (a long listing is left to the stream's buffer).
void PrintJsonLine(const nlohmann::json& j, bool flush = true);
// The job information as jobfile dump prints it: every text by its key, the two tables, the flags
// and the letter code.
nlohmann::ordered_json JobInfoToJson(const JobInformation& info);
// Sets the fields that j names (the keys JobInfoToJson prints); the others keep their values.
// Throws std::runtime_error naming the key for an unknown key or a value of the wrong type.
void JobInfoFromJson(const nlohmann::ordered_json& j, JobInformation& info);
// The marker lists as jobfile dump prints them: {KIND: [TIME, ...], ...}. Throws
// std::runtime_error for an unknown kind or a time that is no 64-bit whole number.
MarkerLists MarkersFromJson(const nlohmann::ordered_json& j);
// A whole job file as jobfile dump prints it ({"version", "jobInformation", "markers"}; the version
// is checked for its type only). Throws std::runtime_error naming what is wrong.
void JobFileFromJson(const nlohmann::ordered_json& j, JobInformation& info, MarkerLists& markers);
