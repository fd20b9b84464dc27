// game.toml site tables: defaults, accepted entries and the exact refusal texts of the [widescreen]
// block, its cull, sxy and aspect-cone tables, the draw-distance clamps and the mod immediate sites.
#include "runtime/config/game_sites.h"

#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/config/config_loader.h"
#include "tests/game_config/config_fixture.h"

using namespace VessikV4;
using config_test::error_of;
using config_test::parse_toml;
using config_test::TempProject;
using config_test::with_file;

namespace {

const std::string kFile = "/games/wk/game.toml";

struct Case {
    const char* toml;
    const char* error; // "" when accepted; "$F" stands for the file
};

std::string widescreen_error(const std::string& toml, GameConfig* out = nullptr) {
    GameConfig cfg;
    const std::string error = error_of([&] { read_widescreen_block(parse_toml(toml), kFile, cfg); });
    if (out != nullptr) *out = cfg;
    return error;
}

void expect_cases(const std::vector<Case>& cases, const std::function<std::string(const std::string&)>& run) {
    for (const Case& c : cases) {
        const std::string want = *c.error ? with_file(c.error, kFile) : "<no error>";
        EXPECT_EQ(run(c.toml), want) << c.toml;
    }
}

// Instruction words used below.
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
constexpr uint32_t special(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | fn;
}

std::string hex(uint32_t v) { return fmt::format("'{:08X}'", v); }

} // namespace

