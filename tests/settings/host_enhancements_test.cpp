// Host enhancement requests: the player record, the session snapshot and the value parsers.
#include "runtime/config/host_enhancements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Drives the player record, the session snapshot and the value parsers through their C calls. The
// state belongs to the process and outlives a test: psx_host_enh_player_set fills the record,
// psx_host_enh_reset takes the snapshot from it, and psx_host_enh_requests hands that snapshot
// out. Tests therefore go through two helpers, snapshot(), which resets and reads, and after(),
// which first clears the record and sets one value. The struct is filled with 0x5A before the
// read, so a field the call does not write shows up as an odd number instead of a plausible zero.
PsxHostEnhRequests snapshot() {
    psx_host_enh_reset();
    PsxHostEnhRequests r;
    std::memset(&r, 0x5A, sizeof r);
    psx_host_enh_requests(&r);
    return r;
}

// Clearing first keeps requests of earlier calls out of the result. The value stays in the record
// afterwards, so a test can add a second request on top of it. The expected 1 says that the id is
// known, not that the value is good: "75" for video.rewind_depth also returns 1 and then reads as
// the default 50.
PsxHostEnhRequests after(const char* id, const char* value) {
    psx_host_enh_player_clear();
    EXPECT_EQ(psx_host_enh_player_set(id, value), 1) << id;
    return snapshot();
}

} // namespace

// Must run before anything takes a snapshot in this process; gtest runs the tests of one file in
// order.
// A session is never undone in a process, so the check runs in a fresh one (threadsafe style
// re-executes the binary).
TEST(HostEnhancements, SnapshotIsZeroBeforeTheFirstSession) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [] {
        PsxHostEnhRequests r;
        std::memset(&r, 0x5A, sizeof r);
        psx_host_enh_requests(&r);
        const PsxHostEnhRequests zero{};
        // r is already filled, so this call only has to return; a crash would end the child
        // without exit code 0.
        psx_host_enh_requests(nullptr);
        return std::memcmp(&r, &zero, sizeof r) == 0 ? 0 : 2;
    };
    // _Exit ends the child at once, without exit handlers or static destructors, so the code from
    // check() is what the parent sees.
    EXPECT_EXIT(std::_Exit(check()), ::testing::ExitedWithCode(0), "");
}

TEST(HostEnhancements, DefaultsAndGroups) {
    psx_host_enh_player_clear();
    PsxHostEnhRequests r = snapshot();
    EXPECT_EQ(r.scanline_strength, 50);
    EXPECT_EQ(r.rewind_depth, 50);
    EXPECT_EQ(r.rewind_interval, 15);
    // The resolution counts as set even with an empty record. Its -104 is also what the parser
    // returns for null and what the value "4K" gives.
    EXPECT_EQ(r.internal_resolution_set, 1);
    EXPECT_EQ(r.internal_resolution, -104);
    EXPECT_EQ(r.image_set, 0);
    EXPECT_EQ(r.texture_filter, 0);

    // One request marks its whole group: image_set becomes 1 and the other fields of the group
    // turn to -1, while screen_set, of another group, stays 0.
    r = after("video.texture_filtering", "xbr");
    EXPECT_EQ(r.image_set, 1);
    EXPECT_EQ(r.texture_filter, 3);
    EXPECT_EQ(r.smooth_scaling, -1);
    EXPECT_EQ(r.fmv_filter, -1);
    EXPECT_EQ(r.dithering, -1);
    EXPECT_EQ(r.screen_set, 0);

    // A second request of the same group keeps the first one's value.
    ASSERT_EQ(psx_host_enh_player_set("video.dithering", "on"), 1);
    // snapshot() and not after(), whose clear would drop the texture filter set above.
    r = snapshot();
    EXPECT_EQ(r.texture_filter, 3);
    EXPECT_EQ(r.dithering, 1);

    r = after("video.antialiasing_mode", "fxaa_hq");
    EXPECT_EQ(r.post_set, 1);
    EXPECT_EQ(r.post_aa, 2);
    EXPECT_EQ(r.bloom_enabled, -1);
    EXPECT_EQ(r.shader_enabled, -1);
    EXPECT_EQ(r.bloom_strength, 25);

    // A name that is not recognised still marks the group as set; only the kind stays at -1.
    r = after("video.crt_filter", "Trinitron");
    EXPECT_EQ(r.screen_set, 1);
    EXPECT_EQ(r.screen_kind, -1);
    EXPECT_EQ(r.scanlines, -1);
    EXPECT_EQ(r.scanline_strength, 50);
}

