// The session start of mods and title enhancements: what a mod chose in an earlier session (the
// draw-distance clamp, the widescreen hooks and scene predicates, immediate selections, the
// texture-bank resolver and batching, a memory-card codec, keyboard seats) is gone before the next
// session's plugins run, while texture banks stay; a netplay match with a card codec, and any session
// without a save-state scope, refused; the environment's say over the render and
// present threads; the player's precision settings and the environment's overrides arming PGXP;
// game.toml's field of view, which the frame loop keeps, its legacy pad switch and its netplay
// split screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/draw_distance.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "launcher/host_bridge/player_settings_apply.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/host/command_line.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/session.h"
#include "runtime/host/session_video.h"
#include "runtime/host/startup.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/mods/mod_activation.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_texture.h"
#include "runtime/mods/mod_widescreen.h"
#include "runtime/state/savestate_store.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Leaves the mod runtime as a run without mods has it: an empty catalog, its plan committed.
void commit_no_mods(const TempDir& dir) {
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "no-mods", "", 0, {}, &e)) << e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit({}, &e, true)) << e;
    mod_runtime_activate_plugins();
}

TEST(SessionStart, ClampAndImmediateSelectionsDoNotOutliveTheSession) {
    const PsxDrawDistanceClampSite clamp{0x80010000, 0x24A40010, 5, 9};
    psx_draw_distance_set_clamp_sites(&clamp, 1);
    VudEdeImmediateSite imm{0x80010004, 0x24020010, 2, 1, {7}};
    psx_mod_immediate_set_sites(&imm, 1);
    for (const bool netplay : {false, true}) {
        psx_mod_set_draw_distance_clamp(1);
        ASSERT_EQ(psx_mod_set_adaptive_backdrop_preload(1), -2);
        psx_mod_immediate_begin_session(0);
        psx_mod_immediate_begin_activation();
        ASSERT_EQ(psx_mod_set_immediate_selector(2, 1), 1);
        psx_mod_immediate_end_activation();
        ASSERT_TRUE(g_psx_draw_distance_clamp_live && g_psx_mod_immediate_live);

        EXPECT_TRUE(begin_session_mods(netplay));
        EXPECT_EQ(g_psx_draw_distance_clamp, 0) << netplay;
        EXPECT_EQ(g_psx_draw_distance_clamp_live, 0) << netplay;
        EXPECT_EQ(g_ws_bd_margin, 0) << netplay;
        EXPECT_EQ(psx_mod_immediate_selector(2), 0) << netplay;
        EXPECT_EQ(g_psx_mod_immediate_live, 0) << netplay;
        // The sites stay for the session; only a plugin being activated may select again.
        EXPECT_EQ(psx_draw_distance_clamp_site_count(), 1);
        EXPECT_EQ(psx_mod_immediate_site_count(), 1);
        EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 0);
    }
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_immediate_set_sites(nullptr, 0);
}

int s_resolver_calls = 0;

TEST(SessionStart, WidescreenHooksAndBankSettingsDoNotOutliveTheSessionButBanksDo) {
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    const uint16_t pixels[4] = {1, 2, 3, 4};
    ASSERT_EQ(psx_mod_define_texture_bank(9, 2, 2, pixels), 1);
    psx_mod_set_texture_bank_batching(1);
    psx_mod_set_texture_bank_resolver([](uint32_t) { ++s_resolver_calls; });
    psx_mod_set_gte_sxy_tracking(1);
    const WsScenePredicate scene = [] { return 1; };
    psx_mod_set_world_scene_predicate(scene);
    psx_mod_set_retained_scene_predicate(scene);
    ASSERT_EQ(mod_texture_bank_batchable(1, 0, 0), 1);

    EXPECT_TRUE(begin_session_mods(false));
    EXPECT_EQ(ws_gte_sxy_tracking, 0);
    EXPECT_EQ(s_ws_world_scene_predicate, nullptr);
    EXPECT_EQ(s_ws_retained_scene_predicate, nullptr);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    int32_t w = 0, h = 0;
    EXPECT_EQ(mod_texture_bank_pixels(10, &w, &h), nullptr);
    EXPECT_EQ(s_resolver_calls, 0) << "the resolver is gone";
    EXPECT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr) << "the bank stays";
    mod_texture_banks_reset_session();
}

