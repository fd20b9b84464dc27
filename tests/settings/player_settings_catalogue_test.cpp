// The extra player settings catalogue and the validity check of their values.
#include "runtime/config/player_setting_check.h"
#include "runtime/config/player_settings_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace VessikV4;

namespace {

// Turns an id into the catalogue row itself, by reference and not as a copy, so a test can read
// its fields or pass it on. The id must name a row of the catalogue.
const PlayerSettingSpec& spec(const char* id) {
    const PlayerSettingSpec* s = find_player_setting(id);
    EXPECT_NE(s, nullptr) << id;
    return *s;
}

} // namespace

TEST(PlayerSettingsCatalogue, RowsIdsAndOrder) {
    // An assertion that ends the test on a wrong count, since the fixed index 33 and the last row
    // read below depend on it.
    ASSERT_EQ(kExtraPlayerSettings.size(), 42u);
    // A set drops duplicates, so it reaches 42 entries only if no two rows share an id.
    std::set<std::string> ids;
    // Indexed by the numeric value of the kind, so the expected counts must stand in the enum's
    // order; they add up to the 42 rows.
    int by_kind[6] = {};
    for (const PlayerSettingSpec& s : kExtraPlayerSettings) {
        ids.insert(player_setting_id(s));
        by_kind[static_cast<int>(s.kind)]++;
        // Compares addresses, not contents: of two rows with the same id, at least one would fail
        // here.
        EXPECT_EQ(find_player_setting(player_setting_id(s)), &s);
    }
    EXPECT_EQ(ids.size(), 42u);
    // 19 Boolean, 7 Integer, 5 Decimal, 1 Text, 9 Choice, 1 Resolution.
    const int expected[6] = {19, 7, 5, 1, 9, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(by_kind[k], expected[k]) << "kind " << k;
    EXPECT_EQ(player_setting_id(kExtraPlayerSettings.front()), "video.internal_resolution");
    // Counted from zero, so this is the 34th row; a row inserted before it shifts the index.
    EXPECT_EQ(player_setting_id(kExtraPlayerSettings[33]), "runtime.bios_hle_keep_intro");
    EXPECT_EQ(player_setting_id(kExtraPlayerSettings.back()), "video.rewind_interval");
    EXPECT_STREQ(spec("video.scanline_strength").group, kCrtFilter);
    EXPECT_STREQ(spec("video.geometry_correction").page, "PGXP");
    // The start of an id is no match: "video.dynamic" finds nothing although
    // "video.dynamic_resolution_min" is a row.
    EXPECT_EQ(find_player_setting("video.dynamic"), nullptr);
    EXPECT_EQ(find_player_setting("video"), nullptr);
}

TEST(PlayerSettingsCatalogue, ValidityRules) {
    struct Case {
        const char* id;
        std::string value;
        bool valid;
    };
    // Many values sit on either side of a limit: 255 characters pass and 256 fail, 1e12 passes and
    // 1.1e12 fails. Ranges can have gaps: for the line limit 0 and 240 pass, but 120 does not.
    // Empty text is valid for the shader, not for the texture choices.
    const Case cases[] = {
        {"video.internal_resolution", "default", true},
        {"video.internal_resolution", "auto", true},
        {"video.internal_resolution", "4K", false},
        {"video.internal_resolution", "x", false},
        {"video.dynamic_resolution_min", "auto", false},
        {"video.dynamic_resolution_min", "1080p", true},
        {"video.dynamic_resolution_min", "720", true},
        {"video.dynamic_resolution_min", "4k", true},
        {"video.match_display_max_lines", "120", false},
        {"video.match_display_max_lines", "0", true},
        {"video.match_display_max_lines", "240", true},
        {"video.match_display_max_lines", "8641", false},
        {"video.rewind_depth", "75", false},
        {"video.rewind_depth", "150", true},
        {"video.rewind_interval", "2", false},
        {"video.rewind_interval", "12", true},
        {"video.anisotropic_filtering", "4.0", true},
        {"video.anisotropic_filtering", "4.5", false},
        {"video.anisotropic_filtering", "4x", false},
        {"video.anisotropic_filtering", "", false},
        {"video.dithering", "On", false},
        {"video.dithering", "on", true},
        {"video.texture_lod", "", false},
        {"video.texture_filtering", "bilinear,stable", false},
        {"video.bloom", "0.5", true},
        {"video.bloom", "2.0001", false},
        {"video.bloom", "nan", false},
        {"video.bloom", "inf", false},
        {"video.pgxp_tolerance", "-1", true},
        {"video.pgxp_tolerance", "1e12", true},
        {"video.pgxp_tolerance", "1.1e12", false},
        {"video.scanlines", "true", true},
        {"video.scanlines", "True", false},
        {"video.scanlines", "1", false},
        {"video.post_shader", "", true},
        {"video.post_shader", std::string(255, 'a'), true},
        {"video.post_shader", std::string(256, 'a'), false},
        {"video.post_shader", "a\nb", false},
        {"video.post_shader", "a\rb", false},
        {"audio.buffer_ms", "29", false},
        {"audio.buffer_ms", "500", true},
    };
    // A mismatch does not stop the loop, so one run reports every wrong row with its id and value.
    for (const Case& c : cases)
        EXPECT_EQ(player_setting_valid(spec(c.id), c.value), c.valid) << c.id << " = " << c.value;
}