TEST(HostEnhancements, PlayerSetValues) {
    struct Case {
        const char* id;
        const char* value;
        // A member pointer lets one table check different fields, and lets the same request appear
        // twice, as video.bloom does for its switch and its strength.
        std::int32_t PsxHostEnhRequests::*field;
        // The codes differ from option to option: true is 2 and false 1 for dynamic_resolution,
        // but true is 1 and false 2 for spu_hq.
        std::int32_t expected;
    };
    using R = PsxHostEnhRequests;
    // Strengths are stored in hundredths and rounded: 0.254 gives 25 and 0.255 gives 26. A
    // scanline strength of 1.5 falls back to 50, while a bloom of 2.5 is cut to 200. A bloom of
    // 0.001 would round to 0 but is kept at 1, so that it stays enabled; a bloom of 0 switches it
    // off and leaves the strength at 25. Supersampling is in thousandths, 2.5 giving 2500, and
    // 4.0005 is refused as 0.
    const Case cases[] = {
        {"video.scanline_strength", "1.5", &R::scanline_strength, 50},
        {"video.scanline_strength", "0.25", &R::scanline_strength, 25},
        {"video.scanline_strength", "0.254", &R::scanline_strength, 25},
        {"video.scanline_strength", "0.255", &R::scanline_strength, 26},
        {"video.bloom", "0", &R::bloom_enabled, 0},
        {"video.bloom", "0", &R::bloom_strength, 25},
        {"video.bloom", "2.5", &R::bloom_strength, 200},
        {"video.bloom", "0.001", &R::bloom_strength, 1},
        {"video.bloom", "0.001", &R::bloom_enabled, 1},
        {"video.internal_resolution", "4K", &R::internal_resolution, -104},
        {"video.internal_resolution", "4k", &R::internal_resolution, 2160},
        {"video.internal_resolution", "default", &R::internal_resolution, 0},
        {"video.dynamic_resolution_min", "4K", &R::dynamic_resolution_min, 2160},
        {"video.dynamic_resolution_min", "auto", &R::dynamic_resolution_min, 0},
        {"video.dynamic_resolution_min", "600", &R::dynamic_resolution_min, 600},
        {"video.rewind_interval", "15", &R::rewind_interval, 15},
        {"video.rewind_interval", "13", &R::rewind_interval, 15},
        {"video.rewind_interval", "12", &R::rewind_interval, 12},
        {"video.rewind_depth", "200", &R::rewind_depth, 200},
        {"video.rewind_depth", "75", &R::rewind_depth, 50},
        {"video.supersample", "2.5", &R::supersample, 2500},
        {"video.supersample", "4.0005", &R::supersample, 0},
        {"video.supersample", "default", &R::supersample, 0},
        {"video.dynamic_resolution", "true", &R::dynamic_resolution, 2},
        {"video.dynamic_resolution", "false", &R::dynamic_resolution, 1},
        {"audio.spu_hq", "true", &R::spu_hq, 1},
        {"audio.spu_hq", "false", &R::spu_hq, 2},
        {"video.rewind", "true", &R::rewind, 1},
        {"video.scanlines", "true", &R::scanlines, 1},
        {"video.antialiasing", "false", &R::smooth_scaling, 0},
        {"video.fmv_filter", "bicubic", &R::fmv_filter, 3},
        {"video.dithering", "fine", &R::dithering, 2},
        {"video.post_shader", "", &R::shader_enabled, 0},
    };
    for (const Case& c : cases) {
        const R r = after(c.id, c.value);
        EXPECT_EQ(r.*c.field, c.expected) << c.id << " = " << c.value;
    }
    // Longer than the 4095 characters that are kept. Building a std::string from shader_path also
    // needs the terminator to be in place after the cut.
    const std::string long_path(5000, 'p');
    const R r = after("video.post_shader", long_path.c_str());
    EXPECT_EQ(r.shader_enabled, 1);
    EXPECT_EQ(std::string(r.shader_path), long_path.substr(0, 4095));
}

