/*
 * Builds the "host:port" and "port:baud" display texts, and keeps at most kPathCapacity characters
 * of a file path.
 */
#include "link/DeviceOptions.h"

#include "platform/Utf8.h"

std::string TcpOptions::Describe() const {
    return host + ":" + std::to_string(port);
}

std::string SerialOptions::Describe() const {
    return portName + ":" + std::to_string(baudRate);
}

void FileOptions::SetPath(std::string_view path) {
    path_.assign(platform::Utf8Prefix(path, kPathCapacity));
}
