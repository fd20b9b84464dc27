// env_record.h — the environment switches as typed records, one per part of the program.
//
// The switches are read once, when the program starts (at the first call of vessik_env_record),
// into one record: a typed field per row of the table of switches (env_switches.h), gathered by
// the part of the program that reads them. Each field holds what the row's rule made of the value
// (a flag's on or off, a number, a text) and the text itself for messages, so a module reads a
// switch as a field, every frame if it likes, and never parses the environment itself. A module
// reads the group of its part of the program (`vessik_env_record().gpu`, ...); a switch two parts
// read sits in the group whose section of the page lists it.
//
// The record stays in step with the environment the program changes while it runs: the platform
// layer's platform_environment_set refills the row of the variable it set, the one way the program
// sets a variable. A test that sets a variable itself after the record was filled refills it with
// vessik_env_refill. The fields are written at the fill and at those refills, on the thread that
// changes the environment; the texts stay valid for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

// A value with a rule of on and off. Neither `on` nor `off` when unset, and when the rule leaves
// the value undecided (for most rules an empty value).
struct EnvFlag {
    const char* text;  // as the environment held it, or null when unset
    bool on;
    bool off;
    bool set() const { return text != nullptr; }  // set, even to an empty value
    bool given() const { return text && *text; }  // set and not empty
    bool value_or(bool fallback) const { return on || (!off && fallback); }
};

// A number. `ok` when the row's rule took the text; `value` is then the number (0 otherwise, but
// for the rules that read a leading number, which give one for any set value).
struct EnvInt {
    const char* text;
    bool ok;
    long long value;
    bool set() const { return text != nullptr; }
    bool given() const { return text && *text; }
    long long value_or(long long fallback) const { return ok ? value : fallback; }
    // The number as an unsigned 32-bit count, saturated (a negative number reads as the largest);
    // false, with `out` untouched, when the rule did not take the text.
    bool as_u32(uint32_t* out) const {
        if (!ok) return false;
        const unsigned long long n = static_cast<unsigned long long>(value);
        *out = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
        return true;
    }
};

// A decimal number, as EnvInt.
struct EnvReal {
    const char* text;
    bool ok;
    double value;
    bool set() const { return text != nullptr; }
    bool given() const { return text && *text; }
    double value_or(double fallback) const { return ok ? value : fallback; }
};

// A word, a list or a file name, taken as it stands.
struct EnvText {
    const char* text;
    bool set() const { return text != nullptr; }
    bool given() const { return text && *text; }
    const char* value_or(const char* fallback) const { return given() ? text : fallback; }
};
struct EnvPath : EnvText {};

// The groups, in the order of the page of switches; a field is named as its switch, less a
// leading PSX_ and in lower case.

// Start-up, frame loop and host
struct EnvHostSwitches {
    EnvText aa_mode;
    EnvFlag accurate_blending;
    EnvInt aniso;
    EnvFlag dev_input;
    EnvInt dithering;
    EnvFlag dynres;
    EnvInt dynres_force;
    EnvText dynres_min;
    EnvPath dynres_trace;
    EnvReal exclusive_refresh_hz;
    EnvFlag exit_halt;
    EnvText fast_forward_speed;
    EnvFlag fmv_chroma;
    EnvFlag fps_telemetry;
    EnvText frame_gen_method;
    EnvFlag game_mode;
    EnvFlag gl_texwin_batch;
    EnvReal gte_fov_scale;
    EnvFlag headless;
    EnvFlag hidden_window;
    EnvText hold_pads;
    EnvReal host_refresh_hz;
    EnvReal host_refresh_max_hz;
    EnvText internal_resolution;
    EnvInt low_latency_input;
    EnvFlag native_precision_slices;
    EnvFlag no_launcher;
    EnvFlag overlay;
    EnvFlag pgxp_color;
    EnvFlag pgxp_dataflow;
    EnvFlag pgxp_depth;
    EnvReal pgxp_depth_threshold;
    EnvFlag pgxp_operations;
    EnvInt pgxp_seam;
    EnvFlag present_thread;
    EnvInt present_thread_slots;
    EnvFlag render_thread;
    EnvInt render_thread_frames;
    EnvFlag rumble_trace;
    EnvFlag scanlines;
    EnvReal scanline_strength;
    EnvText supersample;
    EnvInt texture_filter;
    EnvInt texture_lod;
    EnvFlag trust_driver_vsync;
    EnvInt vsync;
    EnvFlag vessik_audio_legacy;
};

