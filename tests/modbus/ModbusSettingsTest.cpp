// The modbus/serial configuration element, its defaults and the dialog's duplicate refusal.
#include <gtest/gtest.h>

#include "app/Config.h"
#include "modbus/ModbusSettings.h"
#include "support/LoadedConfig.h"

using namespace modbus;

namespace {

struct Loaded : LoadedConfig {
    // The given body becomes the loaded configuration that each test reads.
    explicit Loaded(const std::string& body) : LoadedConfig(ConfigBody(body)) {}
};

}  // namespace

TEST(ModbusSettings, WithoutTheElementSixteenDefaultFields) {
    // Without a modbus element the settings are 9600 baud, slave 1, port 5000 and 16 fields Var0
    // to Var15 at registers 40001, 40003 and on up to 40031, two apart, none acquired.
    Loaded l("<tracks total=\"4\"/>");
    const ModbusSettings s = ReadModbusSettings(l.config);
    EXPECT_EQ(s.baudRate, 9600);
    EXPECT_EQ(s.slaveId, 1);
    EXPECT_EQ(s.port, 5000);
    EXPECT_FALSE(s.stravik);
    ASSERT_EQ(s.fields.size(), 16u);
    EXPECT_EQ(s.fields[0], (ModbusField{"Var0", "n/a", 40001, 0, false}));
    EXPECT_EQ(s.fields[15], (ModbusField{"Var15", "n/a", 40031, 0, false}));
    EXPECT_TRUE(s.Acquired().empty());
}

TEST(ModbusSettings, ReadsTheElementAndWritesItBack) {
    Loaded l(
        "<modbus><serial comport=\"/dev/ttyUSB1\" baudRate=\"19200\" stravik=\"1\" ip=\"127.0.0.1\" "
        "port=\"5123\">"
        "<field name=\"Flow\" unit=\"bpm\" regNo=\"40003\" type=\"0\" acquire=\"1\"/>"
        "<field name=\"Count\" unit=\"n\" regNo=\"7\" type=\"5\" acquire=\"0\"/>"
        "<field name=\"Temp\" unit=\"degC\" regNo=\"40010\" type=\"1\" acquire=\"1\"/>"
        "</serial></modbus>");
    ModbusSettings s = ReadModbusSettings(l.config);
    EXPECT_EQ(s.comport, "/dev/ttyUSB1");
    EXPECT_EQ(s.baudRate, 19200);
    EXPECT_TRUE(s.stravik);
    EXPECT_EQ(s.ip, "127.0.0.1");
    EXPECT_EQ(s.port, 5123);
    ASSERT_EQ(s.fields.size(), 3u);
    EXPECT_EQ(s.fields[1].type, 0);  // a type above 1 reads as 0
    EXPECT_EQ(s.fields[2].Type(), FieldType::Int16);
    ASSERT_EQ(s.Acquired().size(), 2u);
    EXPECT_EQ(s.Acquired()[1].name, "Temp");

    s.fields.pop_back();
    // With the port set back to 5000, the written element carries no port attribute, which the
    // last check confirms.
    s.port = 5000;
    s.slaveId = 9;
    WriteModbusSettings(l.config, s);
    ASSERT_TRUE(l.config.SaveConfig());
    Loaded again("");
    // The second config loads the file that the first one saved, so the check covers a real round
    // trip.
    ASSERT_TRUE(again.config.LoadConfig(l.dir.File("Helmscope.config")));
    ModbusSettings back = ReadModbusSettings(again.config);
    EXPECT_EQ(back.slaveId, 1);  // the slave ID is not stored
    back.slaveId = 9;
    EXPECT_EQ(back, s);
    EXPECT_FALSE(again.config.Find("modbus").child("serial").attribute("port"));
}

TEST(ModbusSettings, DuplicateRegisterNumbersAreRefusedAcquiredOrNot) {
    // Matching register numbers are refused whether or not the fields are acquired: the default
    // fields have acquire false and are still compared. The message names the register and both
    // fields.
    std::vector<ModbusField> fields = DefaultFields();
    EXPECT_FALSE(DuplicateRegisterMessage(fields));
    fields[3].regNo = 40001;
    EXPECT_EQ(DuplicateRegisterMessage(fields).value_or(""),
              "Modbus register numbers cannot be acquired more than once.\r\n\r\nRegister #:40001 has been "
              "mentioned twice, once against 'Var0' and other against 'Var3'.");
    // 5 and 40006 name the same address but are different numbers.
    fields = {{"A", "", 5, 1, true}, {"B", "", 40006, 1, true}};
    EXPECT_FALSE(DuplicateRegisterMessage(fields));
}
