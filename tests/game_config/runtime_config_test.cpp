// The runtime option block of game.toml: defaults, accepted values and the exact refusal texts.
#include "runtime/config/runtime_config.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/game_config/config_fixture.h"

namespace fs = std::filesystem;
using namespace VessikV4;
using config_test::error_of;
using config_test::parse_toml;

namespace {

// Relative paths in the document are resolved against project, so 'cards' becomes /project/cards
// while '/abs/cards' stays as written. An exception from either the TOML parse or the block reader
// passes straight through, which is what the refusal tests rely on.
RuntimeConfig parse(const std::string& text, const fs::path& project = "/project") {
    return parse_runtime_block(parse_toml(text), project);
}

// Each table gets its own arm_lba, because a repeated pair of arm and first LBA is refused and
// would hide the count limits these documents are meant to reach. Both parameters are free of
// checks, so routes(17) and routes(1, 65) can step just past a limit.
std::string routes(int count, int lbas = 1) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [";
        // The separator goes in front of each element but the first, so routes(1, 3) writes lbas =
        // [1000, 1001, 1002] with no trailing comma.
        for (int j = 0; j < lbas; ++j) out += (j ? ", " : "") + std::to_string(1000 + j);
        out += "]\n";
    }
    return out;
}

// The tables are identical on purpose: eight of them are accepted, so repeated predicates are not
// refused as repeated routes are. Leaving out size and mask lets the accepted case see their
// defaults as well.
std::string gates(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "[[timing.guest_cycle_scale_gate]]\naddr = 0x80010000\nvalue = 1\n";
    return out;
}

} // namespace

// An empty document must parse without error, so no table or key of this block is mandatory. A
// changed default shows up here even when no other case mentions the field.
TEST(RuntimeBlock, EmptyDocumentGivesDefaults) {
    const RuntimeConfig rc = parse("");
    EXPECT_EQ(rc.language, "en");
    EXPECT_TRUE(rc.vesbios);
    EXPECT_TRUE(rc.bios_hle);
    EXPECT_TRUE(rc.hle_scheduler);
    EXPECT_FALSE(rc.fast_boot);
    EXPECT_EQ(rc.guest_cycle_scale, 1);
    // A has_ flag separates a key that was written from a field that merely holds its default. For
    // example, turbo_loads = false sets has_turbo_loads and leaves turbo_loads false. The flags
    // are joined in one expectation, so a failure does not say which of them was set.
    EXPECT_FALSE(rc.has_debug_port || rc.has_window_title || rc.has_controller || rc.has_memcard_dir ||
                 rc.has_disc_speed || rc.has_instant_max_per_frame || rc.has_turbo_loads || rc.has_offer_turbo_loads ||
                 rc.has_overlay_autocompile_cmd || rc.has_overlay_autocompile_cmd_tcc || rc.has_overlay_region_floor ||
                 rc.has_brellow_timing || rc.has_pgxp_tolerance || rc.has_pgxp_position_fallback ||
                 rc.has_p1_device || rc.has_p2_device || rc.has_deadzone || rc.has_multitap_port ||
                 rc.has_multitap || rc.has_multitap_analog || rc.has_anti_deadzone || rc.pad_modes_set);
    // Absent lists are empty, but writing an empty list is not the same for each key:
    // guest_cycle_scale_gate = [] is accepted, whereas warm_cd_routes = [] is refused for having
    // fewer than one route.
    EXPECT_TRUE(rc.languages.empty() && rc.warm_cd_routes.empty() && rc.idle_skip_poll_sites.empty() &&
                rc.overlay_native_block.empty() && rc.guest_cycle_scale_gates.empty());
    EXPECT_EQ(rc.brellow_mode, "stock");
    EXPECT_EQ(rc.supersampling, 1);
    EXPECT_EQ(rc.depth24_trailing_margin, 8);
    EXPECT_EQ(rc.internal_resolution, 0);
    EXPECT_EQ(rc.dynamic_resolution_min, 720);
    EXPECT_EQ(rc.resolution_reference_lines, 240);
    EXPECT_TRUE(rc.antialiasing);
    // The factor is held in thousandths, so 1000 means 1.0 and the accepted maximum of 4.0 is
    // stored as 4000.
    EXPECT_EQ(rc.supersample_milli, 1000);
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_DOUBLE_EQ(rc.pgxp_tolerance, 0.5);
    EXPECT_TRUE(rc.pgxp_position_fallback);
    EXPECT_EQ(rc.anisotropic_filtering, 1);
    EXPECT_TRUE(rc.accurate_blending);
    EXPECT_EQ(rc.dithering, 1);
    EXPECT_DOUBLE_EQ(rc.pgxp_depth_threshold, 4096.0);
    EXPECT_TRUE(rc.offer_render_pipeline);
    EXPECT_TRUE(rc.low_latency_input);
    EXPECT_EQ(rc.vsync, 1);
    EXPECT_TRUE(rc.offer_frame_interpolation);
    // Out-of-range strengths are clamped to 0..1 instead of being refused: 3.0 becomes 1.0, while
    // -1 and nan become 0.0. bloom behaves differently and refuses both 2.5 and nan.
    EXPECT_DOUBLE_EQ(rc.scanline_strength, 0.5);
    EXPECT_TRUE(rc.offer_skip_fmv);
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4);
    EXPECT_EQ(rc.aspect_w, 4);
    EXPECT_EQ(rc.aspect_h, 3);
    EXPECT_EQ(rc.buffer_ms, 180);
    // Mode 1 is analog and 2 is digital. A mode text that is not known, such as 'negcon', also
    // ends up as 1 without an error, but 'hybrid' is refused with its own text.
    EXPECT_EQ(rc.p1_pad_mode, 1);
    EXPECT_EQ(rc.p2_pad_mode, 1);
    EXPECT_EQ(rc.multitap_port, 1);
    // multitap and multitap_analog are true here although their has_ flags are false, so code that
    // needs to know whether the user chose them must look at the flags.
    EXPECT_TRUE(rc.multitap && rc.multitap_analog && rc.select_shortcuts);
}

