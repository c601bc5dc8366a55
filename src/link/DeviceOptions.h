#pragma once
// Option records of the byte-stream devices.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ErrorRecord.h"

struct DeviceOptions {
    // Records per minute that a device's driver delivers at most; 60000 means no pacing.
    static constexpr std::int32_t kNoPacingRate = 60000;

    DeviceOptions() = default;
    explicit DeviceOptions(std::int32_t rate) : rate(rate) {}
    virtual ~DeviceOptions() = default;
    // A copy of the most derived record (a device keeps its own copy).
    virtual std::unique_ptr<DeviceOptions> Clone() const { return std::make_unique<DeviceOptions>(*this); }

    std::int32_t reserved = 0;
    std::int32_t rate = kNoPacingRate;
};

struct TcpOptions : DeviceOptions {
    TcpOptions() = default;
    TcpOptions(std::string host, std::int32_t port) : host(std::move(host)), port(port) {}
    std::unique_ptr<DeviceOptions> Clone() const override { return std::make_unique<TcpOptions>(*this); }
    // "host:port".
    std::string Describe() const;

    std::string host;  // name or dotted address
    std::int32_t port = 0;
    std::string password;
    std::string boxName;  // serial number of the logger reached through the cloud relay
    std::string companyName;
    std::int32_t companyId = 0;
    bool relay = false;  // the connection goes through the cloud relay
};

struct SerialOptions : DeviceOptions {
    SerialOptions() = default;
    SerialOptions(std::string portName, std::int32_t baudRate)
        : portName(std::move(portName)), baudRate(baudRate) {}
    std::unique_ptr<DeviceOptions> Clone() const override { return std::make_unique<SerialOptions>(*this); }
    // "port:baud".
    std::string Describe() const;

    std::string portName;  // a device path, or a bare name such as ttyUSB0 meaning /dev/ttyUSB0
    std::int32_t baudRate = 19200;
};

struct FileOptions : DeviceOptions {
    static constexpr std::size_t kPathCapacity = 259;  // characters

    FileOptions() : DeviceOptions(60) {}
    FileOptions(std::string_view path, std::int32_t rate) : DeviceOptions(rate) { SetPath(path); }
    std::unique_ptr<DeviceOptions> Clone() const override { return std::make_unique<FileOptions>(*this); }
    // Keeps at most kPathCapacity characters.
    void SetPath(std::string_view path);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
