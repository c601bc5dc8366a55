#pragma once
// Configuration files for the tests. Every file sets the logger address to the loopback address.
#include <cstdlib>
#include <string>

#include "app/Config.h"

// The shipped default with every mention of the field logger's address replaced by the loopback
// address. Aborts when the shipped file no longer carries it in the expected form, so that a test can
// never silently run with the field address.
inline std::string LoopbackDefaultConfig() {
    std::string text(Config::DefaultFile());
    const std::string from = "192.168.0.5";
    std::size_t replaced = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), "127.0.0.1");
        ++replaced;
    }
    if (replaced == 0 || text.find("ip=\"127.0.0.1\"") == std::string::npos) std::abort();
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
