/*
 * Turns a WITS0 source string from the command line into either one serial line (a path and a baud
 * rate) or a list of TCP link settings, then builds the matching device, an optional Modbus server
 * and a driver factory. Prepare must run first: it fills serial_, path_, baud_ and sources_, which
 * StartModbus, TakeDevice and Factory all read. StartModbus sizes the server by the number of
 * sources. It must come before TakeDevice and Factory, since both pass server_.get() on as the
 * item sink, which is null when no server was made. Serial input gets a CWitsDriver through
 * Factory; network input gets an empty factory and a CMultiWitsDevice over all the sources.
 */
#include "WitsSource.h"

#include <charconv>

#include "app/Config.h"
#include "link/SerialDevice.h"
#include "network/ServerTexts.h"
#include "wits/MultiWitsDevice.h"
#include "wits/WitsDriver.h"
#include "wits/WitsInputSettings.h"
#include "wits/WitsMappingFile.h"

namespace {

// Accepts only a whole, non-empty decimal that fits in int: "9600" passes, while "96x0", "" or a
// value beyond int range fail, because from_chars must consume every character and report no
// error.
bool ToInt(std::string_view text, int& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

}  // namespace

// Only the prefix decides here; the rest of the text is checked later by WitsCliInput::Prepare.
bool IsWitsSource(const std::string& text) {
    return text.rfind("wits-serial:", 0) == 0 || text.rfind("wits-tcp://", 0) == 0;
}

bool WitsCliInput::Prepare(const std::string& source, const std::string& mappingFile, const AppCore& app,
                           std::string& error) {
    if (source.rfind("wits-serial:", 0) == 0) {
        serial_ = true;
        // 12 is the length of "wits-serial:", so "wits-serial:/dev/ttyS0@19200" leaves
        // "/dev/ttyS0@19200".
        path_ = source.substr(12);
        // The last '@' splits off the baud, so "/dev/ttyS0@19200" gives the path "/dev/ttyS0" and
        // baud 19200; without an '@', baud_ keeps its default.
        const std::size_t at = path_.rfind('@');
        if (at != std::string::npos) {
            if (!ToInt(std::string_view(path_).substr(at + 1), baud_) || baud_ <= 0) {
                error = "a WITS0 serial source is wits-serial:PATH[@BAUD]";
                return false;
            }
            path_.resize(at);
        }
        if (path_.empty()) {
            error = "a WITS0 serial source is wits-serial:PATH[@BAUD]";
            return false;
        }
        // One default settings entry gives the mapping loop below, and Factory, which reads
        // sources_[0], a slot for the serial line.
        sources_.resize(1);
    } else {
        std::string rest = source.substr(11);
        std::size_t start = 0;
        // start can equal rest.size() after a trailing comma, which yields an empty piece and so
        // the format error.
        while (start <= rest.size()) {
            const std::size_t comma = rest.find(',', start);
            const std::string one =
                rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // rfind takes the last colon, so "host:502" gives host "host" and port 502; a piece
            // with no host (":502"), port 0 or a port above 65535 is rejected.
            const std::size_t colon = one.rfind(':');
            int port = 0;
            if (colon == std::string::npos || colon == 0 ||
                !ToInt(std::string_view(one).substr(colon + 1), port) || port <= 0 || port > 65535) {
                error = "a WITS0 network source is wits-tcp://HOST:PORT[,HOST:PORT...]";
                return false;
            }
            wits::WitsLinkSettings s;
            s.host = one.substr(0, colon);
            s.port = port;
            s.downloadType = wits::kNetworkDownloadType;
            sources_.push_back(std::move(s));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // The count is checked only after every piece has parsed, so a malformed piece reports its
        // format error first.
        if (sources_.size() > static_cast<std::size_t>(wits::kMaxWitsNetworkSources)) {
            error = "at most four WITS0 network sources";
            return false;
        }
    }
    // Each source i gets the input mapping that LoadInputMapping returns for index i.
    for (std::size_t i = 0; i < sources_.size(); ++i)
        sources_[i].fields = wits::LoadInputMapping(app, static_cast<int>(i));
    if (!mappingFile.empty()) {
        wits::WitsMappingFile file;
        platform::ErrorRecord e;
        if (!file.Read(mappingFile, &e)) {
            error = "--wits-mapping: cannot read " + mappingFile + ": " + e.message;
            return false;
        }
        // A mapping file replaces only source 0's fields; other network sources keep what the loop
        // above loaded.
        sources_[0].fields = file.inputFields;
    }
    // Only network input goes through NumberNetworkFields, which receives the whole source list at
    // once.
    if (!serial_) wits::NumberNetworkFields(sources_);
    return true;
}

bool WitsCliInput::StartModbus(const std::string& serveSpec, const AppCore& app,
                               const std::function<void(const nlohmann::json&)>& print, std::string& error) {
    // An explicit serveSpec takes precedence over the configuration; "ALL" is the address used
    // when the configuration supplies only the port.
    std::string address = "ALL";
    int port = 0;
    if (!serveSpec.empty()) {
        const auto at = network::ParseBindEndpoint(serveSpec);
        if (!at) {
            error = "--modbus-serve takes HOST:PORT (port 0 lets the system choose)";
            return false;
        }
        address = at->address;
        port = at->port;
    } else {
        const wits::WitsInputConfig config = wits::ReadWitsInputConfig(app.Configuration());
        // Modbus disabled in the configuration is not an error: no server is made and server_
        // stays null.
        if (!config.modbusEnabled) return true;
        port = config.modbusPort;
    }
    // One server slot per source: 1 for serial input, N for N network sources.
    server_ = std::make_unique<modbus::WitsModbusServer>(static_cast<int>(sources_.size()));
    const platform::ErrorRecord e = server_->Start(address, port);
    // A start failure is reported as an event and still returns true, so the input runs on;
    // server_ is kept.
    if (e.failed) {
        print({{"kind", "error"}, {"text", e.message}});
        return true;
    }
    print({{"kind", "modbus-serving"}, {"port", server_->Port()}});
    return true;
}

// Serial input is a plain serial device whose bytes the driver from Factory decodes; network input
// is one device over all sources, given the server as its item sink.
std::unique_ptr<CDevice> WitsCliInput::TakeDevice() {
    if (serial_) return std::make_unique<CSerialDevice>(SerialOptions(path_, baud_));
    auto device = std::make_unique<wits::CMultiWitsDevice>(sources_);
    device->SetItemSink(server_.get());
    return device;
}

// An empty factory leaves the document on its default driver.
CTidemarkDoc::DriverFactory WitsCliInput::Factory() {
    if (!serial_) return {};
    // The lambda captures the settings by copy, so it does not depend on sources_ afterwards; the
    // sink pointer is not owned, and server_ must outlive the driver.
    const wits::WitsLinkSettings source = sources_[0];
    wits::IWitsItemSink* sink = server_.get();
    return [source, sink](IDataHandler* handler,
                          std::unique_ptr<CDevice> device) -> std::unique_ptr<CTidemarkBaseDriver> {
        auto driver = std::make_unique<wits::CWitsDriver>(handler, std::move(device), source);
        driver->SetItemSink(sink);
        return driver;
    };
}
