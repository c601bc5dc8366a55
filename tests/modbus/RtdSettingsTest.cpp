// The board's access code as a setting: its forms, its default and what is refused.
#include <gtest/gtest.h>

#include "app/Config.h"
#include "modbus/RtdBoard.h"
#include "modbus/RtdSettings.h"
#include "support/LoadedConfig.h"

namespace rtd = modbus::rtd;

namespace {

// Builds a loaded configuration from the given body text; the tests use its config and the
// directory it was written to.
struct Loaded : LoadedConfig {
    explicit Loaded(const std::string& body) : LoadedConfig(ConfigBody(body)) {}
};

}  // namespace

// Stricter than ParseAccessCode: the whole text must be a number from 1 to 0xFFFF, in decimal or
// with 0x/0X. Zero, a bare 0x, spaces, signs and trailing letters are all refused; 23235 is
// 0x5AC3.
TEST(RtdSettings, AccessCodeForms) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"0x5AC3", 0x5AC3},        {"0X7e21", 0x7E21},     {"23235", 0x5AC3},
        {"65535", 0xFFFF},         {"0xFFFF", 0xFFFF},     {"1", 1},
        {"0", std::nullopt},       {"0x0", std::nullopt},  {"65536", std::nullopt},
        {"0x10000", std::nullopt}, {"0x", std::nullopt},   {"", std::nullopt},
        {"12ab", std::nullopt},    {" 123", std::nullopt}, {"-1", std::nullopt},
        {"0x5AC3 ", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(rtd::ParseAccessCodeSetting(text), want) << text;
}

// A missing element, a missing attribute, empty text or an out-of-range value all fall back to
// kDefaultAccessCode; 4660 is 0x1234.
TEST(RtdSettings, ConfiguredCodeOrTheDefault) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"<tracks total=\"4\"/>", rtd::kDefaultAccessCode},
        {"<rtdBoard accessCode=\"0x1234\"/>", 0x1234},
        {"<rtdBoard accessCode=\"4660\"/>", 0x1234},
        {"<rtdBoard accessCode=\"0x12345\"/>", rtd::kDefaultAccessCode},
        {"<rtdBoard accessCode=\"\"/>", rtd::kDefaultAccessCode},
        {"<rtdBoard/>", rtd::kDefaultAccessCode},
    };
    for (const auto& [body, want] : cases) {
        Loaded l(body);
        EXPECT_EQ(rtd::ReadAccessCode(l.config), want) << body;
    }
}

TEST(RtdSettings, WrittenCodeReadsBack) {
    Loaded l("<tracks total=\"4\"/>");
    for (std::uint16_t code : {rtd::kDefaultAccessCode, std::uint16_t{0x00A1}, std::uint16_t{0xBEEF}}) {
        rtd::WriteAccessCode(l.config, code);
        EXPECT_EQ(rtd::ReadAccessCode(l.config), code);
    }
    // Only the last code written survives the save, and a fresh Config loaded from the saved file
    // reads it back.
    ASSERT_TRUE(l.config.SaveConfig());
    platform::ScriptedUiHost ui;
    Config again(ui);
    ASSERT_TRUE(again.LoadConfig(l.dir.File("Helmscope.config")));
    EXPECT_EQ(rtd::ReadAccessCode(again), 0xBEEF);
}