// Execution core
struct EnvCoreSwitches {
    EnvFlag bios_hle;
    EnvFlag bios_hle_keep_intro;
    EnvFlag defer_switch;
    EnvFlag dirty_entry_poll;
    EnvFlag event_step_conservative;
    EnvInt exc_clear_resume_latch;
    EnvFlag fail_fast_unknown_dispatch;
    EnvInt fiber_stack_kb;
    EnvFlag force_interp;
    EnvInt gcp_period;
    EnvFlag gcs_batch;
    EnvInt guest_cycle_scale;
    EnvFlag hle_scheduler;
    EnvFlag icache;
    EnvFlag idle_skip;
    EnvFlag idle_skip_ext;
    EnvFlag kernel_bless;
    EnvFlag kernel_bless_paranoid;
    EnvFlag kernel_patch_ranges;
    EnvFlag load_delay;
    EnvFlag mmio_wait;
    EnvInt poll_proof;
    EnvFlag precise_always;
    EnvInt precise_margin;
    EnvFlag precise_slice;
    EnvText qv_sib_ot_avsz;
    EnvText qv_sib_ot_batch;
    EnvText qv_sib_ot_bias;
    EnvText qv_sib_ot_idx;
    EnvInt recursion_limit;
    EnvInt same_thread_restore;
    EnvFlag shellwin_interp;
    EnvFlag spu_sample_events;
    EnvFlag trace_post;
    EnvFlag vorn_card_evcb_protect;
    EnvInt xprobe_frame_trip;
    EnvInt xprobe_stk_kb;
    EnvInt xprobe_warmup;
    EnvText xprobe_watch;
};

// Native code and code generation
struct EnvNativeSwitches {
    EnvPath morvast_data_home;
    EnvPath morvast_python;
    EnvPath morvast_toolchain_cache;
    EnvPath morvast_toolchain_dir;
    EnvText morvast_toolchain_min_version;
    EnvFlag morvast_toolchain_skip_update;
    EnvText native_block;
    EnvFlag overlay_allow_stale_toolchain;
    EnvText overlay_autocompile_cmd;
    EnvPath overlay_autocompile_cwd;
    EnvFlag overlay_autocompile_off;
    EnvText overlay_backend;
    EnvFlag overlay_cache_inventory;
    EnvPath overlay_captures;
    EnvPath overlay_capture_root;
    EnvFlag overlay_diff;
    EnvInt overlay_diff_addr;
    EnvFlag overlay_fp_log;
    EnvFlag overlay_image_warm;
    EnvInt overlay_irq_budget;
    EnvFlag overlay_irq_defer_cdrom;
    EnvFlag overlay_irq_no_cdrom;
    EnvFlag overlay_irq_post_pump;
    EnvInt overlay_irq_ratelimit;
    EnvFlag overlay_irq_suppress;
    EnvFlag overlay_native_off;
    EnvInt overlay_region_floor;
    EnvFlag overlay_unit_defer;
    EnvFlag overlay_unit_irq_defer;
    EnvPath vessik_build_dir;
    EnvFlag vessik_force_setup;
    EnvFlag vessik_no_forward;
    EnvPath vessik_project_root;
    EnvPath vessik_toolchain_dir;
    EnvFlag vessik_toolchain_readonly;
    EnvText vessik_toolchain_release_api;
    EnvText vessik_toolchain_release_web;
    EnvText vessik_toolchain_repo;
    EnvPath whirlkart_build_dir;
    EnvFlag whirlkart_force_setup;
    EnvPath whirlkart_project_root;
};

