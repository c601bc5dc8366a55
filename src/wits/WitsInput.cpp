/*
 * Holds one document's WITS0 input configuration and wires it into that document. A section reader
 * reloads the configuration whenever witsConfiguration is read. A driver maker builds the serial
 * CWitsDriver from source 0 each time the document connects with the serial driver kind. The
 * starting methods set the document's driver kind first and then hand a device to the caller's
 * Connect. The noted serial driver, checked against the document's running kind, decides whether a
 * change of settings can reach a live driver. The item server is restarted only when the port or
 * address differs from the ones it last listened on.
 */
#include "wits/WitsInput.h"

#include "app/AppCore.h"
#include "app/Config.h"
#include "link/SerialDevice.h"

namespace wits {

WitsInput::WitsInput(AppCore& app, CTidemarkDoc& doc, IWitsItemServer& server)
    : app_(app), doc_(doc), server_(server) {
    // The configuration is read once here, then again through the section reader each time the
    // document reads that section.
    config_ = LoadWitsInput(app_.Configuration(), app_);
    bindAddress_ = doc_.ServerSettings().ip;
    doc_.SetSectionReader(CTidemarkDoc::LaterSection::kWitsConfiguration,
                          [this](const Config& config) { config_ = LoadWitsInput(config, app_); });
    // The document makes the serial input's driver whenever its driver kind says so (the first
    // connection and every reconnection): each takes source 0 as it is then and is noted here, so
    // that a reconfiguration reaches it.
    doc_.SetDriverMaker(CTidemarkDoc::DriverKind::kWitsSerial,
                        [this](IDataHandler* handler,
                               std::unique_ptr<CDevice> device) -> std::unique_ptr<CTidemarkBaseDriver> {
                            // Source 0 must exist before it is indexed; a configuration emptied
                            // through SetConfiguration would otherwise leave nothing to index.
                            if (config_.sources.empty()) config_.sources.emplace_back();
                            auto driver =
                                std::make_unique<CWitsDriver>(handler, std::move(device), config_.sources[0]);
                            driver->SetItemSink(&server_);
                            // Only a raw pointer is kept: the document owns the driver.
                            // SerialInputRunning checks the document's kind before this pointer is
                            // used.
                            serialDriver_ = driver.get();
                            return driver;
                        });
}

WitsInput::~WitsInput() {
    // Both callbacks capture this object, so they are cleared before it goes away.
    doc_.SetSectionReader(CTidemarkDoc::LaterSection::kWitsConfiguration, nullptr);
    doc_.SetDriverMaker(CTidemarkDoc::DriverKind::kWitsSerial, nullptr);
}

bool WitsInput::Save(std::string& error) {
    error.clear();
    WriteWitsInputConfig(app_.Configuration(), config_);
    bool ok = true;
    for (std::size_t i = 0; i < config_.sources.size(); ++i) {
        std::string e;
        // SaveInputMapping runs first in the condition, so every source's file is still written
        // after a failure. The && ok keeps the first failure's text in error.
        if (!SaveInputMapping(app_, static_cast<int>(i), config_.sources[i].fields, e) && ok) {
            ok = false;
            error = "Could not save WITS0 configuration to " +
                    app_.BaseFolderFile(InputMappingFileName(static_cast<int>(i))) + ". Error: " + e;
        }
    }
    // The configuration file is saved even when a mapping failed; its failure is reported only
    // when nothing failed before it.
    if (!app_.Configuration().SaveConfig() && ok) {
        ok = false;
        error = "Could not save the configuration file " + app_.Configuration().Path();
    }
    return ok;
}

bool WitsInput::SerialInputRunning() const {
    // The driver noted last is the running one while the document's driver is of the serial kind.
    return serialDriver_ && doc_.RunningDriverKind() == CTidemarkDoc::DriverKind::kWitsSerial;
}

void WitsInput::ReconfigureSerialInput() {
    if (SerialInputRunning() && !config_.sources.empty()) serialDriver_->ApplySettings(config_.sources[0]);
}

std::unique_ptr<CDevice> WitsInput::MakeSerialDevice(const SerialOptions& options) {
    // The kind is set before the device is returned, so the connection that follows, or a
    // reconnection, goes through the serial driver maker registered in the constructor.
    doc_.SetDriverKind(CTidemarkDoc::DriverKind::kWitsSerial);
    return std::make_unique<CSerialDevice>(options);
}

bool WitsInput::StartWitsSerialInput(const SerialOptions& options, const Connect& connect) {
    if (config_.sources.empty()) config_.sources.emplace_back();
    if (SerialInputRunning()) {
        ReconfigureSerialInput();
        return true;
    }
    // The empty factory leaves the choice of driver to the document, which picks it by the kind
    // just set.
    return connect(MakeSerialDevice(options), {});
}

std::vector<WitsLinkSettings> WitsInput::NetworkSources() const {
    std::vector<WitsLinkSettings> out;
    // The limit counts positions, not TCP sources. For sources [serial, tcp, tcp, tcp, tcp], only
    // positions 1 to 3 qualify, which gives three.
    for (std::size_t i = 0;
         i < config_.sources.size() && i < static_cast<std::size_t>(kMaxWitsNetworkSources); ++i)
        if (config_.sources[i].downloadType == kNetworkDownloadType) out.push_back(config_.sources[i]);
    return out;
}

std::unique_ptr<CMultiWitsDevice> WitsInput::MakeNetworkDevice() {
    auto device = std::make_unique<CMultiWitsDevice>(NetworkSources());
    device->SetItemSink(&server_);
    return device;
}

std::string WitsInput::OpenFailureText(const CMultiWitsDevice& device, const std::string& details) {
    // A device with one source, or none, gets the single-source wording.
    if (device.SourceCount() <= 1)
        return "Connection could not be established to the given source. Error detail:\r\n" + details;
    return "Connection could not be established with some of the input sources. Error Deatils:\r\n" + details;
}

bool WitsInput::ConnectNetworkDevice(std::unique_ptr<CMultiWitsDevice> device, const Connect& connect) {
    // The merged stream is logger text.
    doc_.SetDriverKind(CTidemarkDoc::DriverKind::kLoggerLink);
    return connect(std::move(device), {});
}

std::string WitsInput::ApplyModbusServer() {
    if (!config_.modbusEnabled) {
        server_.Stop();
        // Resetting the port means a later re-enable never matches the check below and always
        // starts the server.
        serverPort_ = -1;
        return {};
    }
    // Example: running on port 502 at "ALL" with the configuration unchanged returns at once. A
    // new port or bind address falls through to Start.
    if (server_.Running() && serverPort_ == config_.modbusPort && serverAddress_ == bindAddress_) return {};
    const platform::ErrorRecord e = server_.Start(bindAddress_, config_.modbusPort);
    if (e.failed) {
        // After a failed start nothing counts as listening, so the next call tries again.
        serverPort_ = -1;
        return e.message;
    }
    serverPort_ = config_.modbusPort;
    serverAddress_ = bindAddress_;
    return {};
}

}  // namespace wits
