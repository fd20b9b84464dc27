// The shared configuration value parsers.
#include "runtime/config/config_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace VessikV4;

TEST(ConfigValues, InternalResolutionNamesAndLineCounts) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"1x", -101},   {"1X", -101},      {"32x", -132},    {"16X", -116},  {"Native", 1},
        {"4K", 2160},   {"5k", 2880},      {"8K", 4320},     {"720P", 720},  {"1440p", 1440},
        {"DISPLAY", -1}, {"auto", -2},     {"2", 2},         {"8640", 8640}, {"0720", 720},
        {"0", {}},      {"1", {}},         {"8641", {}},     {"", {}},       {"1x ", {}},
        {" 720", {}},   {"+720", {}},      {"33x", {}},      {"99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        int out = 12345;
        const bool ok = psx_ir_parse(c.text, &out);
        EXPECT_EQ(ok, c.expected.has_value()) << c.text;
        EXPECT_EQ(out, c.expected.value_or(12345)) << c.text;
    }
    int out = 7;
    EXPECT_FALSE(psx_ir_parse(nullptr, &out));
    EXPECT_EQ(out, 7);
}

TEST(ConfigValues, PresetTableShape) {
    ASSERT_EQ(k_psx_ir_presets.size(), 41u);
    for (int n = 1; n <= 32; ++n) {
        EXPECT_EQ(k_psx_ir_presets[n - 1].name, std::to_string(n) + "x");
        EXPECT_EQ(k_psx_ir_presets[n - 1].value, psx_ir_multiple(n));
    }
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
    EXPECT_STREQ(k_psx_ir_presets[39].label, "Match display");
}

TEST(ConfigValues, PadModeVocabularies) {
    struct Case {
        const char* text;
        int game;     // pad_mode_from_string with fallback 9; -1 = throws
        int settings; // pad_mode_from_settings_string with fallback 9
    };
    const Case cases[] = {
        {"analog", 1, 1}, {"ANALOG", 1, 1}, {"Digital", 2, 2}, {"NegCon", 9, 3},
        {"", 9, 9},       {"dualshock", 9, 9}, {"Hybrid", -1, 1}, {"hybrid", -1, 1},
    };
    for (const Case& c : cases) {
        if (c.game < 0) {
            try {
                pad_mode_from_string(c.text, 9);
                ADD_FAILURE() << c.text << " did not throw";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned "
                                       "mod policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
            }
        } else {
            EXPECT_EQ(pad_mode_from_string(c.text, 9), c.game) << c.text;
        }
        EXPECT_EQ(pad_mode_from_settings_string(c.text, 9), c.settings) << c.text;
    }
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(3), "negcon");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
}

TEST(ConfigValues, AspectRatio) {
    struct Case {
        const char* text;
        int w, h; // 0 = refused
    };
    const Case cases[] = {
        {"4:3", 4, 3},   {"16:9", 16, 9}, {"21:9", 21, 9}, {"32:9", 32, 9}, {"16:10", 16, 10},
        {" 16:9", 16, 9}, {"+16:9", 16, 9}, {"16: 9", 16, 9},
        {"5:4", 0, 0},   {"33:9", 0, 0},  {"16:0", 0, 0},  {"16:", 0, 0},   {":9", 0, 0},
        {"100:50", 0, 0}, {"16:9a", 0, 0}, {"16", 0, 0},   {"-16:9", 0, 0}, {"16:9:1", 0, 0},
        {"99999999999:9", 0, 0}, {"a:b", 0, 0},
    };
    for (const Case& c : cases) {
        int w = -7, h = -7;
        EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.w != 0) << c.text;
        EXPECT_EQ(w, c.w ? c.w : -7) << c.text;
        EXPECT_EQ(h, c.h ? c.h : -7) << c.text;
    }
}

TEST(ConfigValues, HexIsLenientButBounded) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case ok[] = {
        {"80010000", 0x80010000u}, {"0x80010000", 0x80010000u}, {"0X1f", 0x1Fu},
        {"80010000zz", 0x80010000u}, {"  \t12", 0x12u},          {"+10", 0x10u},
        {"-1", 0xFFFFFFFFu},        {"-0x10", 0xFFFFFFF0u},      {"FFFFFFFF", 0xFFFFFFFFu},
        {"0x", 0u},                 {"0xg", 0u},                 {"000000000001", 1u},
    };
    for (const Case& c : ok) EXPECT_EQ(parse_hex(c.text, "game.load_address"), c.value) << c.text;

    for (const char* bad : {"", "zz", "x10", "  ", "-", "100000000", "-100000000", "ghij"}) {
        try {
            parse_hex(bad, "runtime.overlay_region_floor");
            ADD_FAILURE() << "'" << bad << "' did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("config field 'runtime.overlay_region_floor': expected hex "
                                                         "string, got '") + bad + "' (stoul)");
        }
    }
}

TEST(ConfigValues, TomlNumber) {
    const toml::value table = toml::table{{"i", 2}, {"f", 1.25}, {"s", "x"}};
    EXPECT_DOUBLE_EQ(toml_number(table, "i"), 2.0);
    EXPECT_DOUBLE_EQ(toml_number(table, "f"), 1.25);
    EXPECT_THROW(toml_number(table, "s"), toml::type_error);
    EXPECT_THROW(toml_number(table, "missing"), std::out_of_range);
}
