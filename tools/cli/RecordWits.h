#pragma once
// `record --wits-serve HOST:PORT --wits-serial PATH[@BAUD] --wits-mapping FILE`: republishes the
// recorded job as WITS0 frames on a serial line and to TCP clients, as the desktop program's
// WITS0 outputs do (both may run at once).
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "document/TidemarkDoc.h"
#include "network/CommentForwarder.h"
#include "wits/WitsOutputs.h"

class RecordWits {
public:
    // Each false with error set when the value is malformed.
    bool ParseServe(const std::string& hostPort, std::string& error);
    bool ParseSerial(const std::string& pathBaud, std::string& error);
    void SetMapping(std::string path) { mapping_ = std::move(path); }
    bool Requested() const { return serve_ || serial_; }
    bool MappingWithoutOutput() const { return !mapping_.empty() && !Requested(); }

    // Starts what was asked for with the mapping's output rows (DefaultWITS0.csv of the base folder
    // without --wits-mapping). Prints "wits-serving" with the port, "wits-output" pane texts and
    // "error" lines; false when an output could not start. acceptComments: clients' "##" lines go
    // to the logger at `logger` (never when the data server asks a password).
    using Print = std::function<void(const nlohmann::json&)>;
    bool Start(CTidemarkDoc& doc, AppCore& app, platform::IUiHost& ui,
               std::optional<utility::LoggerEndpoint> logger, bool acceptComments, const Print& print);
    void Stop();

private:
    bool serve_ = false;
    std::string host_;
    int port_ = 0;
    bool serial_ = false;
    std::string serialPath_;
    int baud_ = wits::WitsLinkSettings::kDefaultBaudRate;
    std::string mapping_;
    std::unique_ptr<network::CommentForwarder> forwarder_;
    std::unique_ptr<wits::CWitsOutputs> outputs_;
};
