#pragma once
// Sets a logger's clock to this computer's local time. The document asks for it when it connects
// to a logger; the logger's configuration service implements it.
#include <string>

class ILoggerClock {
public:
    virtual ~ILoggerClock() = default;
    // host: the logger's address. False when the request could not be made.
    virtual bool SetLoggerClock(const std::string& host) = 0;
};
