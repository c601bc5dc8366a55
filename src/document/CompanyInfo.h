#pragma once
// The company and crew part of the job information, kept in the configuration (element
// companyInfo) so that every new job starts with it.
#include "jobdata/JobInformation.h"

class Config;

// Each child of companyInfo that exists and has text sets its field; the others stay as they are.
void ReadCompanyInfo(const Config& config, JobInformation& info);
// Replaces companyInfo under the root with the fourteen current texts and saves the configuration.
// False when the file could not be written.
bool WriteCompanyInfo(Config& config, const JobInformation& info);
