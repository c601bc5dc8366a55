#pragma once
// Turns a source text of the read command into a device:
//   tcp://HOST:PORT, serial:PATH[@BAUD], file:PATH[?rate=RECORDS_PER_MINUTE], modbus:DEVICE (the
//   Modbus settings of the configuration in HELMSCOPE_HOME), mqtt://HOST:PORT/PREFIX/SERIAL (or
//   mqtts://), cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P] (the cloud relay, port 5002
//   by default, values percent-encoded; without password=, HELMSCOPE_CLOUD_PASSWORD gives it),
//   historian:CONNINFO?job=ID[&rate=N] (a job of the office historian, read as its data file).
#include <memory>
#include <string>

#include "link/Device.h"

struct ReadSource {
    std::unique_ptr<CDevice> device;
    bool csv = false;     // a file whose name ends in .csv
    bool viewer = false;  // a source another Helmscope publishes (MQTT): read as a remote viewer
    bool relay = false;   // the cloud relay (cloud://): the driver logs in first
};

// The source text as it may be shown or logged: a cloud:// password reads "********".
std::string SourceForDisplay(const std::string& text);

// The device for text (not opened yet); nothing with error set when the text is not a source.
// relayPassword and relayBox ("N/NAME") fill the TCP options of a cloud relay; for an MQTT source
// relayPassword and user are the broker's login.
bool MakeReadSource(const std::string& text, bool relay, const std::string& relayBox,
                    const std::string& relayPassword, ReadSource& out, std::string& error,
                    const std::string& user = {});