// settings.toml as the player wrote it, through start-up's own steps to the armed session.
TEST(SessionStart, ThePlayersPrecisionSettingsArmTheSession) {
    TempDir dir;
    const auto path = dir.write("settings.toml",
                                "[video]\ngeometry_correction = true\npgxp_culling = true\npgxp_tolerance = 0.25\n");
    SessionSetup s;
    pgxp_mod_request(1, 1, 1);  // asked in an earlier session: forgotten
    apply_player_precision_settings(VessikV4::load_user_settings(path), s);
    EXPECT_EQ(s.pgxp.player_set_geometry, 1);
    EXPECT_EQ(s.pgxp.player_set_texture, 0);
    EXPECT_EQ(s.pgxp.player_culling, 1);
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
    const SessionSetup configured = s;

    const struct {
        const char* name;
        const char* geometry_env;  // PSX_GEOMETRY_CORRECTION; null: unset
        const char* culling_env;   // PSX_PGXP_CULLING
        bool netplay, mod_culling;
        int geometry, culling;
        int env_geometry, env_culling;  // as the decision record names them; -1: unset
    } cases[] = {
        {"as set", nullptr, nullptr, false, false, 1, 1, -1, -1},
        {"netplay never culls", nullptr, nullptr, true, false, 1, 0, -1, -1},
        {"culling 0 over a module's request", nullptr, "0", false, true, 1, 0, -1, 0},
        {"a module's culling", nullptr, nullptr, false, true, 1, 1, -1, -1},
        {"empty geometry switch", "", nullptr, false, false, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = configured;
        if (c.geometry_env) set_switch("PSX_GEOMETRY_CORRECTION", c.geometry_env);
        if (c.culling_env) set_switch("PSX_PGXP_CULLING", c.culling_env);
        if (c.mod_culling) pgxp_mod_request(1, 0, 1);
        int decision[kPgxpDecisionCount];
        const PgxpSessionResult r = arm_session_precision(s, c.netplay, decision);
        set_switch("PSX_GEOMETRY_CORRECTION", nullptr);
        set_switch("PSX_PGXP_CULLING", nullptr);
        EXPECT_EQ(decision[kPgxpDecisionGeometry], 1) << "settings.toml's geometry_correction";
        EXPECT_EQ(decision[kPgxpDecisionPlayerGeometry], 1);
        EXPECT_EQ(decision[kPgxpDecisionPlayerTexture], 0);
        EXPECT_EQ(decision[kPgxpDecisionPlayerCulling], 1);
        EXPECT_EQ(decision[kPgxpDecisionEnvGeometry], c.env_geometry);
        EXPECT_EQ(decision[kPgxpDecisionEnvCulling], c.env_culling);
        EXPECT_EQ(decision[kPgxpDecisionModCulling], c.mod_culling ? 1 : 0);
        EXPECT_EQ(decision[kPgxpDecisionNetplay], c.netplay ? 1 : 0);
        EXPECT_EQ(r.geometry_correction, c.geometry);
        EXPECT_EQ(gte_geometry_correction_enabled(), c.geometry);
        EXPECT_EQ(pgxp_enabled(), c.geometry || c.mod_culling) << "a module's request brings texture correction";
        EXPECT_EQ(r.culling, c.culling);
        EXPECT_EQ(pgxp_culling(), c.culling);
        EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
        EXPECT_EQ(s.pgxp.geometry_correction, c.geometry_env ? 0 : 1) << "the override is written back";
    }
    const PgxpSessionConfig off{};
    psx_pgxp_session_arm(nullptr, &off, nullptr);
}

TEST(SessionStart, FieldOfViewScaleReachesTheGte) {
    const struct {
        double scale;
        int num, den;
    } cases[] = {
        {1.0, 1, 1}, {1.25, 1000, 1250}, {0.5, 1000, 500}, {8.0, 1000, 8000},
        {0.0004, 1000, 1},  // rounds to 0 thousandths: at least 1
        {0.0, 1, 1},
    };
    for (const auto& c : cases) {
        apply_session_fov_scale(c.scale);
        // The frame loop's widescreen refresh sets the GTE again each frame: it keeps the session's scale.
        for (const bool refreshed : {false, true}) {
            if (refreshed) refresh_widescreen_projection();
            GteProjectionSettings s{};
            gte_projection_settings_get(&s);
            EXPECT_EQ(s.h_scale_num, c.num) << c.scale << " refreshed " << refreshed;
            EXPECT_EQ(s.h_scale_den, c.den) << c.scale << " refreshed " << refreshed;
        }
    }
    apply_session_fov_scale(1.0);
}

// Loads a game.toml of a small program with `extra` tables into `s`; standard error goes to `err`.
bool load_game_toml(const std::string& extra, SessionSetup& s, std::string& err) {
    TempDir dir;
    dir.write("licenses/vessik-LICENSE", "licence\n");
    const std::string text = "[game]\nname = 'W'\nexe = 'SLUS_000.00'\nload_address = '80010000'\n"
                             "entry_pc = '80010000'\ntext_size = '1000'\nstack_base = '801FFFF0'\n"
                             "[recompiler]\nseeds = 'seeds.toml'\n" + extra;
    const std::string path = dir.write("game.toml", text).string();
    testing::internal::CaptureStderr();
    const bool loaded = load_and_apply_game_config(path, s);
    err = testing::internal::GetCapturedStderr();
    return loaded;
}

// What game.toml's [video] fov_scale and [controller] legacy_pad_config say reaches the session's
// field of view and the controller port; a scale out of range is told about and gives 1.
TEST(SessionStart, TheGameConfigurationSetsFieldOfViewAndLegacyPads) {
    const struct {
        const char* extra;
        double fov;
        int legacy;
        bool warned;
    } cases[] = {
        {"[video]\nfov_scale = 1.25\n[controller]\nlegacy_pad_config = true\n", 1.25, 1, false},
        {"[video]\nfov_scale = 9\n", 1.0, 0, true},
        {"", 1.0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        sio_set_legacy_cfg(1 - c.legacy);
        g_fov_scale = 3.0;
        SessionSetup s;
        std::string err;
        ASSERT_TRUE(load_game_toml(c.extra, s, err)) << err;
        EXPECT_DOUBLE_EQ(s.fov_scale, c.fov);
        EXPECT_DOUBLE_EQ(g_fov_scale, c.fov);
        EXPECT_EQ(sio_get_legacy_cfg(), c.legacy);
        EXPECT_EQ(err.find("vessik: [video] fov_scale ignored") != std::string::npos, c.warned) << err;
    }
    sio_set_legacy_cfg(0);
    g_fov_scale = 1.0;
}

// The title's netplay split screen reaches the frame loop and the widescreen engine: the mode, its
// aspect, who widens it and the guest state that gates it.
TEST(SessionStart, TheGameConfigurationSetsTheNetplaySplitScreen) {
    const struct {
        const char* extra;
        int viewport, aspect, projection, native_wide;
        uint32_t gate_addr;
        int gate_values;
    } cases[] = {
        {"[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_aspect = '21:9'\n"
         "local_viewport_state_addr = '800F0000'\nlocal_viewport_state_values = ['1', '2']\n",
         1, 2, 0, 1, 0x800F0000u, 2},
        {"[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_aspect = 'adaptive'\n"
         "local_viewport_renderer = 'projection'\nlocal_viewport_width_sites = ['80012344']\n",
         1, 3, 1, 0, 0, 0},
        {"[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_aspect = 'fixed'\n", 1, 4, 0, 1, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        g_netplay_local_viewport = g_netplay_local_viewport_aspect = g_netplay_local_viewport_projection = 7;
        gpu_ws_set_local_viewport_native_wide(1 - c.native_wide);
        const uint32_t stale[] = {9};
        gpu_ws_set_local_viewport_state_gate(0x80100000u, stale, 1);
        SessionSetup s;
        std::string err;
        ASSERT_TRUE(load_game_toml(c.extra, s, err)) << err;
        EXPECT_EQ(g_netplay_local_viewport, c.viewport);
        EXPECT_EQ(g_netplay_local_viewport_aspect, c.aspect);
        EXPECT_EQ(g_netplay_local_viewport_projection, c.projection);
        EXPECT_EQ(ws_local_viewport_native, c.native_wide);
        EXPECT_EQ(ws_local_viewport_state_addr, c.gate_addr);
        EXPECT_EQ(ws_local_viewport_state_value_count, c.gate_values);
    }
    g_netplay_local_viewport = g_netplay_local_viewport_aspect = g_netplay_local_viewport_projection = 0;
    gpu_ws_set_local_viewport_native_wide(0);
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    gpu_ws_set_local_viewport_width_sites(nullptr, 0);
}

// A memory-card codec and keyboard seats that a mod set up go with the session that set them.
TEST(SessionStart, CardCodecAndKeyboardSeatsDoNotOutliveTheSession) {
    const MemcardExtensionLoadFn load = [](int, const uint8_t*, const uint8_t*, uint32_t) { return 0; };
    const MemcardExtensionSaveFn save = [](int, const uint8_t*, uint8_t*, uint32_t) { return uint32_t(0); };
    uint8_t keys[600] = {};
    keys[100] = 1;
    const int unseated = psx_keybinds_pad_word(keys, 1);
    int32_t codes[24];
    for (int32_t& c : codes) c = 100;
    memcard_set_extension_codec(load, save);
    ASSERT_EQ(psx_keybinds_set_session_player(1, codes), 1);
    ASSERT_EQ(memcard_extension_codec_active(), 1);
    ASSERT_NE(psx_keybinds_pad_word(keys, 1), unseated);

    EXPECT_TRUE(begin_session_mods(false));
    EXPECT_EQ(memcard_extension_codec_active(), 0);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), unseated);
    memcard_set_extension_codec(nullptr, nullptr);
    psx_keybinds_clear_session_players();
}

// A card codec that a mod installs while its plugins are activated refuses a netplay session; the
// same mod runs offline.
TEST(SessionStart, AModsCardCodecRefusesANetplaySession) {
    // The first registration stays, so a repeated run finds the same plugin.
    VessikV4::mod_register_activation_plugin("t.card-codec", [] {
        memcard_set_extension_codec([](int, const uint8_t*, const uint8_t*, uint32_t) { return 0; },
                                    [](int, const uint8_t*, uint8_t*, uint32_t) { return uint32_t(0); });
    });
    ASSERT_TRUE(VessikV4::mod_plugin_registered("t.card-codec"));
    TempDir dir;
    const auto disc = dir.write("disc.bin", std::string(4096, 'd'));
    dir.write("mods/installed/cards/1.0.0/manifest.toml",
              "format_version = 14\nid = \"cards\"\nversion = \"1.0.0\"\nname = \"cards\"\n[[target]]\n"
              "game_id = \"G\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
              "[[plugin]]\nfeature = \"f\"\nid = \"t.card-codec\"\n");
    dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"cards\"\nenabled = true\n");
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;

    for (const bool netplay : {false, true}) {
        testing::internal::CaptureStderr();
        const bool started = begin_session_mods(netplay);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(memcard_extension_codec_active(), 1) << netplay;  // the plugin ran
        EXPECT_EQ(started, !netplay);
        EXPECT_EQ(said.find("extended memory cards, which are unsupported in netplay") != std::string::npos, netplay)
            << said;
    }
    commit_no_mods(dir);
    memcard_set_extension_codec(nullptr, nullptr);
}

