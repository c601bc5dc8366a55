#pragma once
// The document's WITS0 input: the source list it holds (read from witsConfiguration at each new
// document, mappings from DefaultWITS<n>.csv), the steps that start the serial and the network
// input, and the item server (the WITS-to-Modbus server, given by the owner) that serves what they
// receive when witsToModbus/modbusEnabled is set. Lives beside the document (the document's module
// sits below this one) and is owned by whoever owns the document.
#include <functional>
#include <memory>
#include <string>

#include "document/TidemarkDoc.h"
#include "link/DeviceOptions.h"
#include "wits/MultiWitsDevice.h"
#include "wits/WitsDriver.h"
#include "wits/WitsInputSettings.h"
#include "wits/WitsItemSink.h"

class AppCore;

namespace wits {

class WitsInput {
public:
    // Connects a device as the source with a driver factory (the view's connection with its label,
    // or the document's ConnectDevice); true when connected.
    using Connect = std::function<bool(std::unique_ptr<CDevice>, CTidemarkDoc::DriverFactory)>;

    // Registers the reader of witsConfiguration with the document. app, doc and server outlive
    // this object; the server also outlives every driver and device made here (they feed it).
    WitsInput(AppCore& app, CTidemarkDoc& doc, IWitsItemServer& server);
    ~WitsInput();

    const WitsInputConfig& Configuration() const { return config_; }
    // Replaces the configuration (mappings included) without saving.
    void SetConfiguration(WitsInputConfig config) { config_ = std::move(config); }
    // Writes witsConfiguration and every source's input rows and saves the configuration file;
    // false with the first failure's text.
    bool Save(std::string& error);

    // Where the Modbus server listens ("ALL": every address). The data server's address by default.
    void SetModbusBindAddress(std::string address) { bindAddress_ = std::move(address); }

    // The serial input with source 0: reconfigures a running serial input, else sets the
    // document's driver kind to the serial WITS0 input and connects a serial device through
    // connect (the document then makes the CWitsDriver). The configuration is not saved here.
    bool StartWitsSerialInput(const SerialOptions& options, const Connect& connect);
    // Whether the document's running driver is the serial input's (its driver kind).
    bool SerialInputRunning() const;
    // A serial device for the serial input, with the document's driver kind set for the
    // connection that follows (also for reconnections: a click on the label, timer 1).
    std::unique_ptr<CDevice> MakeSerialDevice(const SerialOptions& options);
    // Reconfigures the running serial input with source 0 (nothing when none runs).
    void ReconfigureSerialInput();

    // The network sources: the first four configured sources that are TCP sources (downloadType 2).
    std::vector<WitsLinkSettings> NetworkSources() const;
    // A device for the network sources (not opened; the Modbus server is its sink).
    std::unique_ptr<CMultiWitsDevice> MakeNetworkDevice();
    // The error box's text for a device whose Open failed.
    static std::string OpenFailureText(const CMultiWitsDevice& device, const std::string& details);
    // Connects an opened network device in logger-text mode through connect.
    bool ConnectNetworkDevice(std::unique_ptr<CMultiWitsDevice> device, const Connect& connect);

    // Starts, moves or stops the item server as the configuration says. "" when it is off or
    // listening; otherwise the failure's text (the input goes on without the server).
    std::string ApplyModbusServer();

private:
    AppCore& app_;
    CTidemarkDoc& doc_;
    WitsInputConfig config_;
    std::string bindAddress_;
    IWitsItemServer& server_;
    int serverPort_ = -1;  // the configured port it listens on
    std::string serverAddress_;
    CWitsDriver* serialDriver_ = nullptr;  // the serial input's driver made last
};

}  // namespace wits