// Each row is a complete document with a check of just the fields it is about. Many rows sit
// exactly on a limit whose neighbour is refused in RefusalTexts, such as debug_port 65535 against
// 65536, so a moved limit has to be changed in both tables.
TEST(RuntimeBlock, AcceptedValues) {
    struct Case {
        std::string toml;
        // The generic lambdas below are called with a const RuntimeConfig, so a check can read the
        // result but not alter it.
        std::function<void(const RuntimeConfig&)> check;
    };
    // The first two rows fix the order of precedence for the language: [runtime] language beats
    // [localization] default, which beats [localization] language. With all three given the result
    // is 'es'; without the first it is 'fr', not 'de'.
    const Case cases[] = {
        {"[localization]\nlanguage = 'de'\ndefault = 'fr'\n[runtime]\nlanguage = 'es'\n",
         [](auto& r) { EXPECT_EQ(r.language, "es"); }},
        {"[localization]\nlanguage = 'de'\ndefault = 'fr'\n", [](auto& r) { EXPECT_EQ(r.language, "fr"); }},
        {"[localization]\nlanguages = [{code = 'de', label = 'Deutsch'}, {label = 'none'}, {code = ''}, {code = 'fr'}]\n",
         [](auto& r) {
             // Of the four entries, the one without a code and the one with an empty code are
             // dropped without an error, which leaves 'de' and 'fr'. The size is asserted because
             // the next lines index the list; a failure leaves just this lambda.
             ASSERT_EQ(r.languages.size(), 2u);
             EXPECT_EQ(r.languages[0].label, "Deutsch");
             EXPECT_EQ(r.languages[1].code, "fr");
             // An entry without a label shows its code instead.
             EXPECT_EQ(r.languages[1].label, "fr");
         }},
        {"[localization]\nlanguages = 'de'\n", [](auto& r) { EXPECT_TRUE(r.languages.empty()); }},
        {"[runtime]\ndebug_port = 65535\n", [](auto& r) { EXPECT_TRUE(r.has_debug_port && r.debug_port == 65535); }},
        {"[runtime]\ndebug_port = 0\n", [](auto& r) { EXPECT_TRUE(r.has_debug_port && r.debug_port == 0); }},
        {"[runtime]\ncontroller = 'DualShock'\n", [](auto& r) { EXPECT_EQ(r.controller, "dualshock"); }},
        {"[runtime]\ninstant_max_per_frame = 4096\n", [](auto& r) { EXPECT_EQ(r.instant_max_per_frame, 4096); }},
        {"[runtime]\nmemcard_dir = 'cards'\n",
         [](auto& r) { EXPECT_TRUE(r.has_memcard_dir && r.memcard_dir == fs::path("/project/cards")); }},
        {"[runtime]\nmemcard_dir = '/abs/cards'\n", [](auto& r) { EXPECT_EQ(r.memcard_dir, fs::path("/abs/cards")); }},
        {"[runtime]\nfast_boot = true\nvesbios = false\nbios_hle = false\nhle_scheduler = false\nturbo_loads = false\n"
         "offer_turbo_loads = true\nidle_skip = true\n",
         [](auto& r) {
             EXPECT_TRUE(r.fast_boot && !r.vesbios && !r.bios_hle && !r.hle_scheduler && r.idle_skip);
             // Both keys count as given whatever their value, so an explicit false can be told
             // apart from silence.
             EXPECT_TRUE(r.has_turbo_loads && !r.turbo_loads && r.has_offer_turbo_loads && r.offer_turbo_loads);
         }},
        {"[runtime]\noverlay_autocompile_cmd = ''\noverlay_autocompile_cmd_tcc = 'tcc -shared'\n",
         [](auto& r) {
             // An empty command text counts as not given, so the flag stays false and the reader
             // raises no error.
             EXPECT_FALSE(r.has_overlay_autocompile_cmd);
             EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
             EXPECT_EQ(r.overlay_autocompile_cmd_tcc, "tcc -shared");
         }},
        {"[runtime]\nidle_skip_poll_sites = ['80012340', '0x80012350']\noverlay_native_block = ['1F00']\n",
         [](auto& r) {
             // Addresses in strings are read as hexadecimal with or without the 0x prefix, so
             // '80012340' is not taken for a decimal number.
             EXPECT_EQ(r.idle_skip_poll_sites, (std::vector<uint32_t>{0x80012340, 0x80012350}));
             // This list has no lower bound like the one on overlay_region_floor: 0x1F00 is
             // accepted here, while a floor of 'FFFF' is refused.
             EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x1F00}));
         }},
        {"[runtime]\noverlay_region_floor = '80010000'\n",
         [](auto& r) { EXPECT_TRUE(r.has_overlay_region_floor && r.overlay_region_floor == 0x80010000u); }},
        {"[runtime]\noverlay_region_floor = 0x80010000\n", [](auto& r) { EXPECT_EQ(r.overlay_region_floor, 0x80010000u); }},
        {"[runtime]\noverlay_region_floor = 'A07FFFFF'\n", [](auto& r) { EXPECT_EQ(r.overlay_region_floor, 0xA07FFFFFu); }},
        {"[runtime]\noverlay_capture_persist_dir = 'captures/./x'\n",
         [](auto& r) { EXPECT_EQ(r.overlay_capture_persist_dir, "captures/./x"); }},
        {"[runtime]\noverlay_capture_persist_dir = 'c'\n", [](auto& r) { EXPECT_EQ(r.overlay_capture_persist_dir, "c"); }},
        {"[brellow_timing]\n", [](auto& r) {
             // The mere presence of the table sets the flag, even with no keys in it, and the mode
             // keeps its default.
             EXPECT_TRUE(r.has_brellow_timing);
             EXPECT_EQ(r.brellow_mode, "stock");
         }},
        {"[brellow_timing]\nmode = 'Early'\nextra_early = 60\nextra_late = 0\n", [](auto& r) {
             // The mode text is folded to lower case before it is stored. Not every text key does
             // this: antialiasing_mode refuses 'FXAA'.
             EXPECT_EQ(r.brellow_mode, "early");
             EXPECT_EQ(r.brellow_extra_early, 60);
         }},
        {"[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = true\n"
         "guest_cycle_scale_gate = {addr = 0xA0001002, size = 2, mask = 0xFF, value = 3}\n",
         [](auto& r) {
             EXPECT_EQ(r.guest_cycle_scale, 64);
             // A single inline table is taken as a list of one gate, so the key may be written as
             // a table or as an array of tables.
             ASSERT_EQ(r.guest_cycle_scale_gates.size(), 1u);
             const GuestCycleScaleGate& g = r.guest_cycle_scale_gates[0];
             // The address is stored with its segment prefix, not reduced to the physical address.
             // It passes the alignment check because 0xA0001002 is a multiple of the size, 2.
             EXPECT_TRUE(g.addr == 0xA0001002u && g.size == 2 && g.mask == 0xFF && g.value == 3);
         }},
        {gates(8), [](auto& r) {
             // Eight is the most that is accepted; gates(9) is refused.
             ASSERT_EQ(r.guest_cycle_scale_gates.size(), 8u);
             // gates() writes neither size nor mask, so these are the defaults: a whole word with
             // no bit masked off.
             EXPECT_EQ(r.guest_cycle_scale_gates[0].size, 4u);
             EXPECT_EQ(r.guest_cycle_scale_gates[0].mask, 0xFFFFFFFFu);
         }},
        {"[timing]\nguest_cycle_scale_gate = []\n", [](auto& r) { EXPECT_TRUE(r.guest_cycle_scale_gates.empty()); }},
        {"[video]\ninternal_resolution = '4K'\ndynamic_resolution_min = 'native'\n", [](auto& r) {
             // Names match in any case, and '4K' is stored as its line count.
             EXPECT_EQ(r.internal_resolution, 2160);
             // 'native' is stored as 1 and shares the field with real line counts. A document
             // therefore may not write the number 1 itself, as the refusals for
             // internal_resolution show.
             EXPECT_EQ(r.dynamic_resolution_min, 1);
         }},
        {"[video]\ninternal_resolution = 'auto'\ndynamic_resolution_min = 1080\n", [](auto& r) {
             // 'auto' is stored as the negative marker -2, so code must test for it before using
             // the field as a line count. dynamic_resolution_min does not accept this name.
             EXPECT_EQ(r.internal_resolution, -2);
             EXPECT_EQ(r.dynamic_resolution_min, 1080);
         }},
        {"[video]\ninternal_resolution = 8640\nmatch_display_max_lines = 240\nsupersample_disable_at_lines = 0\n",
         [](auto& r) {
             EXPECT_EQ(r.internal_resolution, 8640);
             EXPECT_EQ(r.match_display_max_lines, 240);
         }},
        {"[video]\nbloom = 2\nsupersample = 1.2345\n", [](auto& r) {
             // A floating-point key also takes a TOML integer, and 2 is the upper limit itself.
             EXPECT_FLOAT_EQ(r.bloom, 2.0f);
             // The conversion rounds instead of cutting off: 1.2345 times 1000 is 1234.5, which
             // becomes 1235.
             EXPECT_EQ(r.supersample_milli, 1235);
         }},
        {"[video]\nsupersample = 4\n", [](auto& r) { EXPECT_EQ(r.supersample_milli, 4000); }},
        {"[video]\npost_shader = 'shaders/crt.glsl'\n",
         [](auto& r) { EXPECT_EQ(r.post_shader, fs::path("/project/shaders/crt.glsl")); }},
        {"[video]\npost_shader = ''\n", [](auto& r) { EXPECT_TRUE(r.post_shader.empty()); }},
        {"[video]\nantialiasing_mode = 'fxaa_hq'\ntexture_filtering = 'xbr'\nfmv_filter = 'bicubic'\nrenderer = 'vulkan'\n"
         "texture_lod = 'mipmap'\ndithering = 'scaled'\npgxp_seam = 'wide'\ncrt_filter = 'trinitron'\n"
         "frame_generation_method = 'reprojection'\nvsync = 'adaptive'\n",
         [](auto& r) {
             // For most of these keys the number is the zero-based position of the name in the
             // list that its refusal text prints. 'fxaa_hq' is third in off, fxaa, fxaa_hq and so
             // gives 2. dithering and vsync do not follow this rule.
             EXPECT_EQ(r.antialiasing_mode, 2);
             EXPECT_EQ(r.texture_filtering, 3);
             EXPECT_EQ(r.fmv_filter, 3);
             EXPECT_EQ(r.renderer, 2);
             EXPECT_EQ(r.texture_lod, 1);
             // 'scaled' gives the same value as the default, and 'fine' gives 2.
             EXPECT_EQ(r.dithering, 1);
             EXPECT_EQ(r.pgxp_seam, 2);
             EXPECT_EQ(r.crt_filter, 3);
             EXPECT_EQ(r.frame_generation_method, 1);
             // Adaptive is negative, so a plain test for non-zero does not tell it from the
             // default of 1.
             EXPECT_EQ(r.vsync, -1);
         }},
        {"[video]\nvsync = 'immediate'\ndithering = 'fine'\n", [](auto& r) {
             EXPECT_EQ(r.vsync, 0);
             EXPECT_EQ(r.dithering, 2);
         }},
        {"[video]\npgxp_tolerance = 2\npgxp_position_fallback = false\npgxp_depth_threshold = 12.5\n", [](auto& r) {
             EXPECT_TRUE(r.has_pgxp_tolerance && r.pgxp_tolerance == 2.0);
             EXPECT_TRUE(r.has_pgxp_position_fallback && !r.pgxp_position_fallback);
             EXPECT_DOUBLE_EQ(r.pgxp_depth_threshold, 12.5);
         }},
        {"[video]\nscanline_strength = 3.0\n", [](auto& r) { EXPECT_DOUBLE_EQ(r.scanline_strength, 1.0); }},
        {"[video]\nscanline_strength = -1\n", [](auto& r) { EXPECT_DOUBLE_EQ(r.scanline_strength, 0.0); }},
        {"[video]\nscanline_strength = nan\n", [](auto& r) { EXPECT_DOUBLE_EQ(r.scanline_strength, 0.0); }},
        {"[video]\nbloom = 0.0\nsupersample = 1.0\n", [](auto& r) { EXPECT_EQ(r.supersample_milli, 1000); }},
        {"[video]\nframe_interpolation_fps = 90\nfmv_skip_no_xa_hold = 3600\nfmv_skip_movie_id = -7\n", [](auto& r) {
             // Apart from 0, the rate must be at least 90, so this is the lowest one that passes;
             // 89 is refused.
             EXPECT_EQ(r.frame_interpolation_fps, 90);
             EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600);
             // Movie ids are not held to a range of positive numbers, so a negative one is kept as
             // written.
             EXPECT_EQ(r.fmv_skip_movie_id, -7);
         }},
        {"[video]\naspect_ratio = '21:9'\noffer_vulkan = true\n", [](auto& r) {
             // The two parts are stored as written and not reduced, which is why '16:10' keeps a
             // height of 10 instead of becoming 8:5. The ratio itself is what is limited: 21:9
             // lies between 4:3 and 32:9, while 5:4 is narrower than 4:3 and is refused.
             EXPECT_EQ(r.aspect_w, 21);
             EXPECT_EQ(r.aspect_h, 9);
             EXPECT_TRUE(r.offer_vulkan);
         }},
        {"[video]\naspect_ratio = '16:10'\n", [](auto& r) { EXPECT_EQ(r.aspect_h, 10); }},
        {"[launcher]\nquick_controls = true\n[audio]\nbuffer_ms = 30\nspu_hq = true\n", [](auto& r) {
             EXPECT_TRUE(r.quick_controls && r.spu_hq);
             EXPECT_EQ(r.buffer_ms, 30);
         }},
        {"[controller]\np1_mode = 'digital'\ndefault_analog = true\n", [](auto& r) {
             EXPECT_TRUE(r.pad_modes_set);
             // The player's own mode decides for player one, and default_analog fills in player
             // two, who has no key of their own.
             EXPECT_EQ(r.p1_pad_mode, 2);
             EXPECT_EQ(r.p2_pad_mode, 1);
         }},
        {"[controller]\ndefault_mode = 'DIGITAL'\np2_analog = true\n", [](auto& r) {
             EXPECT_EQ(r.p1_pad_mode, 2);
             // default_mode applies to both players and wins even over the more specific p2_analog
             // flag, because texts are ranked above flags.
             EXPECT_EQ(r.p2_pad_mode, 2) << "a mode text beats an analog flag";
         }},
        {"[controller]\ndefault_mode = 'negcon'\n", [](auto& r) { EXPECT_EQ(r.p1_pad_mode, 1); }},
        {"[controller]\np1_analog = false\n", [](auto& r) {
             // A single flag is enough to mark the modes as set, although player two still has the
             // default.
             EXPECT_TRUE(r.pad_modes_set);
             EXPECT_EQ(r.p1_pad_mode, 2);
             EXPECT_EQ(r.p2_pad_mode, 1);
         }},
        {"[controller]\np1_device = ''\np2_device = 'wheel'\n", [](auto& r) {
             // An empty device name counts as not given, as with the autocompile command.
             EXPECT_FALSE(r.has_p1_device);
             EXPECT_TRUE(r.has_p2_device && r.p2_device == "wheel");
         }},
        {"[controller]\nmultitap = false\ndeadzone = 32767\nmultitap_port = 2\nanti_deadzone = 0\n", [](auto& r) {
             EXPECT_TRUE(r.has_multitap && !r.multitap);
             // The two multitap keys are tracked separately, so switching one off does not mark
             // the other as given.
             EXPECT_FALSE(r.has_multitap_analog);
             // Zero is a valid anti_deadzone and still raises its flag, so the flag and not the
             // value tells whether the key was written.
             EXPECT_TRUE(r.has_deadzone && r.deadzone == 32767 && r.multitap_port == 2 && r.has_anti_deadzone);
         }},
        {"[controller]\ndirect_shortcut = 'fast_forward_toggle'\ndirect_shortcut_button = 'l3'\n", [](auto& r) {
             // The shortcut and its button belong together. A shortcut without a button is
             // refused, whereas a button without a shortcut is dropped and the field stays empty.
             EXPECT_EQ(r.direct_shortcut, "fast_forward_toggle");
             EXPECT_EQ(r.direct_shortcut_button, "l3");
         }},
        {"[controller]\ndirect_shortcut_button = 'l3'\n", [](auto& r) { EXPECT_TRUE(r.direct_shortcut_button.empty()); }},
    };
    for (const Case& c : cases) {
        // The trace adds the document to each failure message, including those raised inside the
        // check, where the row is otherwise unknown.
        SCOPED_TRACE(c.toml);
        // Declared outside the lambda so that the parsed result outlives the call to error_of.
        RuntimeConfig rc;
        const std::string err = error_of([&] { rc = parse(c.toml); });
        // A refused document ends the whole test here, since the check would otherwise run on a
        // default configuration; later rows are then not tried.
        ASSERT_EQ(err, "<no error>");
        c.check(rc);
    }
}

