#pragma once
// The WITS items that the WITS0 input receives, served as Modbus holding registers over Modbus TCP
// (libmodbus frames and answers the requests).
//
// Item RRII sits at PDU address = its register in the WITS-to-Modbus map (0108 at 17), read with
// function 0x03. Int16: the value rounded, signed; Int32 and Float32: big-endian, high word
// first; Ascii: two characters a register, the first in the high byte, NUL-padded. Source n
// answers as unit id n + 1; another unit id gets exception 0x0B, another function 0x01.
//
// Threads: one server thread polls the listening socket, the clients and a wake-up descriptor;
// received frames are written into the register stores by the input's threads under one lock.
// At most kMaxClients connections are served at once; a further one is accepted and closed at
// once (the full rule), so a crowd of clients cannot starve the served ones.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modbus/WitsModbusMap.h"
#include "platform/ErrorRecord.h"
#include "platform/WakeFd.h"
#include "wits/WitsItemSink.h"

namespace modbus {

// The registers of one item for its value text (Ascii keeps the text, the others read a number:
// NaN and garbage give 0, values beyond the type's range are clamped).
std::vector<std::uint16_t> EncodeWitsItem(const wits::WitsItemDef& item, std::string_view valueText);

class WitsModbusServer : public wits::IWitsItemServer {
public:
    static constexpr int kMaxClients = 16;
    static constexpr int kByteTimeoutMs = 500;  // a request's bytes must follow each other within this

    explicit WitsModbusServer(int sourceCount);
    ~WitsModbusServer() override;
    WitsModbusServer(const WitsModbusServer&) = delete;
    WitsModbusServer& operator=(const WitsModbusServer&) = delete;

    // Listens on bindAddress ("ALL" or "": every local address) and port (0: the system
    // chooses). A failure leaves nothing running; its text says when the port needs the bind
    // privilege.
    platform::ErrorRecord Start(const std::string& bindAddress, int port) override;
    void Stop() override;
    bool Running() const override { return thread_.joinable(); }
    int Port() const { return port_; }

    void OnWitsFrame(int source, const std::vector<std::string_view>& itemLines) override;
    // A register of source's store (0 when never written); for tests and the dialogs.
    std::uint16_t Register(int source, int address) const;

private:
    void Run();
    void Serve(int fd, std::vector<int>& clients);
    void Answer(const std::uint8_t* query, int length);

    std::vector<std::unique_ptr<CWitsModbusMap>> stores_;
    mutable std::mutex storeMutex_;
    void* ctx_ = nullptr;  // modbus_t
    int listenFd_ = -1;
    int port_ = 0;
    platform::WakeFd wake_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace modbus