TEST(WidescreenBlock, DefaultsWithoutTheTable) {
    GameConfig cfg;
    ASSERT_EQ(widescreen_error("[game]\nname = 'x'\n", &cfg), "<no error>");
    EXPECT_TRUE(cfg.native_wide);
    EXPECT_TRUE(cfg.offer);
    EXPECT_FALSE(cfg.hud_sprt_squash || cfg.auto_ui_in_place || cfg.full_2d || cfg.auto_screen_x);
    EXPECT_TRUE(cfg.sprite_tag_funcs.empty() && cfg.signed_x_bound_sites.empty());
    const uint32_t bg2d[] = {cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr, cfg.bg2d_layer_stride_addr,
                             cfg.bg2d_ring_cols, cfg.bg2d_layer_count, cfg.bg2d_layer_struct_stride, cfg.bg2d_packet_cap};
    const uint32_t want[] = {0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000};
    EXPECT_TRUE(std::equal(std::begin(bg2d), std::end(bg2d), std::begin(want)));
    EXPECT_EQ(cfg.bg2d_init_func, 0u);
    EXPECT_EQ(cfg.screen_w_imms, (std::vector<uint32_t>{0x140, 0x141}));
    EXPECT_EQ(cfg.screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
    EXPECT_EQ(cfg.forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
}

TEST(WidescreenBlock, KeysAcceptedAndRefused) {
    expect_cases(
        {
            {"[widescreen]\nsprite_tag_funcs = []\n", ""},
            {"[widescreen]\nsprite_tag_funcs = ['80010000']\nsprite_anchor_addr = '0'\n",
             "$F: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
            {"[widescreen]\nsprite_tag_funcs = ['80010000']\n", "$F: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
            {"[widescreen]\nauto_ui_anchor = 'Edges'\n",
             "$F: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
            {"[widescreen]\nauto_ui_size = 'big'\n",
             "$F: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
            {"[widescreen]\ngameplay_state_addr = '80010000'\n",
             "$F: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
            {"[widescreen]\ngameplay_state_addr = '80010000'\ngameplay_state_values = []\n",
             "$F: [widescreen] gameplay_state_values must not be empty"},
            {"[widescreen]\nnw_left_hud_packet_hi = '10'\n",
             "$F: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
            {"[widescreen]\nnw_left_hud_packet_lo = '10'\nnw_left_hud_packet_hi = '10'\n",
             "$F: [widescreen] nw_left_hud_packet range is empty or reversed"},
            {"[widescreen]\nnw_left_hud_packet_lo = '7FFFFFF0'\nnw_left_hud_packet_hi = '80000010'\n", ""},
            {"[widescreen]\nnw_textured_edge_scale = 0\n", ""},
            {"[widescreen]\nnw_textured_edge_scale = 100\n", ""},
            {"[widescreen]\nnw_textured_edge_scale = 400\n", ""},
            {"[widescreen]\nnw_textured_edge_scale = 99\n", "$F: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
            {"[widescreen]\nnw_textured_edge_scale = 401\n", "$F: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
            {"[widescreen]\nnw_textured_edge_scale = -1\n", "$F: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
            {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
            {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
            {"[widescreen.bg2d]\npacket_cap = 4294967296\n", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
            {"[widescreen.bg2d]\npacket_cap = 4294967295\nring_cols = 128\n", ""},
        },
        [](const std::string& t) { return widescreen_error(t); });
}

TEST(WidescreenBlock, SignedXBoundSites) {
    const auto entry = [](const char* address, uint32_t word) {
        return fmt::format("[[widescreen.signed_x_bound]]\naddress = '{}'\nexpected = {}\n", address, hex(word));
    };
    struct Sx {
        std::string toml;
        const char* error;
    };
    const Sx cases[] = {
        {entry("80012340", 0x3C0A1234), ""}, // any LUI
        {entry("80012341", addiu(2, 0, 0x140)), ""}, // no alignment rule
        {entry("80012340", addiu(2, 0, 0)),
         "$F: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {entry("80012340", (13u << 26) | (3u << 21) | (2u << 16) | 5),
         "$F: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {entry("80012340", addiu(0, 0, 5)), "$F: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {entry("80012340", special(2, 3, 4, 0x21)), "$F: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {entry("80012340", 0x3C0A1234) + entry("00012340", 0x3C0A1234),
         "$F: duplicate [[widescreen.signed_x_bound]] address 0x00012340"},
    };
    for (const Sx& c : cases) {
        EXPECT_EQ(widescreen_error(c.toml), *c.error ? with_file(c.error, kFile) : "<no error>") << c.toml;
    }
}

TEST(WidescreenCull, ListsGuardsAndImmediates) {
    GameConfig cfg;
    ASSERT_EQ(widescreen_error("[widescreen.cull]\nbias_sites = ['80010004', '00010000', '80010004']\n"
                               "sxy_read_sites = ['80020000']\nguard_pixels = 256\nscreen_w_imms = []\n"
                               "screen_h_imms = ['100']\nauto_backdrop = true\n",
                               &cfg),
              "<no error>");
    EXPECT_EQ(cfg.bias_sites, (std::vector<uint32_t>{0x80010004, 0x00010000, 0x80010004})); // as written
    EXPECT_EQ(cfg.sxy_read_sites, (std::vector<uint32_t>{0x80020000}));
    EXPECT_EQ(cfg.cull_guard_pixels, 256u);
    EXPECT_TRUE(cfg.screen_w_imms.empty());
    EXPECT_EQ(cfg.screen_h_imms, (std::vector<uint32_t>{0x100}));
    EXPECT_TRUE(cfg.auto_backdrop);

    expect_cases(
        {
            {"[widescreen.cull]\nclip_edge_width = 0\n", "$F: [widescreen.cull] clip_edge_width must be 1..1024"},
            {"[widescreen.cull]\nclip_edge_width = 1025\n", "$F: [widescreen.cull] clip_edge_width must be 1..1024"},
            {"[widescreen.cull]\nguard_pixels = 257\n", "$F: [widescreen.cull] guard_pixels must be in [0, 256]"},
            {"[widescreen.cull]\nactivation_guard_pixels = -1\n",
             "$F: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
            {"[widescreen.cull]\nbias_sites = ['zz']\n",
             "config field 'widescreen.cull.bias_sites': expected hex string, got 'zz' (stoul)"},
        },
        [](const std::string& t) { return widescreen_error(t); });
}

TEST(WidescreenCull, KeyedSiteTables) {
    const auto table = [](const char* name, const std::string& fields) {
        return fmt::format("[[widescreen.cull.{}]]\n{}\n", name, fields);
    };
    const auto mr = [&](const char* address, uint32_t word, const char* mask) {
        return table("masked_reject", fmt::format("address = '{}'\nexpected = {}\nreject_mask = '{}'", address, hex(word), mask));
    };
    const char* mr_shape = "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask";
    const uint32_t bne_2_zero = (5u << 26) | (2u << 21) | 3, bltz_2 = (1u << 26) | (2u << 21) | 3;
    const auto px = [&](const char* address, uint32_t word) {
        return table("packed_x", fmt::format("address = '{}'\nexpected = {}", address, hex(word)));
    };
    const char* px_shape = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    const auto keep = [&](const char* address, uint32_t word, int result) {
        return table("keep", fmt::format("address = '{}'\nexpected = {}\nresult = {}", address, hex(word), result));
    };
    const auto scale = [&](const char* address, uint32_t word, const char* operand, int half) {
        return table("scale", fmt::format("address = '{}'\nexpected = {}\noperand = '{}'\nhalf_extent = {}", address,
                                          hex(word), operand, half));
    };
    const auto angle = [&](const char* address, uint32_t word) {
        return table("angle", fmt::format("address = '{}'\nexpected = {}", address, hex(word)));
    };
    const uint32_t slt = special(2, 3, 4, 42), sltu = special(2, 3, 4, 43);
    struct K {
        std::string toml;
        const char* error;
    };
    const K cases[] = {
        {mr("80010000", bne_2_zero, "1"), ""},
        {mr("80010000", bltz_2, "FF"), ""},
        {mr("80010000", (1u << 26) | (2u << 21) | (1u << 16), "1"), mr_shape}, // BGEZ
        {mr("80010000", 5u << 26, "1"), mr_shape},                              // BNE $zero, $zero
        {mr("80010000", (5u << 26) | (2u << 21) | (3u << 16), "1"), mr_shape},  // BNE $2, $3
        {mr("80010000", bne_2_zero, "0"), mr_shape},
        {mr("80010002", bne_2_zero, "1"), mr_shape},
        {mr("80010000", bne_2_zero, "1") + mr("00010000", bltz_2, "1"), "duplicate masked_reject address"},
        {px("80010000", special(2, 2, 3, 43)), ""},
        {px("80010000", special(2, 2, 3, 42)), px_shape},
        {px("80010000", special(2, 0, 3, 43)), px_shape},
        {px("80010000", special(2, 2, 3, 43) | (1u << 6)), px_shape},
        {px("80010000", special(2, 2, 3, 43)) + px("A0010000", special(2, 2, 3, 43)), "duplicate packed_x address"},
        {keep("80010001", 0x2842000A, 1), ""}, // SLTI, no alignment rule
        {keep("80010000", slt, 2), "$F: [[widescreen.cull.keep]] result must be 0 or 1"},
        {keep("80010000", special(2, 3, 4, 0x21), 0), "$F: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {keep("80010000", slt, 0) + keep("00010000", sltu, 1), "$F: duplicate [[widescreen.cull.keep]] address 0x00010000"},
        {scale("80010000", sltu, "rt", 1024), ""},
        {scale("80010000", slt, "RS", 10), "$F: [[widescreen.cull.scale]] operand must be rs or rt"},
        {scale("80010000", slt, "rs", 0), "$F: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {scale("80010000", slt, "rs", 1025), "$F: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {scale("80010000", 0x2842000A, "rs", 5), "$F: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {scale("80010000", slt, "rs", 5) + scale("80010000", slt, "rt", 6),
         "$F: duplicate [[widescreen.cull.scale]] address 0x80010000"},
        {angle("80010000", (8u << 26) | (2u << 16) | 1023), ""},
        {angle("80010000", addiu(2, 0, 0)),
         "$F: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {angle("80010000", addiu(2, 1, 16)),
         "$F: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {angle("80010002", addiu(2, 0, 16)), "$F: cull-angle address 0x80010002 is not instruction-aligned"},
        {angle("80010000", addiu(2, 0, 16)) + angle("00010000", addiu(2, 0, 16)),
         "$F: duplicate cull-angle address 0x00010000"},
    };
    for (const K& c : cases) {
        EXPECT_EQ(widescreen_error(c.toml), *c.error ? with_file(c.error, kFile) : "<no error>") << c.toml;
    }

    // 256 keyed entries are accepted, a 257th refused.
    for (const char* name : {"masked_reject", "packed_x"}) {
        std::string toml;
        for (int i = 0; i < 257; ++i) {
            const std::string address = fmt::format("{:08X}", 0x80010000u + 4u * i);
            toml += std::string(name) == "packed_x" ? px(address.c_str(), special(2, 2, 3, 43))
                                                    : mr(address.c_str(), bne_2_zero, "1");
            if (i == 255) {
                EXPECT_EQ(widescreen_error(toml), "<no error>") << name;
            }
        }
        EXPECT_EQ(widescreen_error(toml), fmt::format("{} supports at most 256 sites", name));
    }
}

namespace {

// The accepted "tri" entry: vertex registers 8, 9, 10 folded into $2 with the mask in $11.
struct Sxy {
    std::string kind = "tri";
    std::string regs = "8, 9, 10";
    std::vector<uint32_t> folds{0x80010000, 0x80010004, 0x80010008};
    std::vector<uint32_t> words{special(2, 8, 11, 0x24), special(2, 9, 2, 0x24), special(2, 2, 10, 0x24)};
    uint32_t consumer = 0x8001000C;
    uint32_t consumer_word = (5u << 26) | (2u << 21); // BNE $2, $zero

    std::string toml() const {
        std::string f, w;
        for (size_t i = 0; i < folds.size(); ++i) f += (i ? ", " : "") + hex(folds[i]);
        for (size_t i = 0; i < words.size(); ++i) w += (i ? ", " : "") + hex(words[i]);
        return fmt::format("[[widescreen.cull.sxy]]\nkind = '{}'\nvertex_regs = [{}]\nfold_addresses = [{}]\n"
                           "fold_expected = [{}]\nconsumer_address = {}\nconsumer_expected = {}\n",
                           kind, regs, f, w, hex(consumer), hex(consumer_word));
    }
};

Sxy sxy_with(const std::function<void(Sxy&)>& edit) {
    Sxy s;
    edit(s);
    return s;
}

} // namespace

TEST(WidescreenSxy, ShapeChecks) {
    const std::string p = "$F: [[widescreen.cull.sxy]] ";
    struct S {
        Sxy entry;
        std::string error;
    };
    const S cases[] = {
        {Sxy{}, ""},
        {sxy_with([](Sxy& s) { s.consumer = 0x80010018; }), ""},
        {sxy_with([](Sxy& s) { s.consumer_word = (4u << 26) | (2u << 16); }), ""}, // BEQ $zero, $2
        {sxy_with([](Sxy& s) { s.consumer = 0x80010020; }), p + "consumer_address must be within 4 instructions of the last AND"},
        {sxy_with([](Sxy& s) { s.kind = "Tri"; }), p + "kind must be \"tri\" or \"quad\""},
        {sxy_with([](Sxy& s) { s.regs = "8, 32, 10"; }), p + "vertex_regs: 32 is not a GPR 1..31"},
        {sxy_with([](Sxy& s) {
             s.kind = "quad";
             s.folds = {1, 2, 3}; // the count is tested before any address
         }),
         p + "quad needs exactly 4 vertex_regs, fold_addresses and fold_expected"},
        {sxy_with([](Sxy& s) { s.regs = "8, 9, 8"; }), p + "vertex_regs must be distinct"},
        {sxy_with([](Sxy& s) { std::swap(s.folds[0], s.folds[1]); }), p + "0x80010000 must follow 0x80010004"},
        {sxy_with([](Sxy& s) { s.consumer = 0xA0010010; }),
         p + "0xA0010010 must be word-aligned and in the segment of the first AND"},
        {sxy_with([](Sxy& s) { s.folds[2] = 0x80010044; s.consumer = 0x80010048; }),
         p + "the AND fold spans more than 16 instructions"},
        {sxy_with([](Sxy& s) { s.words[0] = special(0, 8, 11, 0x24); }), p + "the AND fold must not write $zero"},
        {sxy_with([](Sxy& s) { s.words[1] = special(3, 9, 2, 0x24); }),
         p + "fold_expected 0x01221824 must be `and r, ...` with the same destination as the first AND"},
        {sxy_with([](Sxy& s) { s.regs = "2, 9, 10"; s.words[0] = special(2, 2, 11, 0x24); }),
         p + "vertex register 2 is the fold register"},
        {sxy_with([](Sxy& s) { s.words[0] = special(2, 12, 11, 0x24); }),
         p + "fold_expected 0x018B1024 does not read vertex register 8"},
        {sxy_with([](Sxy& s) { s.words[0] = special(2, 8, 0, 0x24); }),
         p + "first AND 0x01001024 must combine vertex register 8 with a separate mask register"},
        {sxy_with([](Sxy& s) { s.words[0] = special(2, 8, 2, 0x24); }),
         p + "first AND 0x01021024 must combine vertex register 8 with a separate mask register"},
        {sxy_with([](Sxy& s) { s.words[0] = special(2, 8, 9, 0x24); }),
         p + "first AND 0x01091024 must combine vertex register 8 with a separate mask register"},
        {sxy_with([](Sxy& s) { s.words[1] = special(2, 9, 11, 0x24); }),
         p + "fold_expected 0x012B1024 must combine vertex register 9 with the fold register 2"},
        {sxy_with([](Sxy& s) { s.consumer_word = (5u << 26) | (2u << 21) | (3u << 16); }),
         p + "consumer_expected 0x14430000 must be beq/bne of the fold register 2 against $zero"},
    };
    for (const S& c : cases) {
        GameConfig cfg;
        const std::string error = widescreen_error(c.entry.toml(), &cfg);
        EXPECT_EQ(error, c.error.empty() ? "<no error>" : with_file(c.error, kFile)) << c.entry.toml();
        if (c.error.empty()) {
            EXPECT_EQ(cfg.sxy_sites.size(), 1u);
        }
    }
}

TEST(WidescreenSxy, SharedAddressesAndTheLimit) {
    const Sxy first;
    const Sxy alias = sxy_with([](Sxy& s) {
        s.folds = {0x00010100, 0x00010104, 0x00010108};
        s.consumer = 0x0001000C; // the first entry's consumer, without its segment bits
    });
    EXPECT_EQ(widescreen_error(first.toml() + alias.toml()),
              with_file("$F: [[widescreen.cull.sxy]] 0x0001000C must follow 0x00010108", kFile));
    const Sxy reuse = sxy_with([](Sxy& s) {
        s.folds = {0xA0010008, 0xA001000C, 0xA0010010};
        s.consumer = 0xA0010014;
    });
    EXPECT_EQ(widescreen_error(first.toml() + reuse.toml()),
              with_file("$F: [[widescreen.cull.sxy]] address 0xA0010008 is already used by another sxy site", kFile));

    std::string toml;
    for (uint32_t i = 0; i < 65; ++i) {
        toml += sxy_with([&](Sxy& s) {
                    const uint32_t base = 0x80010000 + 0x20 * i;
                    s.folds = {base, base + 4, base + 8};
                    s.consumer = base + 12;
                }).toml();
        if (i == 63) {
            EXPECT_EQ(widescreen_error(toml), "<no error>");
        }
    }
    EXPECT_EQ(widescreen_error(toml), with_file("$F: [[widescreen.cull.sxy]] supports at most 64 sites", kFile));
}

TEST(WidescreenSxy, RefusalsNameTheSourceAndTheTable) {
    // The entry reader words every refusal as the source, the table and the detail.
    std::set<uint32_t> used;
    const std::string bad_kind = error_of([&] {
        parse_sxy_cull_site(parse_toml("kind = 'pent'\n"), "src", used);
    });
    EXPECT_EQ(bad_kind, "src: [[widescreen.cull.sxy]] kind must be \"tri\" or \"quad\"");
}

namespace {

std::string cone(const std::string& table_extra, const std::string& sites) {
    return "[widescreen.cull.aspect_cone]\nforward_addr = '80090000'\nobject_type_offset = 8\nobject_reg = 4\n"
           "x_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = ['80090010', '80090012', '80090014']\n"
           "queue_capacities = [32, 16, 64]\nqueue_type_masks = ['1', '2', '4']\n" +
           table_extra + sites;
}

std::string cone_site(uint32_t word, const std::string& extra = "", const char* address = "80020000") {
    return fmt::format("[[widescreen.cull.aspect_cone.sites]]\naddress = '{}'\nexpected = {}\n{}\n", address, hex(word),
                       extra);
}

constexpr uint32_t kSlti900 = (10u << 26) | (2u << 21) | (3u << 16) | 900;
constexpr uint32_t kSltiNeg = (10u << 26) | (2u << 21) | (3u << 16) | 0xFF00;
constexpr uint32_t kSlt = special(3, 2, 4, 0x2A);

} // namespace

TEST(WidescreenAspectCone, TableAndSites) {
    GameConfig cfg;
    ASSERT_EQ(widescreen_error(cone("forward_offsets = [4, 0, 2]\n", cone_site(kSlti900)), &cfg), "<no error>");
    EXPECT_EQ(cfg.forward_offsets, (std::array<uint32_t, 3>{4, 0, 2}));
    ASSERT_EQ(cfg.aspect_cone_sites.size(), 1u);
    const WidescreenAspectConeSite& site = cfg.aspect_cone_sites[0];
    EXPECT_EQ(site.cosine_threshold, 900u);
    EXPECT_EQ(site.object_reg, 4u);
    EXPECT_EQ(site.y_reg, 7u);
    EXPECT_TRUE(site.queue_guard);

    const std::string t = "$F: [widescreen.cull.aspect_cone] ";
    const std::string s = "$F: [[widescreen.cull.aspect_cone.sites]] ";
    struct C {
        std::string toml;
        std::string error;
    };
    const C cases[] = {
        {cone("forward_offsets = [0, 2, 2]\n", cone_site(kSlti900)),
         t + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)"},
        {cone("forward_offsets = [0, 1, 2]\n", cone_site(kSlti900)),
         t + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)"},
        {cone("forward_offsets = [0, 2]\n", cone_site(kSlti900)), t + "forward_offsets must contain exactly three values"},
        {cone("forward_offsets = [-2, 2, 4]\n", cone_site(kSlti900)), t + "forward_offsets values must be non-negative"},
        {cone("queue_reserve = 16\n", cone_site(kSlti900)), t + "queue_reserve must be smaller than every queue capacity"},
        {cone("hysteresis_pixels = 257\n", cone_site(kSlti900)),
         t + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {cone("", ""), t + "requires at least one [[...sites]] entry"},
        {cone("sites = []\n", ""), t + "requires at least one [[...sites]] entry"},
        {cone("", cone_site(kSltiNeg)),
         s + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone("", cone_site(kSltiNeg, "cosine_threshold = 1023")), ""},
        {cone("", cone_site(kSlt)), s + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone("", cone_site(kSlt, "cosine_threshold = 512\nqueue_guard = false")), ""},
        {cone("", cone_site(special(3, 2, 4, 0x2B))), s + "expected must be signed SLTI or SLT"},
        {cone("", cone_site(kSlti900, "x_reg = 32")), s + "x_reg must be in [0, 31]"},
        {cone("", cone_site(kSlti900, "", "80020002")), "$F: aspect-cone address 0x80020002 is not instruction-aligned"},
        {cone("", cone_site(kSlti900) + cone_site(kSlti900, "", "00020000")),
         "$F: duplicate aspect-cone address 0x00020000"},
    };
    for (const C& c : cases) {
        EXPECT_EQ(widescreen_error(c.toml), c.error.empty() ? "<no error>" : with_file(c.error, kFile)) << c.toml;
    }

    // Queue masks may not overlap; 1, 2, 4 above are fine.
    const auto masks = [&](const char* m) {
        std::string toml = cone("", cone_site(kSlti900));
        toml.replace(toml.find("['1', '2', '4']"), 15, m);
        return widescreen_error(toml);
    };
    EXPECT_EQ(masks("['1', '3', '4']"), with_file(t + "queue_type_masks must not overlap", kFile));
    EXPECT_EQ(masks("['1', '2', '3']"), with_file(t + "queue_type_masks must not overlap", kFile));

    // object_type_offset -1 is 65535 or more as unsigned.
    std::string negative = cone("", cone_site(kSlti900));
    negative.replace(negative.find("object_type_offset = 8"), 22, "object_type_offset = -1");
    EXPECT_EQ(widescreen_error(negative), with_file(t + "object_type_offset must be in [0, 65535]", kFile));
}

namespace {

std::string clamp(const char* address, uint32_t word, int64_t reg, int64_t max) {
    return fmt::format("[[draw_distance.clamp]]\naddress = '{}'\nexpected = {}\nreg = {}\nmax = {}\n", address,
                       hex(word), reg, max);
}

std::string clamp_error(const std::string& toml) {
    return error_of([&] { parse_draw_distance_clamps(parse_toml(toml), kFile); });
}

std::string imm_site(const char* address, uint32_t word, int64_t group, const std::string& values) {
    return fmt::format("[[mod_immediate.sites]]\naddress = '{}'\nexpected = {}\ngroup = {}\nvalues = [{}]\n", address,
                       hex(word), group, values);
}

std::string imm_error(const std::string& toml) {
    return error_of([&] { parse_mod_immediate_sites(parse_toml(toml), kFile); });
}

} // namespace

TEST(DrawDistanceClamps, ReadsRuleAndRefusals) {
    const uint32_t addiu_4_5 = addiu(4, 5, 16), sll_2_3 = special(2, 0, 3, 0) | (4u << 6);
    EXPECT_TRUE(draw_distance_clamp_reads(addiu_4_5, 5));
    EXPECT_FALSE(draw_distance_clamp_reads(addiu_4_5, 4));
    EXPECT_TRUE(draw_distance_clamp_reads(sll_2_3, 3));
    EXPECT_TRUE(draw_distance_clamp_reads(special(2, 3, 4, 0x2B), 4));
    EXPECT_TRUE(draw_distance_clamp_reads(special(2, 3, 4, 0x06), 3));
    EXPECT_FALSE(draw_distance_clamp_reads(special(2, 3, 4, 0x18), 3)); // MULT is no ALU result
    EXPECT_FALSE(draw_distance_clamp_reads(0x3C030010, 3));             // LUI
    EXPECT_FALSE(draw_distance_clamp_reads(0x8C640000, 3));             // LW
    EXPECT_FALSE(draw_distance_clamp_reads(addiu(4, 0, 1), 0));

    const auto sites = parse_draw_distance_clamps(parse_toml(clamp("80010000", addiu_4_5, 5, -2147483648LL) +
                                                             clamp("00010004", sll_2_3, 3, 2147483647LL)),
                                                  kFile);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].address, 0x00010004u);
    EXPECT_EQ(sites[0].max, INT32_MIN);
    EXPECT_EQ(sites[1].reg, 3u);
    EXPECT_TRUE(parse_draw_distance_clamps(parse_toml("[draw_distance]\n"), kFile).empty());

    expect_cases(
        {
            {"[[draw_distance.clamp]]\naddress = '80010002'\nexpected = '24A40010'\nreg = 5\nmax = 1\n",
             "$F: draw-distance clamp address 0x80010002 is not instruction-aligned"},
            {"[[draw_distance.clamp]]\naddress = '80010000'\nexpected = '24A40010'\nreg = 5\nmax = 1\n"
             "[[draw_distance.clamp]]\naddress = '00010000'\nexpected = '24A40010'\nreg = 5\nmax = 1\n",
             "$F: duplicate draw-distance clamp address 0x00010000"},
            {"[[draw_distance.clamp]]\naddress = '80010000'\nexpected = '00031100'\nreg = 0\nmax = 1\n",
             "$F: draw-distance clamp at 0x80010000: reg must be 1..31"},
            {"[[draw_distance.clamp]]\naddress = '80010000'\nexpected = '24A40010'\nreg = 5\nmax = 2147483648\n",
             "$F: draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
            {"[[draw_distance.clamp]]\naddress = '80010000'\nexpected = '24A40010'\nreg = 4\nmax = 1\n",
             "$F: draw-distance clamp at 0x80010000: expected 0x24A40010 must be an ALU instruction that reads reg 4"},
            {"[[draw_distance.clamp]]\naddress = '80010000'\nexpected = '3C030010'\nreg = 3\nmax = 1\n",
             "$F: draw-distance clamp at 0x80010000: expected 0x3C030010 must be an ALU instruction that reads reg 3"},
        },
        clamp_error);
}

TEST(ModImmediateSites, ValuesRulesAndDuplicates) {
    const uint32_t addiu_2 = addiu(2, 0, 0x10), lwr = (38u << 26) | (4u << 21) | (2u << 16), sb = (40u << 26);
    const auto sites = parse_mod_immediate_sites(
        parse_toml(imm_site("80010000", addiu_2, 3, "-1, 65535, 7") + imm_site("80010000", lwr, 0, "1") +
                   imm_site("A0100000", sb, 63, "1")),
        kFile);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].values, (std::vector<uint16_t>{0xFFFF, 0xFFFF, 7}));
    EXPECT_EQ(sites[2].address, 0xA0100000u);

    const std::string p = "$F: mod_immediate site 0x80010000: ";
    const auto bad_op = (39u << 26);
    expect_cases(
        {
            {"[[mod_immediate.sites]]\naddress = '80010000'\nexpected = '24020010'\ngroup = 1\nvalues = [65536]\n",
             "$F: mod_immediate site 0x80010000: value 65536 does not fit 16 bits"},
            {"[[mod_immediate.sites]]\naddress = '80010000'\nexpected = '24020010'\ngroup = 1\nvalues = [-32769]\n",
             "$F: mod_immediate site 0x80010000: value -32769 does not fit 16 bits"},
            {"[[mod_immediate.sites]]\naddress = '80010000'\nexpected = '24020010'\ngroup = 1\nvalues = []\n",
             "$F: mod_immediate site 0x80010000: values must list at least one immediate"},
            {"[[mod_immediate.sites]]\naddress = '80010000'\nexpected = '24020010'\ngroup = 64\nvalues = [1]\n",
             "$F: mod_immediate site 0x80010000: group must be 0..63"},
            {"[[mod_immediate.sites]]\naddress = '80010002'\nexpected = '24020010'\ngroup = 1\nvalues = [1]\n",
             "$F: mod_immediate site 0x80010002: address is not instruction-aligned"},
            {"[[mod_immediate.sites]]\naddress = '1F800000'\nexpected = '24020010'\ngroup = 1\nvalues = [1]\n",
             "$F: mod_immediate site 0x1F800000: address is not main RAM"},
            {"[[mod_immediate.sites]]\naddress = 'C0000000'\nexpected = '24020010'\ngroup = 1\nvalues = [1]\n",
             "$F: mod_immediate site 0xC0000000: address is not main RAM"},
            {"[[mod_immediate.sites]]\naddress = '80010000'\nexpected = '24020010'\ngroup = 1\nvalues = [1]\n"
             "[[mod_immediate.sites]]\naddress = '00010000'\nexpected = '24020010'\ngroup = 2\nvalues = [1]\n",
             "$F: duplicate mod_immediate site 0x00010000"},
        },
        imm_error);
    EXPECT_EQ(imm_error(imm_site("80010000", bad_op, 1, "1")),
              with_file(p + "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)", kFile));
    EXPECT_EQ(imm_error(imm_site("80010000", addiu_2, 1, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16")),
              with_file(p + "at most 15 values", kFile));
    EXPECT_EQ(imm_error(imm_site("80010000", addiu_2, 1, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15")), "<no error>");
}

TEST(GameSiteTables, LoadedByTheGameTomlLoader) {
    TempProject dir;
    const std::string text =
        "[game]\nname = 'Whirlkart'\nexe = 'SLUS_000.00'\nload_address = '80010000'\nentry_pc = '80010000'\n"
        "text_size = '1000'\nstack_base = '801FFFF0'\n[recompiler]\nseeds = 'seeds.toml'\n"
        "[widescreen]\nfull_2d = true\n[widescreen.cull]\nbltz_sites = ['80010040']\n" +
        clamp("80010000", addiu(4, 5, 16), 5, 100) + imm_site("80010000", addiu(2, 0, 0x10), 3, "7");
    const auto path = dir.write("game.toml", text);
    GameConfig cfg;
    ASSERT_EQ(error_of([&] { cfg = load_game_config(path); }), "<no error>");
    EXPECT_TRUE(cfg.full_2d);
    EXPECT_EQ(cfg.bltz_sites, (std::vector<uint32_t>{0x80010040}));
    ASSERT_EQ(cfg.draw_distance_clamps.size(), 1u);
    ASSERT_EQ(cfg.mod_immediate_sites.size(), 1u);

    // A site table fault names the game.toml being loaded.
    const auto bad = dir.write("bad.toml", text + "[[widescreen.cull.angle]]\naddress = '80010002'\nexpected = '24020010'\n");
    EXPECT_EQ(error_of([&] { load_game_config(bad); }),
              fmt::format("{}: cull-angle address 0x80010002 is not instruction-aligned", bad.string()));
}
