#pragma once
// What the simulated cloud answers: the directory's companies and boxes (as arrays or objects),
// its lookup page, and the relay's answer to a login line. Pure functions over text.
#include <string>

namespace cloudsim {

struct Options {
    std::string loggerHost = "127.0.0.1";
    int loggerPort = 0;  // 0: no logger behind the relay
    std::string password = "secret";
    int directoryPort = 0;
    int relayPort = 0;
    bool objectBodies = false;
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    bool brokenJson = false;
    int delayMs = 0;
    int chunkMs = 0;
};

struct Answer {
    int status = 200;
    std::string contentType;
    std::string body;
};

// The answer to "METHOD PATH" on the directory listening on directoryPort.
Answer MakeAnswer(const Options& options, const std::string& method, const std::string& path,
                  int directoryPort);
const char* Reason(int status);

// The relay's answers: "ok", or "err" + code (+ text from the eighth character on).
inline constexpr const char* kNotConnected = "err403";
struct Login {
    int companyId = 0;
    std::string serial;
    std::string answer;
};
// Checks "box:%d/%s,password:%s" against the directory.
Login CheckLogin(const Options& options, const std::string& line);

// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT"; nothing else is accepted.
bool ParseLoopbackEndpoint(const std::string& text, std::string& host, int& port);

}  // namespace cloudsim
