/*
 * Parses the WITS0 command-line options, then builds one WITS0 output object over the document
 * that sends frames on a serial line, to TCP clients, or both. Start reads the configuration's
 * WITS0 output link and replaces its field rows with those of the given mapping file or the
 * application's default mapping. It then applies the serial path and speed and starts each
 * requested output in turn, serial first. Pane text, client connections and errors are printed as
 * JSON lines. Stop destroys the outputs before the comment forwarder they were built with.
 */
#include "RecordWits.h"

#include "app/AppCore.h"
#include "network/ServerTexts.h"
#include "platform/Numbers.h"
#include "wits/WitsMappingFile.h"
#include "wits/WitsSettings.h"

bool RecordWits::ParseServe(const std::string& hostPort, std::string& error) {
    const std::optional<network::BindEndpoint> at = network::ParseBindEndpoint(hostPort);
    if (!at) {
        error = "--wits-serve takes HOST:PORT (port 0 lets the system choose)";
        return false;
    }
    host_ = at->address;
    port_ = at->port;
    serve_ = true;
    return true;
}

// Splits at the last '@', so "COM3@9600" gives path "COM3" and speed 9600. "COM3@", "COM3@96x",
// "COM3@0" and "@9600" are refused, and a value without '@' keeps the default speed.
bool RecordWits::ParseSerial(const std::string& pathBaud, std::string& error) {
    std::string path = pathBaud;
    const std::size_t at = pathBaud.rfind('@');
    if (at != std::string::npos) {
        std::size_t used = 0;
        const std::string baud = pathBaud.substr(at + 1);
        baud_ = platform::LeadingInt(baud, &used);
        if (used == 0 || used != baud.size() || baud_ <= 0) {
            error = "--wits-serial takes PATH[@BAUD] with a positive speed";
            return false;
        }
        path = pathBaud.substr(0, at);
    }
    if (path.empty()) {
        error = "--wits-serial takes PATH[@BAUD]";
        return false;
    }
    serialPath_ = path;
    serial_ = true;
    return true;
}

bool RecordWits::Start(CTidemarkDoc& doc, AppCore& app, platform::IUiHost& ui,
                       std::optional<utility::LoggerEndpoint> logger, bool acceptComments,
                       const Print& print) {
    wits::WitsLinkSettings settings;
    wits::ReadWitsOutputLink(app.Configuration(), settings);
    // An empty mapping path means the application's own output rows; a given file that cannot be
    // read fails Start before any output object is built.
    if (mapping_.empty()) {
        settings.fields = wits::LoadOutputMapping(app);
    } else {
        wits::WitsMappingFile file;
        platform::ErrorRecord e;
        if (!file.Read(mapping_, &e)) {
            print({{"kind", "error"},
                   {"text", "The WITS0 mapping " + mapping_ + " cannot be read: " + e.message}});
            return false;
        }
        settings.fields = file.outputFields;
    }
    forwarder_ = std::make_unique<network::CommentForwarder>([logger] { return logger; });
    outputs_ = std::make_unique<wits::CWitsOutputs>(doc, ui, forwarder_.get());
    outputs_->SetPaneHandler([print](const std::string& text, bool active) {
        print({{"kind", "wits-output"}, {"text", text}, {"active", active}});
    });
    // Settings are applied once here so a network-only run gets them; a serial run applies them
    // again carrying its path and speed.
    outputs_->SetSettings(settings);
    if (serial_) {
        settings.comport = serialPath_;
        settings.baudRate = baud_;
        outputs_->SetSettings(settings);
        // A serial failure returns false with no "error" line printed here, and the network output
        // is then not attempted.
        if (!outputs_->StartSerialOutput(SerialOptions(serialPath_, baud_))) return false;
    }
    if (serve_) {
        outputs_->SetNetworkPort(port_);
        auto notice = [print](int port, bool connected) {
            print({{"kind", "wits-client"}, {"port", port}, {"connected", connected}});
        };
        // ListeningPort is printed rather than port_ because a requested port of 0 leaves the
        // choice to the system.
        if (!outputs_->StartNetworkOutput(host_, acceptComments, notice)) {
            print({{"kind", "error"}, {"text", outputs_->NetworkError().message}});
            return false;
        }
        print({{"kind", "wits-serving"}, {"port", outputs_->ListeningPort()}});
    }
    return true;
}

void RecordWits::Stop() {
    // The outputs were given the forwarder as a raw pointer, so they must go first.
    outputs_.reset();
    forwarder_.reset();
}