// A session whose save states cannot be filed under its mod set does not start, and its states are
// refused until a scope is had.
TEST(SessionStart, ASaveStateScopeThatCannotBeHadRefusesTheSession) {
    TempDir dir;
    savestate_configure((dir / "states").string().c_str(), 1, 0x80010000u, "vesbios", 0);
    savestate_set_content_scope(nullptr);
    char path[1024];
    ASSERT_EQ(savestate_slot_path(1, path, sizeof path), 1);
    // The catalog is read but no plan is committed from it.
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, {}, &e)) << e;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(begin_session_mods(false));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("vessik: cannot establish save-state scope: Save-state content plan has not been committed\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(savestate_slot_path(1, path, sizeof path), 0) << "the scope is invalid";

    commit_no_mods(dir);
    EXPECT_TRUE(begin_session_mods(false));
    EXPECT_EQ(savestate_slot_path(1, path, sizeof path), 1);
    savestate_set_content_scope(nullptr);
}

// Only netplay with a mod's netplay view widens the local player's view alone; offline the whole
// picture is widened again.
TEST(SessionStart, TheLocalViewOnlySwitchFollowsTheSession) {
    for (const bool netplay : {false, true}) {
        gpu_ws_set_local_view_only(1);
        EXPECT_TRUE(begin_session_mods(netplay));
        EXPECT_EQ(gpu_ws_local_view_only(), 0) << netplay;  // no mod runtime view is active here
    }
}

