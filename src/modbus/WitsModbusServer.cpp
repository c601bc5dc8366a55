/*
 * Serves WITS0 values as Modbus TCP holding registers through libmodbus, with one CWitsModbusMap
 * store per source. OnWitsFrame fills the stores and Answer reads them, both under storeMutex_.
 * Start opens the listening socket and one thread, Run. Run polls a wake descriptor, the listener
 * and the clients, and handles one request at a time by pointing the shared libmodbus context at
 * that client's socket. The unit id picks the store, with unit 1 for source 0.
 */
#include "modbus/WitsModbusServer.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/Numbers.h"
#include "platform/SystemError.h"
#include "wits/WitsFrame.h"

namespace modbus {

namespace {

modbus_t* Ctx(void* p) {
    return static_cast<modbus_t*>(p);
}

double Rounded(double v, double lo, double hi) {
    // NaN becomes 0; other values are rounded and clamped before the integer cast, e.g. 40000.4
    // for an Int16 item gives 32767.
    if (std::isnan(v)) return 0;
    v = std::round(v);
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

std::vector<std::uint16_t> EncodeWitsItem(const wits::WitsItemDef& item, std::string_view valueText) {
    std::vector<std::uint16_t> regs;
    switch (item.type) {
        case wits::WitsItemType::Int16: {
            const auto v =
                static_cast<std::int16_t>(Rounded(platform::LeadingDouble(valueText), -32768, 32767));
            regs.push_back(static_cast<std::uint16_t>(v));
            break;
        }
        case wits::WitsItemType::Int32: {
            const auto v = static_cast<std::int32_t>(
                Rounded(platform::LeadingDouble(valueText), -2147483648.0, 2147483647.0));
            const auto u = static_cast<std::uint32_t>(v);
            // The high half goes in the first register: -2 gives 0xFFFF, then 0xFFFE.
            regs = {static_cast<std::uint16_t>(u >> 16), static_cast<std::uint16_t>(u & 0xFFFF)};
            break;
        }
        case wits::WitsItemType::Float32: {
            double d = platform::LeadingDouble(valueText);
            if (std::isnan(d)) d = 0;
            const float f = static_cast<float>(d);
            std::uint32_t u = 0;
            // memcpy carries the float's bit pattern; as with Int32, the upper half comes first,
            // e.g. 1.0f gives 0x3F80, then 0x0000.
            std::memcpy(&u, &f, sizeof u);
            regs = {static_cast<std::uint16_t>(u >> 16), static_cast<std::uint16_t>(u & 0xFFFF)};
            break;
        }
        case wits::WitsItemType::Ascii: {
            const std::size_t n = item.registers;
            regs.assign(n, 0);
            // Two characters per register, the first in the high byte. Longer text is cut and
            // shorter text leaves zero bytes, e.g. "ABC" in two registers gives 0x4142, 0x4300.
            for (std::size_t i = 0; i < valueText.size() && i < 2 * n; ++i) {
                const auto c = static_cast<std::uint16_t>(static_cast<unsigned char>(valueText[i]));
                regs[i / 2] |= static_cast<std::uint16_t>(i % 2 == 0 ? c << 8 : c);
            }
            break;
        }
    }
    return regs;
}

WitsModbusServer::WitsModbusServer(int sourceCount) {
    // A count below 1 still creates one store, so unit 1 always has one.
    for (int i = 0; i < (sourceCount < 1 ? 1 : sourceCount); ++i)
        stores_.push_back(std::make_unique<CWitsModbusMap>());
}

WitsModbusServer::~WitsModbusServer() {
    Stop();
}

void WitsModbusServer::OnWitsFrame(int source, const std::vector<std::string_view>& itemLines) {
    if (source < 0 || source >= static_cast<int>(stores_.size())) return;
    CWitsModbusMap& store = *stores_[static_cast<std::size_t>(source)];
    std::lock_guard lock(storeMutex_);
    for (const std::string_view text : itemLines) {
        const wits::WitsItemLine line = wits::DecodeWitsItemLine(text);
        // Ignored lines and identifiers missing from the table are skipped without a write.
        if (line.kind == wits::WitsItemLine::Kind::Ignored) continue;
        const wits::WitsItemDef* def = store.Item(line.id);
        if (!def) continue;
        const std::vector<std::uint16_t> regs = EncodeWitsItem(*def, line.valueText);
        // The store counts addresses from 1.
        store.WriteRegisters(def->reg + 1, regs.data(), static_cast<int>(regs.size()));
    }
}

std::uint16_t WitsModbusServer::Register(int source, int address) const {
    if (source < 0 || source >= static_cast<int>(stores_.size())) return 0;
    std::lock_guard lock(storeMutex_);
    return stores_[static_cast<std::size_t>(source)]->Register(address);
}

platform::ErrorRecord WitsModbusServer::Start(const std::string& bindAddress, int port) {
    Stop();
    platform::ErrorRecord result;
    // An empty address or "ALL" passes NULL to libmodbus, which then listens on every interface.
    const bool any = bindAddress.empty() || bindAddress == "ALL";
    modbus_t* ctx = modbus_new_tcp(any ? nullptr : bindAddress.c_str(), port);
    if (!ctx) {
        const int e = errno;
        return platform::ErrorRecord{true, e, platform::FormatSystemError("creating the Modbus server", e)};
    }
    const int fd = modbus_tcp_listen(ctx, kMaxClients);
    if (fd < 0) {
        const int e = errno;
        std::string text = "The Modbus server could not listen on " +
                           (any ? std::string("every address") : bindAddress) + ", port " +
                           std::to_string(port) + ". Error details: " + platform::SystemErrorText(e);
        if (e == EACCES && port > 0 && port < 1024)
            text +=
                ". Ports below 1024 need the bind privilege on Linux (run with CAP_NET_BIND_SERVICE or "
                "choose "
                "a port of 1024 or more); WITS0 input goes on without the Modbus server.";
        modbus_free(ctx);
        return platform::ErrorRecord{true, e, text};
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // The bound port is read back, so a request for port 0 records the one the system chose.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port_ = ntohs(addr.sin_port);
    modbus_set_byte_timeout(ctx, 0, kByteTimeoutMs * 1000);
    // A server context uses its response time-out only as the pause before an exception reply
    // that flushes a bad request (a count out of range). At libmodbus's default (0.5 s) that reply
    // arrives just as a client with the same default gives up; 0.1 s still lets the rest of a bad
    // request arrive and be dropped.
    modbus_set_response_timeout(ctx, 0, 100 * 1000);
    ctx_ = ctx;
    listenFd_ = fd;
    stop_ = false;
    // Clearing the wake descriptor keeps a signal left by the last Stop from ending the new loop
    // at once.
    wake_.Clear();
    thread_ = std::thread([this] { Run(); });
    return result;
}

void WitsModbusServer::Stop() {
    if (thread_.joinable()) {
        // stop_ is set before the signal, so Run sees it when poll returns.
        stop_ = true;
        wake_.Signal();
        thread_.join();
    }
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    if (ctx_) {
        // The context still holds the last client socket from Serve, which Run has closed; it is
        // set to -1 before the free.
        modbus_set_socket(Ctx(ctx_), -1);
        modbus_free(Ctx(ctx_));
    }
    ctx_ = nullptr;
}

void WitsModbusServer::Run() {
    std::vector<int> clients;
    while (!stop_) {
        std::vector<pollfd> fds;
        fds.push_back({wake_.fd(), POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const int c : clients) fds.push_back({c, POLLIN, 0});
        // No time-out: only the wake descriptor, a new connection or client traffic ends the wait,
        // and an interrupted poll simply polls again.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stop_) break;
        if (fds[1].revents & POLLIN) {
            const int c = accept(listenFd_, nullptr, nullptr);
            if (c >= 0) {
                // Beyond kMaxClients, a connection is accepted and closed at once rather than left
                // waiting in the backlog.
                if (static_cast<int>(clients.size()) < kMaxClients) {
                    // A client that sends requests without reading the answers cannot hold the
                    // server: a reply that finds no room within this time fails that client.
                    const timeval tv{1, 0};
                    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                    clients.push_back(c);
                } else {
                    close(c);
                }
            }
        }
        // Entries from index 2 follow clients as it stood when fds was built. A client accepted in
        // this pass waits for the next poll, and Serve can erase from clients without disturbing
        // fds.
        for (std::size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Serve(fds[i].fd, clients);
    }
    for (const int c : clients) close(c);
}

void WitsModbusServer::Serve(int fd, std::vector<int>& clients) {
    modbus_t* ctx = Ctx(ctx_);
    modbus_set_socket(ctx, fd);
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    // A hang-up or error makes modbus_receive fail, so the client is closed and removed below.
    const int rc = modbus_receive(ctx, query);
    if (rc > 0) {
        Answer(query, rc);
        return;
    }
    if (rc == 0) return;  // a request for another device (not in TCP) or nothing complete
    close(fd);
    std::erase(clients, fd);
}

void WitsModbusServer::Answer(const std::uint8_t* query, int length) {
    modbus_t* ctx = Ctx(ctx_);
    const int header = modbus_get_header_length(ctx);  // 7: the MBAP header ends with the unit id
    // Unit 0 and units past the store count get a gateway-target exception.
    const int unit = query[header - 1];
    const int function = query[header];
    if (unit < 1 || unit > static_cast<int>(stores_.size())) {
        modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_GATEWAY_TARGET);
        return;
    }
    if (function != MODBUS_FC_READ_HOLDING_REGISTERS) {
        modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        return;
    }
    const int address = (query[header + 1] << 8) | query[header + 2];
    const int count = (query[header + 3] << 8) | query[header + 4];
    // libmodbus checks the count and the range against a mapping that covers just the request.
    const bool fits = count >= 1 && count <= MODBUS_MAX_READ_REGISTERS && address + count <= 65536;
    modbus_mapping_t* map = modbus_mapping_new_start_address(0, 0, 0, 0, static_cast<unsigned>(address),
                                                             static_cast<unsigned>(fits ? count : 0), 0, 0);
    if (!map) {
        modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        return;
    }
    if (fits) {
        std::lock_guard lock(storeMutex_);
        const CWitsModbusMap& store = *stores_[static_cast<std::size_t>(unit - 1)];
        // Addresses here count from 0, while OnWitsFrame passed def->reg + 1 to the 1-based
        // WriteRegisters, so an item's reg is its address on the wire.
        for (int i = 0; i < count; ++i) map->tab_registers[i] = store.Register(address + i);
    }
    modbus_reply(ctx, query, length, map);
    modbus_mapping_free(map);
}

}  // namespace modbus