// The texts are compared as whole strings, including the echoed value, so any change of wording
// has to be made here too.
TEST(RuntimeBlock, RefusalTexts) {
    struct Case {
        std::string toml;
        std::string error;
    };
    // Shared by both resolution keys. Only internal_resolution continues the list with 'auto'.
    const std::string ir_names = "1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, ";
    // The range applies after the segment prefix is removed: 'A07FFFFF' is physical 0x7FFFFF and
    // passes, 'A0800000' is one too many. The value is echoed as eight hex digits if it fits in 32
    // bits, so 'FFFF' shows as 0x0000FFFF, and otherwise in decimal, as with 4294967296 and -1.
    const std::string floor = "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                              "prefix allowed): ";
    // One text covers three causes: a misaligned address (0x80000001 with size 2), an address
    // outside main RAM (0x1F800000), and a size of 3.
    const std::string gate_addr =
        "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
    // Some rows guard against narrowing before the range check. Cut to 32 bits, 4294967297 would
    // become 1 and pass as an anisotropy of 1..16, and 4294967296 would become the permitted frame
    // rate of 0, so the full 64-bit value must be checked and echoed.
    const Case cases[] = {
        {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ncontroller = 'Analog'\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\noverlay_region_floor = 'A0800000'\n", floor + "0xA0800000"},
        {"[runtime]\noverlay_region_floor = 'FFFF'\n", floor + "0x0000FFFF"},
        {"[runtime]\noverlay_region_floor = 0x100000000\n", floor + "4294967296"},
        {"[runtime]\noverlay_region_floor = -1\n", floor + "-1"},
        {"[runtime]\noverlay_region_floor = 'zz'\n",
         "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (stoul)"},
        {"[runtime]\nidle_skip_poll_sites = ['q']\n",
         "config field 'runtime.idle_skip_poll_sites': expected hex string, got 'q' (stoul)"},
        {"[runtime]\noverlay_capture_persist_dir = 'a/../b'\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = 'a\\\\..'\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = 'C:caps'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = '/caps'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = '\\\\caps'\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [3]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {routes(1, 65), "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\ninstant_max_per_frame = 4097\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200]\n[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 5]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 200"},
        {"[brellow_timing]\nextra_late = 61\n", "[brellow_timing] extra_late out of range (0..60): 61"},
        {"[brellow_timing]\nextra_early = -1\n", "[brellow_timing] extra_early out of range (0..60): -1"},
        {"[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
        {gates(9), "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80000001, size = 2, value = 0}\n", gate_addr},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x1F800000, value = 0}\n", gate_addr},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80000000, size = 3, value = 0}\n", gate_addr},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80000000, mask = 0x100000000, value = 0}\n",
         "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {"[timing]\nguest_cycle_scale_gate = {addr = -4, value = 0}\n",
         "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
        {"[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
        {"[video]\ndepth24_trailing_margin = 65\n", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"[video]\ninternal_resolution = 1\n", "[video] internal_resolution must be " + ir_names + "auto, or a number of lines"},
        {"[video]\ninternal_resolution = '1'\n", "[video] internal_resolution must be " + ir_names + "auto, or a number of lines"},
        {"[video]\ninternal_resolution = 1.5\n", "[video] internal_resolution must be " + ir_names + "auto, or a number of lines"},
        {"[video]\ndynamic_resolution_min = 'auto'\n", "[video] dynamic_resolution_min must be " + ir_names + "or a number of lines"},
        {"[video]\nresolution_reference_lines = 119\n", "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"[video]\nmatch_display_max_lines = 239\n", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"[video]\nsupersample_disable_at_lines = 8641\n", "[video] supersample_disable_at_lines must be 0 or 240..8640: 8641"},
        {"[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
        {"[video]\nantialiasing_mode = 'FXAA'\n", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
        {"[video]\nbloom = 2.5\n", "[video] bloom out of range (0.0..2.0): 2.5"},
        {"[video]\nbloom = nan\n", "[video] bloom out of range (0.0..2.0): nan"},
        {"[video]\nsupersample = 4.01\n", "[video] supersample out of range (1.0..4.0): 4.01"},
        {"[video]\ntexture_filtering = 'linear'\n",
         "[video] texture_filtering must be \"nearest\", \"bilinear\", \"stable\" or \"xbr\": linear"},
        {"[video]\nfmv_filter = 'x'\n", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": x"},
        {"[video]\nrenderer = 'OpenGL'\n", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\ntexture_lod = 'on'\n", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        {"[video]\nanisotropic_filtering = 17\n", "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\nanisotropic_filtering = 4294967297\n", "[video] anisotropic_filtering must be 1..16: 4294967297"},
        {"[video]\ndithering = 'coarse'\n", "[video] dithering must be \"on\", \"fine\" or \"off\": coarse"},
        {"[video]\npgxp_seam = 'thin'\n", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\ncrt_filter = 'pvm'\n", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nframe_generation_method = 'x'\n", "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
        {"[video]\nvsync = 'Adaptive'\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": Adaptive"},
        {"[video]\nframe_interpolation_fps = 89\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = 4294967296\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = '5:4'\n", "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than "
                                             "32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
        {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
        {"[controller]\ndefault_mode = 'Hybrid'\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
        {"[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nanti_deadzone = -1\n", "[controller] anti_deadzone out of range (0..32767): -1"},
        {"[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndirect_shortcut = 'pause'\n",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'pause'"},
        {"[controller]\ndirect_shortcut = 'rewind'\n", "[controller] direct_shortcut needs direct_shortcut_button"},
        // The first failing key ends the read, in table order.
        {"[controller]\ndeadzone = -5\n[video]\nsupersampling = 0\n", "[video] supersampling out of range (1..32): 0"},
    };
    // EXPECT lets the remaining rows run after a mismatch. A document that is wrongly accepted
    // fails as well, because error_of then returns "<no error>" instead of the expected text.
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { parse(c.toml); }), c.error) << c.toml;
}

// A value of the wrong TOML type mostly leaves the reader as the library's own exception, so only
// the exception type is checked and not its wording. There are exceptions: internal_resolution =
// 1.5 gets a text of this block, and languages = 'de' is ignored.
TEST(RuntimeBlock, WrongTomlTypesRaiseTheLibraryErrors) {
    for (const char* text : {"[runtime]\ndebug_port = '1'\n", "[runtime]\nfast_boot = 1\n",
                             "[video]\nrenderer = 2\n", "[controller]\nmultitap = 'yes'\n",
                             "[runtime]\nidle_skip_poll_sites = [1]\n", "[video]\nbloom = 'x'\n",
                             "[video]\npgxp_tolerance = 'x'\n", "[timing]\nguest_cycle_scale_gate = 5\n"}) {
        EXPECT_THROW(parse(text), toml::type_error) << text;
    }
    // Here the table has the right type but lacks the required addr and value, so the failed
    // lookup raises a different exception from the cases above.
    EXPECT_THROW(parse("[timing]\nguest_cycle_scale_gate = {size = 4}\n"), std::out_of_range);
}

TEST(RuntimeBlock, SingleWarmCdRouteIsDeprecatedButKept) {
    // Capturing has to start before the parse, which is when the warning is written, and must be
    // ended before the next capture starts, because GoogleTest allows one stderr capture at a
    // time.
    testing::internal::CaptureStderr();
    // The limit of 16 counts the list alone. With the single route added, 17 routes are valid
    // here, although routes(17) is refused.
    RuntimeConfig rc = parse("[runtime.warm_cd_route]\narm_lba = 7\nlbas = [8, 9]\n" + routes(16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vessik: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(rc.warm_cd_routes.size(), 17u);
    // The single route is placed ahead of the list, whose own first entry has arm_lba 0.
    EXPECT_EQ(rc.warm_cd_routes[0].arm_lba, 7);
    EXPECT_EQ(rc.warm_cd_routes[0].lbas, (std::vector<int32_t>{8, 9}));
    // 32 is the default for a route that does not give its own limit.
    EXPECT_EQ(rc.warm_cd_routes[0].instant_max_per_frame, 32);

    testing::internal::CaptureStderr();
    const std::string err =
        error_of([] { parse("[runtime.warm_cd_route]\narm_lba = 7\n"); });
    // Ends the second capture and drops its text; only the refusal matters in this step.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[runtime.warm_cd_route] arm_lba and lbas are required");

    // Sharing arm 100 is fine as long as the first LBA differs, here 200 and 201. Only the first
    // LBA counts: lists [200] and [200, 5] under the same arm are refused as duplicates.
    rc = parse("[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200]\n[[runtime.warm_cd_routes]]\narm_lba = 100\n"
               "lbas = [201]\ninstant_max_per_frame = 1\n");
    ASSERT_EQ(rc.warm_cd_routes.size(), 2u);
    EXPECT_EQ(rc.warm_cd_routes[1].instant_max_per_frame, 1);
}

TEST(CommandArguments, SplitWithoutAShell) {
    struct Case {
        const char* command;
        std::vector<std::string> argv; // empty: refused
    };
    // Only double quotes group words; single quotes are ordinary characters, so 'a b' splits in
    // two. A backslash is an escape before a double quote or another backslash and is otherwise
    // kept, which leaves Windows paths intact. Quoted and bare parts that touch form one argument,
    // so c\\"d e" gives c\d e, and "" gives an empty argument. Shell operators and $HOME come
    // through as plain text.
    const Case cases[] = {
        {"cc -O2 -shared", {"cc", "-O2", "-shared"}},
        {"  cc\t a  ", {"cc", "a"}},
        {R"("C:\Program Files\cc.exe" -o "out dir\x.dll")", {R"(C:\Program Files\cc.exe)", "-o", R"(out dir\x.dll)"}},
        {R"(cc a;rm -rf / | tee $HOME > x)", {"cc", "a;rm", "-rf", "/", "|", "tee", "$HOME", ">", "x"}},
        {R"(cc "" b)", {"cc", "", "b"}},
        {R"(cc a\"b c\\"d e")", {"cc", "a\"b", "c\\d e"}},
        {R"(cc 'a b')", {"cc", "'a", "b'"}},
        {R"(cc "open)", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The old content serves two checks: success must replace it instead of appending to it,
        // and a refusal must leave it alone.
        std::vector<std::string> argv{"untouched"};
        std::string error;
        const bool ok = split_command_arguments(c.command, argv, error);
        // An empty expected list stands for a refusal, so a blank command is an error and not a
        // successful split into no arguments.
        EXPECT_EQ(ok, !c.argv.empty()) << c.command;
        EXPECT_EQ(argv, c.argv.empty() ? std::vector<std::string>{"untouched"} : c.argv) << c.command;
        if (!ok) {
            // A refusal must give some reason, but its wording is left open here, unlike the
            // configuration texts above.
            EXPECT_FALSE(error.empty());
        }
    }
}