// GPU and renderers
struct EnvGpuSwitches {
    EnvReal bloom;
    EnvFlag dynres_gpu_timer;
    EnvFlag dynres_timing;
    EnvPath fmv_hd_dir;
    EnvFlag fmv_hd_legacy;
    EnvFlag gl_cap_cache;
    EnvFlag gl_hires_window;
    EnvInt gl_max_dim;
    EnvFlag gl_pbo_upload;
    EnvFlag gl_perf;
    EnvFlag gl_present_probe;
    EnvFlag gl_sampler_units_once;
    EnvInt gl_vram_budget_mb;
    EnvFlag gl_wide_queue;
    EnvFlag gl_wide_stencil_full;
    EnvInt hd_gl_cache_mib;
    EnvPath openxr_ready_file;
    EnvReal pgxp_depth_near;
    EnvReal pgxp_depth_tol;
    EnvReal pgxp_seam_px;
    EnvPath pgxp_tri_log;
    EnvFlag pollhack_vblank;
    EnvPath post_shader;
    EnvInt present_shot_burst;
    EnvFlag present_shot_generated;
    EnvFlag present_timing;
    EnvFlag render_pass_refuse;
    EnvFlag render_pass_verify;
    EnvInt render_pass_watchdog;
    EnvInt render_thread_publish;
    EnvText screen;
    EnvFlag stereo_baseline;
    EnvFlag stereo_shed;
    EnvReal stereo_shed_budget_ms;
    EnvReal stereo_shed_hysteresis;
    EnvInt stereo_shed_max_streak;
    EnvReal stereo_shed_probe_ms;
    EnvFlag vk_pipeline_cache;
    EnvPath vk_pipeline_cache_dir;
    EnvFlag vk_pipeline_trace;
    EnvText vr_desktop_mirror;
    EnvFlag ws_force_2d;
    EnvPath vessik_hd_texture_root;
};

// Devices
struct EnvDevicesSwitches {
    EnvFlag audio_shadow;
    EnvFlag cd_dma_trace;
    EnvFlag geometry_correction;
    EnvFlag perspective_texturing;
    EnvFlag pgxp_cpu_mode;
    EnvFlag pgxp_culling;
    EnvFlag sio_pad_sync_rx;
};

// Save states, replays and rewind
struct EnvStateSwitches {
    EnvFlag diagnostic_replay;
    EnvPath input_route_file;
    EnvInt load_slot;
    EnvFlag netplay_load_trace;
    EnvFlag replay_exit_at_end;
    EnvFlag replay_fast;
    EnvPath replay_file;
    EnvInt replay_record_at;
    EnvFlag replay_record_boot;
    EnvPath replay_record_file;
    EnvInt replay_record_frames;
    EnvPath replay_verdict;
    EnvFlag rewind;
    EnvInt rewind_depth;
    EnvInt rewind_fmv_interval;
    EnvInt rewind_interval;
};

// Menus and text
struct EnvUiSwitches {
    EnvText lang;
    EnvFlag xlate_allow_nul;
    EnvFlag xlate_capture;
    EnvFlag xlate_le;
};

// Mods
struct EnvModsSwitches {
    EnvFlag game_filter_offline_probe;
    EnvPath resident_cache;
    EnvPath vessik_xdelta3;
};

