/*
 * Table-driven tests of parse_modrinth_config. Each case gives a text and either the expected
 * field values or a fragment that the error must contain. Both keys are required and strictly
 * typed, unknown keys are ignored, and duplicate keys are rejected. Nothing but white space may
 * follow the object.
 */
#include "runtime/config.hpp"

#include <gtest/gtest.h>

namespace {

struct ConfigCase {
    const char* name;
    const char* text;
    bool valid;
    bool disable;
    const char* cdn;
    const char* reason;  // part of the error text when invalid
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigText : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigText, IsReadStrictly) {
    const auto& c = GetParam();
    auto config = tess::parse_modrinth_config(c.text);
    // On a mismatch, the parser's error text is printed.
    ASSERT_EQ(config.ok(), c.valid) << (config.ok() ? "" : config.error());
    if (c.valid) {
        EXPECT_EQ(config->disableModrinthApi, c.disable);
        EXPECT_EQ(config->modrinthCdnUrl, c.cdn);
    } else {
        // Only a substring is checked, so an error may add context around the reason.
        EXPECT_NE(config.error().find(c.reason), std::string::npos) << config.error();
    }
}

// The last argument names each generated test after its case, so every name must be a valid test
// name and unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigText,
    ::testing::Values(
        ConfigCase{"shipped", "{\n  \"disableModrinthApi\": false,\n  \"modrinthCdnUrl\": \"\"\n}\n", true, false, "",
                   ""},
        ConfigCase{"cdn", R"({"disableModrinthApi": true, "modrinthCdnUrl": "https://cdn.example/p.mrpack"})", true,
                   true, "https://cdn.example/p.mrpack", ""},
        ConfigCase{"unknown_keys", R"({"x": 1, "disableModrinthApi": false, "modrinthCdnUrl": "", "y": [1]})", true,
                   false, "", ""},
        ConfigCase{"trailing_white_space", "{\"disableModrinthApi\": false, \"modrinthCdnUrl\": \"\"} \t\r\n", true,
                   false, "", ""},
        ConfigCase{"missing_cdn", R"({"disableModrinthApi": true})", false, false, "",
                   "missing field `modrinthCdnUrl`"},
        ConfigCase{"missing_disable", R"({"modrinthCdnUrl": ""})", false, false, "",
                   "missing field `disableModrinthApi`"},
        ConfigCase{"key_twice", R"({"disableModrinthApi": false, "modrinthCdnUrl": "", "disableModrinthApi": true})",
                   false, false, "", "duplicate field `disableModrinthApi`"},
        ConfigCase{"second_value", R"({"disableModrinthApi": false, "modrinthCdnUrl": ""} {})", false, false, "",
                   "trailing characters"},
        ConfigCase{"trailing_text", R"({"disableModrinthApi": false, "modrinthCdnUrl": ""}x)", false, false, "",
                   "trailing characters"},
        ConfigCase{"text_for_boolean", R"({"disableModrinthApi": "true", "modrinthCdnUrl": ""})", false, false, "",
                   "invalid type: string \"true\", expected a boolean"},
        ConfigCase{"null_address", R"({"disableModrinthApi": false, "modrinthCdnUrl": null})", false, false, "",
                   "expected a string"},
        ConfigCase{"not_an_object", R"([false, ""])", false, false, "", "invalid type"},
        ConfigCase{"empty", "", false, false, "", "parse error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
