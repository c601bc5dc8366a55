/*
 * Copies primaryServer's directory and lookupPage attributes into the settings; an absent
 * attribute leaves that field at its default.
 */
#include "network/CloudSettings.h"

namespace network {

CloudDirectorySettings ReadCloudDirectorySettings(const Config& config) {
    CloudDirectorySettings s;
    if (const auto a = config.FindAttribute("primaryServer", "directory")) s.directoryUrl = a.value();
    if (const auto a = config.FindAttribute("primaryServer", "lookupPage")) s.lookupPage = a.value();
    return s;
}

}  // namespace network
