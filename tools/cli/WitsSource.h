#pragma once
// WITS0 input sources of read and record:
//   wits-serial:PATH[@BAUD]              one WITS0 line, decoded by CWitsDriver (default 9600 baud)
//   wits-tcp://HOST:PORT[,HOST:PORT...]  up to four TCP sources merged into one line a second
// Source n takes the input rows of DefaultWITS<n>.csv in the home folder; --wits-mapping FILE
// replaces source 0's. The received items are served over Modbus TCP with --modbus-serve
// HOST:PORT, or as the configuration's witsConfiguration/witsToModbus says.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "modbus/WitsModbusServer.h"
#include "wits/WitsField.h"

bool IsWitsSource(const std::string& text);

class WitsCliInput {
public:
    // Parses the source and reads the mappings; false with error.
    bool Prepare(const std::string& source, const std::string& mappingFile, const AppCore& app,
                 std::string& error);
    // Starts the Modbus server when serveSpec (HOST:PORT) is given or the configuration enables
    // it, and prints {"kind":"modbus-serving","port":N}. A failure is printed as an error event
    // and the input goes on (false is returned only for a malformed serveSpec).
    bool StartModbus(const std::string& serveSpec, const AppCore& app,
                     const std::function<void(const nlohmann::json&)>& print, std::string& error);

    bool Serial() const { return serial_; }
    // The device, not opened (once).
    std::unique_ptr<CDevice> TakeDevice();
    // The driver the document uses for the device (empty: the logger-text driver).
    CTidemarkDoc::DriverFactory Factory();

private:
    bool serial_ = false;
    std::string path_;
    int baud_ = 9600;
    std::vector<wits::WitsLinkSettings> sources_;
    std::unique_ptr<modbus::WitsModbusServer> server_;
};
