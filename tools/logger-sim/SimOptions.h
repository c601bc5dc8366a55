#pragma once
// Command-line options of the logger simulator.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SimOptions {
    int port = 0;                       // 0: the system assigns one
    bool tcp = true;                    // serve the live stream on TCP
    bool serial = false;                // also serve it on a pseudo-terminal
    int periodMs = 1000;                // one data line per period
    long long records = 0;              // close each connection after this many data lines (0: never)
    int jobType = 0;                    // 0 cementing, 1 slickline, 2 pumping, 3 coiled tubing, 4 acid
    std::optional<std::int64_t> start;  // calendar value of the first record (default: connect time)
    std::uint32_t seed = 1;
    std::string serialNumber = "SN-2041";
    std::string firmware = "9.6a";
    // The firmware text of the live header when it differs from the one the configuration
    // service reports (an older logger that leaves it out of the header).
    std::optional<std::string> headerFirmware;
    std::string fpga = "3.2";
    long long commentEvery = 0;     // a "##" comment line after every N data lines
    long long timeJumpAt = -1;      // this record's clock runs two days ahead (one record only)
    long long repeatHeaderAt = -1;  // the header block again before this record
    bool crlf = true;               // data and comment lines end with CR LF
    // Cloud relay login in front of the stream.
    bool relay = false;
    std::string relayPassword = "secret";
    std::string relayAnswer;  // forced answer: "ok", "401", "403", "404" or a text; empty: check the password
    // The configuration service (a second loopback port).
    bool config = false;
    int configPort = 0;           // 0: the system assigns one
    bool newerController = true;  // greeting holds the "Stravik-QZC:" prompt
    std::string filesDir;         // the job files it lists, sends and erases ("" : none)
    std::string commandLog;       // JSON lines of every received command ("" : standard output)
    std::string liveLog;          // bytes received on the live link are appended here ("" : dropped)
    long long noDoneAfter = -1;   // G commands after the first N of a connection get no "Done"
    bool wrongIndex = false;      // set-up replies carry the next index
    int replyDelayMs = 0;         // every reply waits this long
    long long dropAfter = 0;      // the connection is closed on its Nth command (0: never)
};

// Parses argv; false with a message in error (or with help set when --help was asked for).
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error, bool& help);
std::string SimUsage();