TEST(HostEnhancements, UnknownIdsChangeNothing) {
    psx_host_enh_player_clear();
    const PsxHostEnhRequests before = snapshot();
    // The start of a real id, video.dynamic_resolution, is not enough: ids match whole.
    EXPECT_EQ(psx_host_enh_player_set("video.dynamic", "true"), 0);
    EXPECT_EQ(psx_host_enh_player_set(nullptr, "true"), 0);
    EXPECT_EQ(psx_host_enh_player_set("video.rewind", nullptr), 0);
    const PsxHostEnhRequests now = snapshot();
    EXPECT_EQ(std::memcmp(&before, &now, sizeof now), 0);
}

TEST(HostEnhancements, SessionSnapshotIsTakenAtReset) {
    // Called for its effect, a session whose snapshot has rewind on; the returned copy is not
    // needed.
    after("video.rewind", "true");
    psx_host_enh_player_set("video.rewind", "false"); // after the snapshot: next session
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.rewind, 1);
    EXPECT_EQ(snapshot().rewind, 0);
}

TEST(HostEnhancements, Parsers) {
    EXPECT_EQ(psx_host_enh_parse_screen_kind("composite"), 2);
    EXPECT_EQ(psx_host_enh_parse_screen_kind(nullptr), -1);
    EXPECT_EQ(psx_host_enh_parse_tristate("on"), 1);
    // The match is case-sensitive, so "ON" is no answer at all and not an "on".
    EXPECT_EQ(psx_host_enh_parse_tristate("ON"), -1);
    EXPECT_EQ(psx_host_enh_parse_strength("100"), 100);
    // A plus sign is accepted, but trailing text, an empty string and a number above 100 all give
    // the default 50; 101 is not cut to 100.
    EXPECT_EQ(psx_host_enh_parse_strength("+7"), 7);
    EXPECT_EQ(psx_host_enh_parse_strength("101"), 50);
    EXPECT_EQ(psx_host_enh_parse_strength("7a"), 50);
    EXPECT_EQ(psx_host_enh_parse_strength(""), 50);
    EXPECT_EQ(psx_host_enh_parse_strength(nullptr), 50);
    EXPECT_EQ(psx_host_enh_parse_smoothing("sharp"), 0);
    EXPECT_EQ(psx_host_enh_parse_dithering("native"), 1);
    // This parser does not know "on", although the player value "on" for video.dithering reads as
    // 1 above; the two take different words.
    EXPECT_EQ(psx_host_enh_parse_dithering("on"), -1);
    EXPECT_EQ(psx_host_enh_parse_texture_filter("stable"), 2);
    EXPECT_EQ(psx_host_enh_parse_fmv_filter("sharp"), 2);
    EXPECT_EQ(psx_host_enh_parse_rewind_depth(nullptr), 50);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("4"), 4);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval(nullptr), 15);
    // Here -1 is the answer for "display", not a sign of a missing value; null gives -104 instead.
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("display"), -1);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution(nullptr), -104);
    // A height above the limit becomes 0, like an empty value, and is not clamped.
    EXPECT_EQ(psx_host_enh_parse_resolution_min("8641"), 0);
    EXPECT_EQ(psx_host_enh_parse_resolution_min(""), 0);
    EXPECT_EQ(psx_host_enh_parse_resolution_min("Native"), 1);
    EXPECT_EQ(psx_host_enh_parse_supersample("1"), 1000);
    EXPECT_EQ(psx_host_enh_parse_supersample(""), 0);
    EXPECT_EQ(psx_host_enh_parse_supersample("2x"), 0);
    EXPECT_EQ(psx_host_enh_parse_post_aa("fxaa"), 1);
    EXPECT_EQ(psx_host_enh_parse_post_aa(nullptr), -1);
}
