/*
 * Opens a pseudo-terminal, sets its terminal side raw and points a libmodbus RTU context at the
 * master end; a thread started last runs Serve, which polls the master, receives each request,
 * records it and answers it in the current mode. Fill rewrites the register map before every reply
 * from the whole seconds since construction. SetMode and Requests share mode_, after_, answered_
 * and requests_ with the serving thread under m_. The destructor stops and joins that thread
 * before it frees the context and mapping and closes the descriptors.
 */
#include "support/ModbusSlavePeer.h"

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

ModbusSlavePeer::ModbusSlavePeer(int slave, Mode mode, int after)
    : slave_(slave), mode_(mode), after_(after) {
    int slaveFd = -1;
    char name[256] = "";
    // On failure path_ stays empty, so Started() is false and no thread runs.
    if (::openpty(&master_, &slaveFd, name, nullptr, nullptr) < 0) return;
    termios tio{};
    ::tcgetattr(slaveFd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveFd, TCSANOW, &tio);
    slaveKeep_ = slaveFd;  // no hang-up on the master side between the device's opens
    // The device name is never opened: modbus_set_socket below gives the context the master
    // descriptor instead.
    modbus_t* ctx = modbus_new_rtu("-", 9600, 'N', 8, 1);
    if (!ctx) return;
    modbus_set_slave(ctx, slave_);
    modbus_set_socket(ctx, master_);
    // modbus_receive waits at most one second for a request, which bounds how long Serve can miss
    // stop_.
    modbus_set_indication_timeout(ctx, 1, 0);
    ctx_ = ctx;
    mapping_ = modbus_mapping_new(0, 0, kRegisters, 0);
    start_ = std::chrono::steady_clock::now();
    path_ = name;
    // Started last, once ctx_, mapping_, start_ and path_ are set, because Serve reads them
    // without the lock.
    thread_ = std::thread([this] { Serve(); });
}

ModbusSlavePeer::~ModbusSlavePeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (ctx_) {
        // The context stops referring to master_, which is closed below on its own.
        modbus_set_socket(static_cast<modbus_t*>(ctx_), -1);
        modbus_free(static_cast<modbus_t*>(ctx_));
    }
    if (mapping_) modbus_mapping_free(static_cast<modbus_mapping_t*>(mapping_));
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
    if (master_ >= 0) ::close(master_);
}

void ModbusSlavePeer::SetMode(Mode mode, int after) {
    std::lock_guard lock(m_);
    mode_ = mode;
    after_ = after;
    // Resetting answered_ counts `after` from this call: SetMode(Mode::Exception, 2) answers the
    // next two requests normally and the third onward with an exception.
    answered_ = 0;
}

std::vector<std::vector<unsigned char>> ModbusSlavePeer::Requests() {
    std::lock_guard lock(m_);
    return requests_;
}

void ModbusSlavePeer::Fill(int n) {
    auto* map = static_cast<modbus_mapping_t*>(mapping_);
    // At n = 3 address 5 holds 8; addresses 0-3 and 9 are overwritten below.
    for (int a = 0; a < kRegisters; ++a) map->tab_registers[a] = static_cast<std::uint16_t>(a + n);
    // IEEE singles, most significant half in the lower register.
    for (const auto& [address, value] : {std::pair{0, FloatAt0(n)}, std::pair{2, FloatAt2(n)}}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // 10.5f has the bits 0x41280000, so at n = 0 register 0 holds 0x4128 and register 1 holds
        // 0x0000.
        map->tab_registers[address] = static_cast<std::uint16_t>(bits >> 16);
        map->tab_registers[address + 1] = static_cast<std::uint16_t>(bits & 0xFFFF);
    }
    // Through int16 so that a negative value keeps its two's complement bits: at n = 0, -100 is
    // stored as 0xFF9C.
    map->tab_registers[9] = static_cast<std::uint16_t>(static_cast<std::int16_t>(IntAt9(n)));
}

void ModbusSlavePeer::Serve() {
    auto* ctx = static_cast<modbus_t*>(ctx_);
    auto* map = static_cast<modbus_mapping_t*>(mapping_);
    std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 100 ms bound lets the loop see stop_ when no request arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int rc = modbus_receive(ctx, query);
        if (rc <= 0) continue;  // not for this slave, a broken frame or nothing within a second
        Mode mode;
        {
            std::lock_guard lock(m_);
            requests_.emplace_back(query, query + rc);
            // The first after_ requests since the last SetMode get Normal replies whatever the
            // mode.
            mode = answered_ >= after_ ? mode_ : Mode::Normal;
            ++answered_;
        }
        const int n = static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
                .count());
        Fill(n);
        switch (mode) {
            case Mode::Normal:
                modbus_reply(ctx, query, rc, map);
                break;
            case Mode::Silent:
                break;
            case Mode::Exception:
                modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
                break;
            case Mode::WrongSlave: {
                // The reply names another slave: libmodbus answers with the request's ID.
                const int other = slave_ == 7 ? 8 : 7;
                query[0] = static_cast<std::uint8_t>(other);
                modbus_set_slave(ctx, other);
                modbus_reply(ctx, query, rc, map);
                modbus_set_slave(ctx, slave_);
                break;
            }
            case Mode::BadCrc: {
                // The reply goes through a pipe first, and its last CRC byte is changed on the way.
                int fds[2];
                // Without a pipe the request goes unanswered, as in Silent.
                if (::pipe(fds) < 0) break;
                modbus_set_socket(ctx, fds[1]);
                modbus_reply(ctx, query, rc, map);
                modbus_set_socket(ctx, master_);
                ::close(fds[1]);
                std::uint8_t frame[MODBUS_RTU_MAX_ADU_LENGTH];
                const ssize_t got = ::read(fds[0], frame, sizeof frame);
                ::close(fds[0]);
                if (got > 0) {
                    // XOR with a nonzero value always changes the byte, so the CRC never matches.
                    frame[got - 1] ^= 0x5A;
                    [[maybe_unused]] const ssize_t w = ::write(master_, frame, static_cast<std::size_t>(got));
                }
                break;
            }
        }
    }
}
