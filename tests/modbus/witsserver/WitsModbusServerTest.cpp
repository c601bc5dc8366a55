// WITS items served as holding registers, read by libmodbus's own TCP client.
#include <gtest/gtest.h>

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "modbus/WitsModbusServer.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "wits/MultiWitsDevice.h"
#include "wits/WitsTable.h"

using namespace modbus;

namespace {

// Looks an id up in the builtin WITS table as record id / 100 and item id % 100, so 108 is record
// 1, item 8.
const wits::WitsItemDef& Def(int id) {
    const wits::WitsItemDef* d = wits::WitsRecordTable::Builtin().Find(id / 100, id % 100);
    EXPECT_NE(d, nullptr) << id;
    return *d;
}

// A libmodbus client on 127.0.0.1:port.
class Client {
public:
    // Connects at construction. A failed connect is reported by EXPECT, and the object is still
    // constructed.
    explicit Client(int port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        EXPECT_EQ(modbus_connect(ctx_), 0) << modbus_strerror(errno);
    }
    ~Client() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    // The registers, or the libmodbus error number (negative) in `error`.
    std::vector<std::uint16_t> Read(int unit, int address, int count, int* error = nullptr) {
        modbus_set_slave(ctx_, unit);
        // The buffer holds at least one register, so data() has storage even for a count of zero
        // or less. On success it is resized to the count returned.
        std::vector<std::uint16_t> out(static_cast<std::size_t>(count > 0 ? count : 1));
        const int n = modbus_read_registers(ctx_, address, count, out.data());
        // libmodbus leaves its error in errno, including exception codes such as EMBXGTAR, so
        // errno is copied out here.
        if (error) *error = n < 0 ? errno : 0;
        if (n < 0) return {};
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    modbus_t* ctx() { return ctx_; }

private:
    modbus_t* ctx_;
};

// Joins two registers high word first and reinterprets the 32 bits as a float; for example,
// {0x3FC0, 0x0000} gives 1.5. at() throws on fewer than two registers, such as the empty result of
// a failed Read.
float FloatOf(const std::vector<std::uint16_t>& r) {
    const std::uint32_t u = (static_cast<std::uint32_t>(r.at(0)) << 16) | r.at(1);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace

TEST(WitsModbusEncoding, EachTypeAsTheRegisterRuleSays) {
    struct Case {
        int id;
        const char* text;
        std::vector<std::uint16_t> regs;
    };
    const Case cases[] = {
        {120, "61.4", {61}},                                // Int16 rounded
        {120, "-3.5", {0xFFFC}},                            // signed, half away from zero
        {120, "40000", {0x7FFF}},                           // clamped
        {120, "nan", {0}},                                  // NaN is no number
        {120, "garbage", {0}},                              //
        {104, "-2", {0xFFFF, 0xFFFE}},                      // Int32 high word first
        {104, "70000", {0x0001, 0x1170}},                   //
        {108, "1.5", {0x3FC0, 0x0000}},                     // Float32 big-endian, high word first
        {108, "-1234.5", {0xC49A, 0x5000}},                 //
        {101, "AB C", {0x4142, 0x2043, 0, 0, 0, 0, 0, 0}},  // Ascii, first character high
        {101, "WELL-0123456789XYZ", {0x5745, 0x4C4C, 0x2D30, 0x3132, 0x3334, 0x3536, 0x3738, 0x3958}},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeWitsItem(Def(c.id), c.text), c.regs) << c.id << " " << c.text;
}

// Source 0 answers as unit 1 and source 1 as unit 2. Port 0 is requested, and Port() then gives
// the nonzero port to connect to. Each frame line is a four-digit item id followed by its value
// text; item 0108 sits at register 17, 0120 at 41, and 0101 starts at register 0.
TEST(WitsModbusServer, ARealClientReadsTheLastFramesOfEachSourceByUnitId) {
    WitsModbusServer server(2);
    ASSERT_FALSE(server.Start("127.0.0.1", 0).failed);
    ASSERT_GT(server.Port(), 0);
    server.OnWitsFrame(0, {"0108 1.0", "0101RIG-7", "0120 61"});
    server.OnWitsFrame(0, {"01081234.5"});  // the newer value wins
    server.OnWitsFrame(1, {"0108 2"});
    Client client(server.Port());

    EXPECT_EQ(FloatOf(client.Read(1, 17, 2)), 1234.5f);  // 0108 at register 17
    EXPECT_EQ(client.Read(1, 41, 1), (std::vector<std::uint16_t>{61}));
    EXPECT_EQ(client.Read(1, 0, 3), (std::vector<std::uint16_t>{0x5249, 0x472D, 0x3700}));
    EXPECT_EQ(FloatOf(client.Read(2, 17, 2)), 2.0f);
    // Item 0120 was never sent by source 1, so it reads 0.
    EXPECT_EQ(client.Read(2, 41, 1), (std::vector<std::uint16_t>{0}));  // never received

    int error = 0;
    // Unit 3 has no source, so the server answers with the gateway target exception, which
    // libmodbus reports as EMBXGTAR.
    EXPECT_TRUE(client.Read(3, 17, 2, &error).empty());
    EXPECT_EQ(error, EMBXGTAR);
    {
        // libmodbus's client refuses to ask for more than 125 registers, so the request goes raw.
        const std::uint8_t raw[] = {1, 0x03, 0, 0, 0, 126};
        ASSERT_GT(modbus_send_raw_request(client.ctx(), raw, sizeof raw), 0);
        std::uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
        // The reply is 9 bytes: the 7-byte MBAP header, the function code with its high bit set
        // (0x03 | 0x80 = 0x83), and the exception code.
        ASSERT_EQ(modbus_receive_confirmation(client.ctx(), rsp), 9);
        EXPECT_EQ(rsp[7], 0x83);
        EXPECT_EQ(rsp[8], MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    }
    // Registers 65535 and 65536 run past the 16-bit address range, so the read is refused as an
    // illegal address.
    EXPECT_TRUE(client.Read(1, 65535, 2, &error).empty());
    EXPECT_EQ(error, EMBXILADD);
    modbus_set_slave(client.ctx(), 1);
    std::uint16_t r[2];
    // Function 4 (read input registers) is not served and is refused as an illegal function.
    EXPECT_EQ(modbus_read_input_registers(client.ctx(), 17, 2, r), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // The connection still serves after the refusals.
    EXPECT_EQ(FloatOf(client.Read(1, 17, 2)), 1234.5f);
}

// The listener holds the port, so Start must fail with a message naming the port and the system's
// text for EADDRINUSE, and the server must not be running.
TEST(WitsModbusServer, APortInUseFailsWithTheSystemsText) {
    LoopbackListener taken;
    WitsModbusServer server(1);
    const platform::ErrorRecord e = server.Start("127.0.0.1", taken.Port());
    EXPECT_TRUE(e.failed);
    EXPECT_NE(e.message.find(std::to_string(taken.Port())), std::string::npos) << e.message;
    EXPECT_NE(e.message.find(std::strerror(EADDRINUSE)), std::string::npos) << e.message;
    EXPECT_FALSE(server.Running());
}

// CMultiWitsDevice connects to both listeners and passes the items it receives to the server as
// its sink. Each accepted socket then sends one record framed by && and !! lines.
TEST(WitsModbusServer, TheNetworkInputFeedsTheServer) {
    LoopbackListener src0, src1;
    WitsModbusServer server(2);
    ASSERT_FALSE(server.Start("127.0.0.1", 0).failed);
    std::vector<wits::WitsLinkSettings> sources(2);
    sources[0].host = sources[1].host = "127.0.0.1";
    sources[0].port = src0.Port();
    sources[1].port = src1.Port();
    wits::CMultiWitsDevice device(sources);
    device.SetItemSink(&server);
    platform::ErrorRecord err;
    ASSERT_TRUE(device.Open(err)) << err.message;
    const int p0 = src0.Accept(), p1 = src1.Accept();
    ASSERT_TRUE(SendAllBytes(p0, "&&\r\n0108 55.25\r\n!!\r\n"));
    ASSERT_TRUE(SendAllBytes(p1, "&&\r\n0120 -7\r\n!!\r\n"));
    Client client(server.Port());
    // Register takes the zero-based source index, while the client uses unit ids 1 and 2. The
    // wait's result is not checked; the EXPECTs below fail instead.
    test_support::WaitUntil([&] { return server.Register(0, 17) != 0 && server.Register(1, 41) != 0; });
    EXPECT_EQ(FloatOf(client.Read(1, 17, 2)), 55.25f);
    // -7 as a 16-bit two's complement value is 0xFFF9.
    EXPECT_EQ(client.Read(2, 41, 1), (std::vector<std::uint16_t>{0xFFF9}));
    device.Close();
    close(p0);
    close(p1);
}