// A title with a netplay split screen shows the local player's half, widened to the aspect its
// [netplay] block names, from the session start of a match on; offline the whole picture is shown.
TEST(SessionStart, AMatchTurnsTheLocalViewportOnWithItsAspect) {
    const struct {
        int aspect_code, video_num, video_den;
        int cfg, num, den;
        bool adaptive;
        int max_num, max_den;
    } cases[] = {
        {1, 4, 3, 1, 16, 9, false, 0, 0},  {2, 4, 3, 1, 21, 9, false, 0, 0},  {3, 4, 3, 1, 16, 9, true, 21, 9},
        {4, 21, 9, 1, 21, 9, false, 0, 0}, {4, 16, 10, 1, 16, 9, false, 0, 0}, {0, 4, 3, 0, 4, 3, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect_code);
        g_netplay_local_viewport = 1;
        g_netplay_local_viewport_aspect = c.aspect_code;
        g_video_aspect_num = c.video_num;
        g_video_aspect_den = c.video_den;
        g_ws_adaptive_view = false;
        g_ws_adaptive_max_num = g_ws_adaptive_max_den = 0;
        gpu_ws_set_netplay_local_viewport(0, 0);
        EXPECT_TRUE(begin_session_mods(true));
        EXPECT_EQ(ws_local_viewport_cfg, c.cfg);
        EXPECT_EQ(g_video_aspect_num * c.den, g_video_aspect_den * c.num)
            << g_video_aspect_num << ":" << g_video_aspect_den;
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive);
        EXPECT_EQ(g_ws_adaptive_max_num, c.max_num);
        EXPECT_EQ(g_ws_adaptive_max_den, c.max_den);
        EXPECT_TRUE(begin_session_mods(false));
        EXPECT_EQ(ws_local_viewport_cfg, 0) << "an offline session shows the whole picture";
    }
    g_netplay_local_viewport = g_netplay_local_viewport_aspect = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_ws_adaptive_view = false;
    g_ws_adaptive_max_num = g_ws_adaptive_max_den = 0;
}

