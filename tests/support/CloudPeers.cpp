/*
 * Starts the cloud simulator and reads its announcement lines until both ports are known.
 */
#include "support/CloudPeers.h"

#include <cstdlib>

CloudSimProcess::CloudSimProcess(const std::vector<std::string>& args)
    : ChildProcess(HELMSCOPE_CLOUD_SIM, args) {
    ReadAnnouncements(
        [this](const std::string& line) {
            // The line "directory 8080" gives 8080, because atoi starts reading past the
            // ten-character prefix.
            if (line.rfind("directory ", 0) == 0) directoryPort_ = std::atoi(line.c_str() + 10);
            if (line.rfind("relay ", 0) == 0) relayPort_ = std::atoi(line.c_str() + 6);
        },
        [this] { return Started(); });
}

std::string CloudSimProcess::DirectoryUrl() const {
    return "http://127.0.0.1:" + std::to_string(directoryPort_);
}
