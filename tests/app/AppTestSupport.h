#pragma once
// Configuration files for the tests. Every file sets the logger address to the loopback address.
#include <string>

#include "app/Config.h"

// The shipped default with the logger address on the loopback address.
inline std::string LoopbackDefaultConfig() {
    std::string text(Config::DefaultFile());
    const std::string from = "ip=\"192.168.0.5\"";
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), "ip=\"127.0.0.1\"");
    return text;
}

// A small configuration: the root (with the given version attribute text, none when empty) around
// body and a stravikDevice on the loopback address.
inline std::string MakeConfig(const std::string& body, const std::string& version = "2") {
    std::string root = "<Helmscope";
    if (!version.empty()) root += " version=\"" + version + "\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + root + ">\r\n" + body +
           "\r\n<stravikDevice ip=\"127.0.0.1\" port=\"5000\" />\r\n</Helmscope>\r\n";
}