// Netplay
struct EnvNetplaySwitches {
    EnvFlag hvbe_cross_os_pacing_diag;
    EnvInt hvbe_rb_adapt_delay;
    EnvInt hvbe_rb_auto_delay;
    EnvInt hvbe_rb_gap1_grace_ms;
    EnvInt hvbe_rb_gap1_invent;
    EnvInt hvbe_rb_invent_grace_ms;
    EnvInt hvbe_rb_timesync;
    EnvInt hvbe_rb_zero_delay;
    EnvFlag hvnt_chat_filter;
    EnvText hvnt_host_ice_bind;
    EnvFlag hvnt_host_ice_no_stun;
    EnvText hvnt_host_relay_endpoint;
    EnvFlag hvnt_host_relay_no_router;
    EnvFlag hvnt_ice_no_relay_fallback;
    EnvInt hvnt_ice_relay_dead_ms;
    EnvInt hvnt_ice_relay_fallback_ms;
    EnvInt hvnt_ice_relay_private_ms;
    EnvInt hvnt_sim_jitter_ms;
    EnvInt hvnt_sim_latency_ms;
    EnvInt hvnt_sim_loss_pct;
    EnvInt hvnt_sim_seed;
    EnvFlag netplay;
    EnvFlag netplay_cross_os_pacing_diag;
    EnvFlag netplay_timing;
    EnvInt net_admit_stall_ms;
    EnvFlag net_allow_stun_only;
    EnvText net_bind;
    EnvInt net_catchup_cap;
    EnvInt net_delay;
    EnvFlag net_diag;
    EnvInt net_diag_hz;
    EnvFlag net_fmv_media_kf;
    EnvInt net_fmv_present_div;
    EnvInt net_fmv_snap_interval;
    EnvFlag net_force_turn;
    EnvFlag net_guest_memcard;
    EnvFlag net_host_spectates;
    EnvInt net_input_player;
    EnvInt net_liveness_ms;
    EnvFlag net_lobby_trace;
    EnvText net_lobby_url;
    EnvFlag net_local_view_shed;
    EnvText net_mode;
    EnvText net_peer;
    EnvInt net_prediction;
    EnvInt net_session_id;
    EnvInt net_slot;
    EnvInt net_slots;
    EnvInt net_snap_dense;
    EnvInt net_snap_interval;
    EnvText net_stun_host;
    EnvInt net_stun_port;
    EnvText net_transport;
    EnvText net_turn_host;
    EnvText net_turn_pass;
    EnvInt net_turn_port;
    EnvText net_turn_user;
    EnvFlag net_vram_dirty_verify;
    EnvInt rb_adapt_delay;
    EnvInt rb_auto_delay;
    EnvFlag rb_baseline_fault;
    EnvText rb_cd_bisect;
    EnvInt rb_cd_bisect_arm;
    EnvInt rb_chain_max_hops;
    EnvInt rb_chain_max_ticks;
    EnvInt rb_chain_min_ahead;
    EnvInt rb_chain_suppress_ms;
    EnvInt rb_chain_suppress_ticks;
    EnvInt rb_det_selftest;
    EnvInt rb_gap1_grace_ms;
    EnvInt rb_gap1_invent;
    EnvFlag rb_hc_silent;
    EnvInt rb_invent_grace_ms;
    EnvFlag rb_pad_log;
    EnvFlag rb_pad_trace;
    EnvFlag rb_selfcheck;
    EnvInt rb_selfcheck_fault;
    EnvInt rb_selfcheck_interval;
    EnvInt rb_selfcheck_mash;
    EnvInt rb_selfcheck_mash_rate;
    EnvInt rb_selfcheck_mash_seed;
    EnvInt rb_selfcheck_prime;
    EnvInt rb_selfcheck_span;
    EnvPath rb_snap_audit;
    EnvFlag rb_spu_dig_regs_only;
    EnvFlag rb_spu_parts;
    EnvInt rb_timesync;
    EnvInt rb_zero_delay;
    EnvFlag start_bisect;
    EnvFlag start_bisect_no_catchup;
    EnvFlag start_bisect_no_gc_update_in_admit;
    EnvFlag start_bisect_no_replay_produce;
    EnvFlag start_bisect_no_tiphold_capture;
    EnvFlag start_bisect_spin;
    EnvFlag start_consumer;
};