TEST(SessionStart, TheEnvironmentDecidesTheRenderAndPresentThreads) {
    const struct {
        const char* value;  // of every variable; null: unset
        bool render, present;
        int frames, slots;
    } cases[] = {
        {nullptr, true, false, 5, 4},  // the settings stay
        {"1", true, true, 1, 1},
        {"yes", true, true, 2, 3},     // a switch that does not begin with 0 is on; no number: defaults
        {"0", false, false, 2, 3},     // below 1: the defaults
        {"", false, false, 2, 3},      // set but empty is off
        {"-3", true, true, 2, 3},
        {"6x", true, true, 6, 6},      // the number's leading digits
    };
    const char* const names[] = {"PSX_RENDER_THREAD", "PSX_PRESENT_THREAD", "PSX_RENDER_THREAD_FRAMES",
                                 "PSX_PRESENT_THREAD_SLOTS"};
    for (const auto& c : cases) {
        for (const char* name : names) {
            if (c.value)
                set_switch(name, c.value);
            else
                set_switch(name, nullptr);
        }
        SessionSetup s;
        s.render_thread = true;
        s.render_thread_frames = 5;
        s.present_thread_slots = 4;
        apply_render_thread_overrides(s);
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(s.render_thread, c.render) << shown;
        EXPECT_EQ(s.present_thread, c.present) << shown;
        EXPECT_EQ(s.render_thread_frames, c.frames) << shown;
        EXPECT_EQ(s.present_thread_slots, c.slots) << shown;
    }
    for (const char* name : names) set_switch(name, nullptr);
}

