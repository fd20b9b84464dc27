// The overlay codegen config hash: its golden values, and which edits of game.toml move it.
#include "runtime/config/config_hash.h"

#include <functional>

#include <gtest/gtest.h>

#include "runtime/config/config_loader.h"

using namespace VessikV4;

namespace {

// Every list, set and map empty (the screen-size immediates too), every flag false, every word 0.
GameConfig empty_config() {
    GameConfig c;
    c.screen_w_imms.clear();
    c.screen_h_imms.clear();
    return c;
}

uint32_t hash_with(const std::function<void(GameConfig&)>& edit) {
    GameConfig c = empty_config();
    edit(c);
    return overlay_codegen_config_hash(c);
}

} // namespace

TEST(ConfigHash, GoldenValues) {
    EXPECT_EQ(overlay_codegen_config_hash(empty_config()), 0x39D4B868u);
    EXPECT_EQ(hash_with([](GameConfig& c) { c.sprite_tag_funcs = {0x80012000, 0x80011000, 0x80012000}; }),
              0x3AB80736u);
}

TEST(ConfigHash, FnvBytes) {
    ConfigHash h;
    EXPECT_EQ(h.value(), 0x811C9DC5u);
    h.text("a"); // 'a' then the terminator
    ConfigHash by_bytes;
    by_bytes.byte('a');
    by_bytes.byte(0);
    EXPECT_EQ(h.value(), by_bytes.value());
    ConfigHash w;
    w.word(0x04030201);
    ConfigHash b;
    for (uint8_t x : {1, 2, 3, 4}) b.byte(x);
    EXPECT_EQ(w.value(), b.value());
}

TEST(ConfigHash, OrderAndRepeatsOfWordListsDoNotMatter) {
    const uint32_t base = hash_with([](GameConfig& c) { c.bias_sites = {0x80010000, 0x80010010}; });
    EXPECT_EQ(hash_with([](GameConfig& c) { c.bias_sites = {0x80010010, 0x80010000, 0x80010010}; }), base);
    EXPECT_NE(hash_with([](GameConfig& c) { c.bias_sites = {0x00010010, 0x80010000}; }), base); // fed as written

    // Batch functions keep their repeats.
    const uint32_t batch = hash_with([](GameConfig& c) { c.load_charge_batch_funcs = {0x80010000}; });
    EXPECT_NE(hash_with([](GameConfig& c) { c.load_charge_batch_funcs = {0x80010000, 0x80010000}; }), batch);
}

TEST(ConfigHash, MaskedAddressGroupsIgnoreTheSegment) {
    struct Case {
        const char* name;
        std::function<void(GameConfig&, uint32_t)> set;
    };
    const Case cases[] = {
        {"packed_x", [](GameConfig& c, uint32_t a) { c.packed_x_sites = {{a, 0x0043102B}}; }},
        {"masked_reject", [](GameConfig& c, uint32_t a) { c.masked_reject_sites = {{a, 0x14400003, 1}}; }},
        {"mod_immediate", [](GameConfig& c, uint32_t a) { c.mod_immediate_sites = {{a, 0x24020010, 1, {5}}}; }},
        {"patches", [](GameConfig& c, uint32_t a) { c.patches = {{"p", a, 1, 2, "note"}}; }},
    };
    for (const Case& k : cases) {
        const uint32_t physical = hash_with([&](GameConfig& c) { k.set(c, 0x00012340); });
        EXPECT_EQ(hash_with([&](GameConfig& c) { k.set(c, 0x80012340); }), physical) << k.name;
        EXPECT_EQ(hash_with([&](GameConfig& c) { k.set(c, 0xA0012340); }), physical) << k.name;
        EXPECT_NE(physical, overlay_codegen_config_hash(empty_config())) << k.name;
    }
    // Keep sites feed the address as written.
    EXPECT_NE(hash_with([](GameConfig& c) { c.keep_sites = {{0x80012340, 0x2842000A, 1}}; }),
              hash_with([](GameConfig& c) { c.keep_sites = {{0x00012340, 0x2842000A, 1}}; }));
}

TEST(ConfigHash, SkippedAndAlwaysFedGroups) {
    const uint32_t empty = overlay_codegen_config_hash(empty_config());
    // An optional group is fed once it has entries: then it moves the hash.
    EXPECT_NE(hash_with([](GameConfig& c) { c.bias_lower_sites = {4}; }), empty);
    EXPECT_NE(hash_with([](GameConfig& c) { c.bias_lower_sites = {4}; }),
              hash_with([](GameConfig& c) { c.bias_sites = {4}; })); // each group under its own name
    // forward_offsets (0, 2, 4) adds nothing; any other permutation adds the tagged offsets.
    EXPECT_NE(hash_with([](GameConfig& c) { c.forward_offsets = {4, 0, 2}; }), empty);
    EXPECT_NE(hash_with([](GameConfig& c) { c.forward_offsets = {4, 0, 2}; }),
              hash_with([](GameConfig& c) { c.forward_offsets = {2, 0, 4}; }));
    // The default screen-size immediates are part of the hash.
    EXPECT_NE(overlay_codegen_config_hash(GameConfig{}), empty);
}

TEST(ConfigHash, ClipWidthFallsBackTo320) {
    const auto clip = [](uint32_t width, std::vector<uint32_t> w_imms) {
        return hash_with([&](GameConfig& c) {
            c.clip_edge_x_load_sites = {0x80010000};
            c.clip_edge_width = width;
            c.screen_w_imms = w_imms;
        });
    };
    // Width 0 with no immediates feeds 320, the same as an explicit 320.
    EXPECT_EQ(clip(0, {}), clip(320, {}));
    EXPECT_EQ(clip(0, {0x100}), clip(0x100, {0x100}));
    EXPECT_NE(clip(0, {0x100}), clip(320, {0x100}));
}

TEST(ConfigHash, RecordOrderDoesNotMatter) {
    const WidescreenAngleSite a{0x80010000, 0x24020100}, b{0x80010010, 0x24030200};
    EXPECT_EQ(hash_with([&](GameConfig& c) { c.angle_sites = {a, b}; }),
              hash_with([&](GameConfig& c) { c.angle_sites = {b, a}; }));
    WidescreenSxyCullSite s1{3, {0x80010000, 0x80010004, 0x80010008}, {1, 2, 3}, {8, 9, 10}, 0x8001000C, 4};
    WidescreenSxyCullSite s2 = s1;
    s2.fold_addresses = {0x80020000, 0x80020004, 0x80020008};
    EXPECT_EQ(hash_with([&](GameConfig& c) { c.sxy_sites = {s1, s2}; }),
              hash_with([&](GameConfig& c) { c.sxy_sites = {s2, s1}; }));
}