// Launcher
struct EnvLauncherSwitches {
    EnvPath holvan_appimage_path;
    EnvPath holvan_disc_hint;
    EnvPath holvan_netplay_launch;
    EnvPath holvan_ui_keyboard_profiles_dir;
    EnvFlag holvan_ui_picker_selftest;
    EnvFlag lng_boot_timing;
    EnvReal lng_fixed_frame_time;
    EnvReal lng_force_scale;
    EnvText lng_force_usable_bounds;
    EnvPath lng_loading_script;
    EnvFlag lng_nav_always;
    EnvPath lng_script;
    EnvInt lng_smoke_frames;
    EnvFlag lng_test_hidden;
    EnvFlag launcher_boot_timing;
    EnvPath vessik_keyboard_profiles_dir;
};

// Debug server and diagnostics
struct EnvDebugSwitches {
    EnvFlag bench_exit;
    EnvText bench_window;
    EnvFlag debug_fmv_quiet;
    EnvInt debug_initial_pad_type;
    EnvFlag debug_server;
    EnvFlag devtrace;
    EnvFlag display_ring;
    EnvInt dump_at_frame;
    EnvFlag fntrace_all;
    EnvText fntrace_arm;
    EnvText fn_filter;
    EnvInt frame_report_ms;
    EnvFlag frame_trace;
    EnvInt frame_trace_cap;
    EnvInt parity_tcb;
    EnvFlag parity_trace;
    EnvInt parity_trigger;
    EnvText parity_watch;
    EnvFlag post_load_probe;
    EnvFlag present_image_ring;
    EnvText read_watch;
    EnvInt record_frame;
    EnvFlag runtime_perf_diag;
    EnvInt runtime_perf_diag_ms;
    EnvText wtrace_boot_ranges;
};

// The host system
struct EnvSystemSwitches {
    EnvPath appimage;
    EnvPath cmake;
    EnvText cmake_prefix_path;
    EnvText dbus_session_bus_address;
    EnvText display;
    EnvText gamescope_wayland_display;
    EnvPath home;
    EnvPath localappdata;
    EnvText path;
    EnvPath python;
    EnvPath qxe_toolchain_dir;
    EnvText sdl_videodriver;
    EnvPath ssl_cert_file;
    EnvText steam_gamepad_ui;
    EnvPath tmpdir;
    EnvPath toolchain_dir;
    EnvText wayland_display;
    EnvPath xdg_config_home;
    EnvText xdg_current_desktop;
    EnvPath xdg_data_home;
};

struct EnvSwitchRecord {
    EnvHostSwitches host;
    EnvCoreSwitches core;
    EnvNativeSwitches native;
    EnvGpuSwitches gpu;
    EnvDevicesSwitches devices;
    EnvStateSwitches state;
    EnvUiSwitches ui;
    EnvModsSwitches mods;
    EnvNetplaySwitches netplay;
    EnvLauncherSwitches launcher;
    EnvDebugSwitches debug;
    EnvSystemSwitches system;
};

// The record, filled from the environment at the first call (any thread).
const EnvSwitchRecord& vessik_env_record();

// Fills the record again from the whole environment. For tests that set variables after the
// program read them; the program itself changes the environment only through the platform layer.
void vessik_env_refill();

// Fills the row of `name` again from the environment; nothing for a name the table lacks. Called
// by the platform layer after it set or removed the variable.
void vessik_env_refill_switch(const char* name);

// Fills the row of `name` in `record` from `text` (null: unset) by the row's rule, as the reader
// fills it from the environment; false for a name the table lacks. For tests of the code that
// reads a field.
bool vessik_env_fill_switch(EnvSwitchRecord* record, const char* name, const char* text);

// The switch `name` in the record, for a variable whose name comes from data (a configuration
// naming the variable to read): its text, or null when unset; its flag, or null when it is no flag.
// A name the table lacks is refused as a read of the environment is (see env_switches.h) and
// reads as unset. Code that knows the switch reads its field.
const char* vessik_env_record_text(const char* name);
const EnvFlag* vessik_env_record_flag(const char* name);