// The picture switches are layered: game.toml's [video] value, the player's settings.toml over it,
// the environment over both; the session hands the result to the OpenGL renderer (whose own
// defaults differ, so a switch that never arrives shows). The enhanced audio is layered the same
// way (without an environment switch).
TEST(SessionVideoSwitches, TheGameThePlayerAndTheEnvironmentReachTheRenderer) {
    using Rt = VessikV4::RuntimeConfig;
    const struct Case {
        const char* name;
        void (*game)(Rt&);
        const char* player_id;  // null: the player did not set it
        const char* player_value;
        const char* env;  // null: unset
        const char* env_value;
        int (*renderer)();
        int expected;
    } cases[] = {
        {"depth buffer from the game", [](Rt& r) { r.pgxp_depth_buffer = true; }, nullptr, nullptr, nullptr, nullptr,
         gl_renderer_get_pgxp_depth, 1},
        {"depth buffer off by the player", [](Rt& r) { r.pgxp_depth_buffer = true; }, "video.pgxp_depth_buffer",
         "false", nullptr, nullptr, gl_renderer_get_pgxp_depth, 0},
        {"depth buffer on by the environment", [](Rt&) {}, "video.pgxp_depth_buffer", "false", "PSX_PGXP_DEPTH", "1",
         gl_renderer_get_pgxp_depth, 1},
        {"seams wide by the player", [](Rt& r) { r.pgxp_seam = 1; }, "video.pgxp_seam", "wide", nullptr, nullptr,
         gl_renderer_get_pgxp_seam, 2},
        {"seams off by the environment", [](Rt& r) { r.pgxp_seam = 2; }, nullptr, nullptr, "PSX_PGXP_SEAM", "0",
         gl_renderer_get_pgxp_seam, 0},
        {"colour perspective by the player", [](Rt&) {}, "video.pgxp_color_correction", "true", nullptr, nullptr,
         gl_renderer_get_pgxp_color_perspective, 1},
        {"colour perspective off by the environment", [](Rt& r) { r.pgxp_color_correction = true; }, nullptr,
         nullptr, "PSX_PGXP_COLOR", "0", gl_renderer_get_pgxp_color_perspective, 0},
        {"accurate blending off by the game", [](Rt& r) { r.accurate_blending = false; }, nullptr, nullptr, nullptr,
         nullptr, gl_renderer_accurate_blending, 0},
        {"accurate blending on by the player", [](Rt& r) { r.accurate_blending = false; }, "video.accurate_blending",
         "true", nullptr, nullptr, gl_renderer_accurate_blending, 1},
        {"dithering fine by the player", [](Rt& r) { r.dithering = 0; }, "video.dithering", "fine", nullptr, nullptr,
         gl_renderer_dithering, 2},
        {"dithering from the environment", [](Rt& r) { r.dithering = 0; }, "video.dithering", "fine",
         "PSX_DITHERING", "1", gl_renderer_dithering, 1},
        {"mipmaps by the player", [](Rt&) {}, "video.texture_lod", "mipmap", nullptr, nullptr,
         gl_renderer_texture_lod, 1},
        {"mipmaps off by the environment", [](Rt& r) { r.texture_lod = 1; }, nullptr, nullptr, "PSX_TEXTURE_LOD",
         "0", gl_renderer_texture_lod, 0},
        {"anisotropy from the environment", [](Rt&) {}, "video.anisotropic_filtering", "8", "PSX_ANISO", "4",
         gl_renderer_anisotropy, 4},
        {"movie chroma from the game", [](Rt& r) { r.fmv_chroma_smoothing = true; }, nullptr, nullptr, nullptr,
         nullptr, gl_renderer_fmv_chroma_smoothing, 1},
        {"movie chroma off by the environment", [](Rt& r) { r.fmv_chroma_smoothing = true; }, nullptr, nullptr,
         "PSX_FMV_CHROMA", "0", gl_renderer_fmv_chroma_smoothing, 0},
        {"scanlines from the game", [](Rt& r) { r.scanlines = true; }, nullptr, nullptr, nullptr, nullptr,
         [] { return gl_renderer_get_scanlines(nullptr); }, 1},
        {"scanlines off by the player", [](Rt& r) { r.scanlines = true; }, "video.scanlines", "false", nullptr,
         nullptr, [] { return gl_renderer_get_scanlines(nullptr); }, 0},
        {"scanlines on by the environment", [](Rt&) {}, nullptr, nullptr, "PSX_SCANLINES", "1",
         [] { return gl_renderer_get_scanlines(nullptr); }, 1},
        {"enhanced audio from the game", [](Rt& r) { r.spu_hq = true; }, nullptr, nullptr, nullptr, nullptr,
         [] { return session_enhanced_audio() ? 1 : 0; }, 1},
        {"enhanced audio off by the player", [](Rt& r) { r.spu_hq = true; }, "audio.spu_hq", "false", nullptr, nullptr,
         [] { return session_enhanced_audio() ? 1 : 0; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rt rt;
        c.game(rt);
        video_switches_from_game(rt);
        VessikV4::UserSettings user;
        if (c.player_id) user.extra_player_settings[c.player_id] = c.player_value;
        bool keep_intro = false;
        int buffer_ms = 0;
        apply_extra_player_settings(user, keep_intro, buffer_ms);
        psx_host_enh_reset();  // the session's snapshot of the player's requests
        if (c.env) set_switch(c.env, c.env_value);
        session_host_look();
        session_video_switches();
        if (c.env) set_switch(c.env, nullptr);
        EXPECT_EQ(c.renderer(), c.expected);
    }
    video_switches_from_game(Rt{});
    bool keep_intro = false;
    int buffer_ms = 0;
    apply_extra_player_settings(VessikV4::UserSettings{}, keep_intro, buffer_ms);
    session_host_look();
    session_video_switches();
}

// The multitap's pads report analog mode as the player's settings say, whether or not the launcher
// ran (a skipped launcher hands nothing over); a game locked to digital pads keeps them digital.
TEST(MultitapAnalogHeadless, TheSettingReachesTheControllerPortWithoutTheLauncher) {
    const struct {
        const char* settings;
        bool lock_digital;
        int analog;
    } cases[] = {
        {"[controller]\nmultitap_analog = true\n", false, 1},
        {"[controller]\nmultitap_analog = false\n", false, 0},
        {"", false, 1},  // the game's default
        {"[controller]\nmultitap_analog = true\n", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TempDir dir;
        SessionSetup s;
        s.force_digital_pads = c.lock_digital;
        StartOptions opts;
        apply_user_settings(VessikV4::load_user_settings(dir.write("settings.toml", c.settings)), opts, s,
                            (dir / "whirlkart").c_str());
        sio_set_multitap_analog(1 - c.analog);
        seat_session_controllers(s, false);
        EXPECT_EQ(sio_get_multitap_analog(), c.analog);
    }
}

}  // namespace
