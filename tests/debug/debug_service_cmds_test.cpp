// The runtime-service commands the table gained: a mod's command and counters, resident packs, the
// netplay session and the function overrides, with their refusals; and the table itself, which holds
// every command name exactly once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "runtime/debug/debug_server_commands.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_commands.h"
#include "tests/debug/debug_fixture.h"

namespace {

using nlohmann::json;

// Parsing is a check in itself: json::parse throws on malformed text, which fails the calling
// test, so a badly escaped reply cannot pass unnoticed. The tests read fields with at(), which
// throws on a missing key, so an absent field fails the test as well.
json reply(const std::string& line) { return json::parse(debug_request(line)); }

TEST(DebugServiceCmds, ModCommandsRunWithTheirArgumentsAndEscapedReplies) {
    // The handler writes its reply into out, bounded by size, and its return value comes back as
    // "result" beside the text in "reply". The value 7 differs from the request's id 1, so a
    // mix-up of the two would show.
    psx_mod_register_command("test_echo", [](const char* args, char* out, uint32_t size) {
        // The literal is split before "end" because a hex escape takes every hex digit that
        // follows: "\x01end" would start with the single byte 0x1E, since 'e' is a hex digit.
        // Split, it yields 0x01 and then the three letters.
        std::snprintf(out, size, "said \"%s\"\\\n\x01" "end", args);
        return 7;
    });
    // The handler receives hi and produces said "hi", a backslash, a line feed, the byte 0x01 and
    // end. Sent raw inside a JSON string, the quotes or the line feed would already break the
    // parse in reply().
    const json r = reply(R"({"cmd":"mod_cmd","id":1,"name":"test_echo","args":"hi"})");
    EXPECT_EQ(r.at("result"), 7);
    // The comparison is with the decoded string. The line feed survives, so it must have travelled
    // as an escape, while 0x01 is gone without a substitute.
    EXPECT_EQ(r.at("reply"), "said \"hi\"\\\nend") << "quotes and backslashes kept, control bytes dropped";

    // Each row pairs a request with its exact error text: no name at all, a name nobody
    // registered, and a count of 0, the largest value that is not positive.
    const struct {
        const char* line;
        const char* error;
    } refusals[] = {
        {R"({"cmd":"mod_cmd","id":2})", "name required"},
        {R"({"cmd":"mod_cmd","id":2,"name":"nobody_registered_this"})", "unknown mod command"},
        {R"({"cmd":"resident_events","id":2,"count":0})", "count must be positive"},
    };
    for (const auto& c : refusals) {
        // Adds the request to any failure message below, since the rows share the same two
        // assertions.
        SCOPED_TRACE(c.line);
        const json e = reply(c.line);
        EXPECT_EQ(e.at("ok"), false);
        EXPECT_EQ(e.at("error"), c.error);
    }
}

TEST(DebugServiceCmds, CountersPacksEventsAndTheNetplaySessionReport) {
    // The name holds a quote and a backslash, the two printable characters JSON must escape.
    // Unlike the mod command's reply, which keeps them, the counter listing leaves them out, so
    // this counter is looked up as testcounter.
    static const char kName[] = "test\"count\\er";
    psx_mod_counter_add(kName, 3);
    const json counters = reply(R"({"cmd":"mod_counters","id":3})");
    bool found = false;
    // Counters of other names are passed over. The test never resets its counter, so running it
    // again in the same process may raise the total to 6; hence at least 3 rather than exactly 3.
    for (const json& c : counters.at("counters"))
        if (c.at("name") == "testcounter") found = c.at("count") >= 3;
    EXPECT_TRUE(found) << counters.dump();
    EXPECT_TRUE(counters.contains("frame") && counters.contains("overflow"));

    // Only the type is checked, so an empty list passes and no pack has to be resident.
    EXPECT_TRUE(reply(R"({"cmd":"resident_status","id":4})").at("packs").is_array());
    const json events = reply(R"({"cmd":"resident_events","id":5})");
    EXPECT_TRUE(events.at("entries").is_array()) << events.dump();
    // Presence is enough here, as the values depend on what ran earlier in the process.
    EXPECT_TRUE(events.contains("total") && events.contains("capacity"));

    // Without a session every field reads zero or empty.
    const json np = reply(R"({"cmd":"netplay_status","id":6})");
    // The flags have their own loop because the JSON library does not treat false and 0 as equal:
    // a flag sent as a number fails here, and a number sent as false fails in the next loop.
    for (const char* key : {"active", "host", "rollback"}) EXPECT_EQ(np.at(key), false) << key;
    for (const char* key : {"max_players", "players", "tick", "resolved_through", "remote_lead", "desync",
                            "desync_tick", "local_hash", "remote_hash", "recovery_realignments", "recovery_heals"})
        EXPECT_EQ(np.at(key), 0) << key;
    // Both halves are needed: empty() is also true for null and for an empty array, while the
    // reply must hold an object even with no causes to list.
    for (const char* key : {"recovery_realignment_causes", "recovery_heal_causes"})
        EXPECT_TRUE(np.at(key).is_object() && np.at(key).empty()) << key;
    EXPECT_EQ(np.at("architecture"), "off");
    EXPECT_TRUE(np.at("stall").is_string());
}

TEST(DebugServiceCmds, TheFunctionOverridesAreListed) {
    // The list of overrides outlives a single test, and the count and positions checked below hold
    // only if it starts empty.
    func_override_clear_for_tests();
    // One guard word, matching the length 1 passed after the array.
    const uint32_t guards[1] = {0x27BDFFE0};
    // A failed registration ends the test here, because the later checks go by position and would
    // look at the wrong entry.
    ASSERT_EQ(func_override_add_guarded("test.plugin:cars", 0x80012340, [](CPUState*) { return 1; }, guards, 1, -1),
              FUNC_OVERRIDE_OK);
    ASSERT_EQ(func_override_add("test.plugin:plain", 0x80012400, [](CPUState*) { return 1; }, 0), FUNC_OVERRIDE_OK);
    const json r = reply(R"({"cmd":"func_override","id":7})");
    // Fatal on a mismatch, since entries 0 and 1 are read next.
    ASSERT_EQ(r.at("count"), 2);
    // The guarded override was registered first and also comes first by id and by address. The
    // reference points into r, which has to stay alive while it is used.
    const json& first = r.at("overrides").at(0);
    EXPECT_EQ(first.at("id"), "test.plugin:cars");
    // Registered at 0x80012340, it is listed without the top bit, as eight hex digits.
    EXPECT_EQ(first.at("addr"), "0x00012340") << "kept by physical address";
    EXPECT_EQ(first.at("guarded"), true);
    EXPECT_EQ(first.at("credit"), "self") << "a negative credit is the override's own";
    EXPECT_EQ(r.at("overrides").at(1).at("guarded"), false);
    // Leaves no overrides behind for tests that run later in this process. An assertion that ends
    // the test early skips this line, which the clear at the start makes up for on a rerun.
    func_override_clear_for_tests();
}

TEST(DebugCommandTable, HoldsEveryCommandNameOnce) {
    // Adding, renaming or removing a command means editing this list too, and the size below when
    // the number changes. Order does not matter, as the set sorts the names.
    const std::set<std::string> expected = {
    "a0_history", "accurate_blending", "audio_events", "audio_stats", "audio_wav", "autocompile_run",
    "autocompile_status", "batch_sites", "bios_info", "bioscall_dump", "bloom", "c0_history", "call_focus_dump",
    "call_focus_reset", "call_focus_stats", "callret_watch", "capture_freeze", "capture_mark", "capture_quads",
    "card_buffer_dump", "card_data_writes", "card_data_writes_reset", "card_handoff", "card_mgr_clear",
    "card_mgr_trace", "card_read_summary", "card_read_summary_reset", "card_trace_dump", "card_txn_dump",
    "cd_overwrite", "cd_read_log", "cd_reinsert", "cdrom_bursts", "cdrom_command_history",
    "cdrom_command_history_clear", "cdrom_instant_rate", "cdrom_sector_dump", "cdrom_sector_history",
    "cdrom_sector_history_clear", "cdrom_state", "cdrom_timing", "cdrom_timing_dump", "cdrom_trace_clear",
    "cdrom_trace_dump", "ce_profile", "chain_trace", "clear_input", "continue", "cyc_watch", "cyc_watch_clear",
    "cyc_watch_dump", "cycles_to_next_event", "d44_ring", "data_shards", "debug_key", "devtrace_ctl",
    "devtrace_dump", "direct_memory_stats", "dirty_block_dump_file", "dirty_block_log", "dirty_break_clear",
    "dirty_break_range", "dirty_break_state", "dirty_flow_log", "dirty_insn_dump_file", "dirty_insn_gate",
    "dirty_insn_log", "dirty_ram_stats", "dirty_ram_unsupported", "disc_select", "disc_tray_log", "disp_ring",
    "dispatch_check", "dispatch_stats", "dispatch_tail", "display_aspect", "display_ring_aux", "display_ring_get",
    "display_ring_stats", "display_timing", "dithering", "dma_cdrom_history", "dma_hold_ring", "dma_hold_stats",
    "dma_state", "dma_trace_clear", "dma_trace_dump", "dump_buffer", "dump_ram", "dynres", "dynres_check",
    "dynres_force", "evcb_snapshot", "evcb_walk_dump", "evcb_walk_stats", "event_ring_clear", "event_ring_dump",
    "event_ring_tail", "first_failure", "fmv_chroma", "fmv_hd", "fmv_state", "fn_clear", "fn_disable",
    "fn_entry_dump", "fn_entry_tail", "fn_exit_dump", "fn_filter", "fn_stats", "fntrace_arm", "fntrace_arm_clear",
    "fntrace_armed", "fntrace_clear", "fntrace_dump", "frame", "frame_fingerprint", "frame_gen", "frame_perf",
    "frame_range", "frame_timeseries", "frame_trace", "frame_wall_ring", "freeze_check", "func_override",
    "game_options", "gcp_ring", "geom_correction", "get_frame", "get_quads", "get_registers", "get_snapshots",
    "gl_coh_ring", "gl_fbo_peek", "gl_interp", "gl_present_ring", "gl_texwin_batch", "gl_vram_diff", "gl_wide_fast",
    "gl_ws_ablate", "gp1_dump", "gpu_frame_dump", "gpu_opcodes", "gpu_ring_stats", "gpu_state", "gpu_timeline",
    "gr_record_start", "gr_record_stop", "gte_frame_stats", "gte_intpl_dump", "gte_latch_dump", "gte_ring_dump",
    "gte_state", "guest_tty_dump", "hd_textures", "hd_uploads", "history", "hle_dump", "host_button", "host_key",
    "host_launch_timings", "host_mouse", "host_osd_shot", "host_pause", "host_profile", "host_span_ring",
    "hr_counters", "hr_profile_dump", "idle_skip", "imask_trace", "input_route_append", "input_route_clear",
    "input_route_start", "input_route_status", "input_route_stop", "insn_freeze", "insn_freeze_snapshot",
    "insn_freeze_status", "insn_freeze_target", "irq_exc_stats", "irq_state", "irqctx_ring", "kernel_bless",
    "latency", "load_transitions", "lockstep", "lockstep_func", "mc_status", "mdec_state", "mdec_trace",
    "mdec_trace_clear", "mem_words", "menu_host", "mmio_clear", "mmio_dump", "mod_cmd", "mod_counters",
    "nclip_stats", "netplay_status", "openxr_control", "openxr_hands", "openxr_input", "openxr_stats",
    "openxr_views", "overlay_candidates", "overlay_capture_dump", "overlay_cps_probe", "overlay_diff_off",
    "overlay_diff_on", "overlay_dump", "overlay_fp_dump", "overlay_image", "overlay_irq_ratelimit",
    "overlay_irq_suppress_off", "overlay_irq_suppress_on", "overlay_loader_status", "overlay_native_block",
    "overlay_native_event_granularity", "overlay_native_off", "overlay_native_on", "overlay_native_ring",
    "overlay_rescan", "overlay_shadow_detail", "overlay_shadow_dump", "overlay_static_entries", "overlay_status",
    "pace_state", "pad_status", "parity_ctl", "parity_dump", "pause", "pc_probe_arm", "pc_probe_clear",
    "pc_probe_dump", "perf", "pgxp", "pgxp_hook_stats", "pgxp_miss_ring", "pgxp_shadow", "pgxp_store_ring",
    "pgxp_tri_ring", "phase_hot", "phase_profile", "ping", "post_aa", "post_shader", "present_image_ring_get",
    "present_image_ring_stats", "present_ring", "present_shot", "present_shot_seq", "press", "probe_clear",
    "probe_trace", "quit", "ra_load_watch", "read_frame_ram", "read_ram", "record_frame", "record_frame_dump",
    "record_reads_dump", "render_pass_dump", "render_pass_refuse", "render_pass_stats", "render_thread",
    "resident_events", "resident_status", "restore_trace", "restore_trace_clear", "restore_trace_window",
    "rewind_status", "rtrace_arm", "rtrace_clear", "rtrace_dump", "rtrace_ranges", "rtrace_stats", "run_to_frame",
    "runtime_menu", "s3_smear_watch", "savestate", "savestate_status", "scanline", "screenshot", "screenshot_file",
    "screenshot_hires", "screenshot_wide_hires", "segment_misses", "set_input", "set_snapshot", "sio_arm_audit",
    "sio_burst_stats", "sio_ctrl_reg_clear", "sio_ctrl_reg_trace", "sio_ctrl_reg_window", "sio_irq_dump",
    "sio_irq_window", "sio_pc_trace", "sio_pc_window", "sio_state", "sio_trace", "sio_trace_window",
    "snapshot_status", "sp_ring", "spu_events", "spu_events_reset", "spu_ram", "spu_status", "spu_voices",
    "sreg_trace_clear", "sreg_trace_dump", "sreg_trace_find", "sreg_trace_stats", "stack_profile", "starv_ring",
    "static_call_stats", "step", "stereo_dump", "stereo_stats", "synth_recurse", "texture_filter", "texture_lod",
    "thread_ctx_ring", "thread_trace", "thread_trace_clear", "timers_state", "tolq_freshfix", "turbo",
    "turbo_audio_sink", "turbo_loads", "turbo_state", "unknown_dispatch_log", "unwatch", "vblank_rate",
    "video_info", "video_set", "vk_perf", "vram_peek", "vsync_query_hle", "warm_cd_route", "watch", "wide_full",
    "wide_shot", "window_size", "write_bulk", "write_ram", "ws_aspect", "ws_aspect_cone_site", "ws_backdrop_margin",
    "ws_backdrop_ring", "ws_backdrop_stretch", "ws_census", "ws_dbg_stretch", "ws_dome", "ws_dome_probe",
    "ws_far_threshold", "ws_hud_mode", "ws_margin", "ws_nw", "ws_tag_stats", "ws_ui_groups", "wtrace_add",
    "wtrace_all_dump", "wtrace_all_reset", "wtrace_all_stats", "wtrace_arm", "wtrace_boot_dump",
    "wtrace_boot_reset", "wtrace_boot_stats", "wtrace_boot_summary", "wtrace_clear", "wtrace_del", "wtrace_disarm",
    "wtrace_disarm_all", "wtrace_dump", "wtrace_range", "wtrace_ranges", "wtrace_reset", "wtrace_stats",
    "wtrace_trans_dump", "wtrace_trans_reset", "wtrace_trans_stats", "xlate", "xprobe", "xprobe_arm",
    "xprobe_watch",
    };
    // Guards the list itself. A set silently swallows a name typed twice, and a forgotten comma
    // joins two neighbouring literals into one name; either would leave 383 entries instead of
    // 384.
    ASSERT_EQ(expected.size(), 384u);
    std::set<std::string> table;
    size_t rows = 0;
    // The table has no stored length: a row with a null name ends it, and without that row the
    // loop would run past the end. Rows are counted apart from the set, which cannot show repeats.
    for (const DebugCommand* c = debug_server_command_table(); c->name; ++c, ++rows) table.insert(c->name);
    // With one name doubled, 385 rows would give 384 distinct names, and the set comparison below
    // would still succeed.
    EXPECT_EQ(rows, table.size()) << "a name occurs twice";
    // Equality works both ways: a command missing from the table fails, and so does one that the
    // list does not know.
    EXPECT_EQ(table, expected);
}

}  // namespace
