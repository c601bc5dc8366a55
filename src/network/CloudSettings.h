#pragma once
// Where the cloud's directory is, as the configuration file holds it: attributes "directory" (a
// URL such as https://cloud.example:8000) and "lookupPage" (a page whose meta refresh names the
// directory) of element primaryServer, beside the relay's own settings. Both empty by default, and
// then nothing is contacted.
#include "app/Config.h"
#include "network/CloudClient.h"

namespace network {

CloudDirectorySettings ReadCloudDirectorySettings(const Config& config);

}  // namespace network
