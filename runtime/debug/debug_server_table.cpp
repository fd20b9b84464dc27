// debug_server_table.cpp — the debug server's command table, the three commands of the request
// cycle itself ("ping", "quit", "synth_recurse"), and the entry points that install the table: the
// start of the server and the local request runner. Kept apart from the request cycle so that the
// execution core, which only polls, does not link every command group.
#include <cstdint>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/phase_sampler.h"

namespace {

// Answers from counters alone: it reads no guest memory and changes no state, so it can be sent at
// any time to see whether requests are still being served. Like the other handlers it has the
// signature of a table row, a request id and the raw request line, and it copies the id into the
// reply so that the client can match the two. The line is not needed, so its parameter has no
// name.
void cmd_ping(int id, const char*) {
    // The frame number lets a client see progress: two pings with the same value mean that no
    // frame was counted between them. The miss counters come as a total, which grows with each
    // repeat, beside the number of distinct ones, so 500 total and 1 unique point to one target
    // missed again and again. The counters are read one after another and do not form an atomic
    // snapshot.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
                          psx_unknown_dispatch_unique(),
                          (unsigned long long)psx_segment_miss_total());
}

// Ends the process in three steps whose order matters: reply first, then the note of who asked,
// then the request to stop. Nothing exits inside this function; it returns normally and the stop
// takes effect later in the request cycle.
void cmd_quit(int id, const char*) {
    // Sent before the quit request so that the client gets its confirmation. If the process ended
    // first, the client would see a dropped connection and could not tell an orderly quit from a
    // crash.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    // Records that the exit was asked for over the debug connection, so the crash trace can tell
    // it from other ways of ending. It must be set before the stop is requested, because after
    // that the process may end at the next poll.
    psx_crash_trace_set_exit_origin("tcp_quit");
    // The socket thread is waiting for this very reply: the process ends once it was sent (poll).
    debug_server_quit_after_reply();
}

// Neither parameter has a name because the handler reads nothing. It changes no state and sends no
// reply text of its own; its row only makes the name resolve to a handler.
void cmd_synth_recurse(int, const char*) {}

// Exact, case-sensitive names; the first match runs. Each group of commands keeps its handlers in
// its own file (debug_server_commands.h) and its rows here.
const DebugCommand s_commands[] = {
    // Request cycle
    {"ping", cmd_ping},
    {"quit", cmd_quit},
    {"synth_recurse", cmd_synth_recurse},
    // Run control, guest memory and registers
    {"pause", debug_cmd_pause},
    {"continue", debug_cmd_continue},
    {"step", debug_cmd_step},
    {"run_to_frame", debug_cmd_run_to_frame},
    {"read_ram", debug_cmd_read_ram},
    {"dump_ram", debug_cmd_read_ram},
    {"mem_words", debug_cmd_mem_words},
    {"write_ram", debug_cmd_write_ram},
    {"write_bulk", debug_cmd_write_bulk},
    {"get_registers", debug_cmd_get_registers},
    {"savestate", debug_cmd_savestate},
    {"savestate_status", debug_cmd_savestate_status},
    {"snapshot_status", debug_cmd_snapshot_status},
    {"turbo", debug_cmd_turbo},
    {"turbo_state", debug_cmd_turbo_state},
    {"rewind_status", debug_cmd_rewind_status},
    // Input injection and overrides
    {"set_input", debug_cmd_set_input},
    {"press", debug_cmd_press},
    {"clear_input", debug_cmd_clear_input},
    {"pad_status", debug_cmd_pad_status},
    {"input_route_append", debug_cmd_input_route_append},
    {"input_route_start", debug_cmd_input_route_start},
    {"input_route_stop", debug_cmd_input_route_stop},
    {"input_route_clear", debug_cmd_input_route_clear},
    {"input_route_status", debug_cmd_input_route_status},
    {"host_key", debug_cmd_host_key},
    {"host_button", debug_cmd_host_button},
    {"host_mouse", debug_cmd_host_mouse},
    {"host_pause", debug_cmd_host_pause},
    {"debug_key", debug_cmd_debug_key},
    {"menu_host", debug_cmd_menu_host},
    // Screenshots
    {"screenshot", debug_cmd_screenshot},
    {"screenshot_file", debug_cmd_screenshot_file},
    {"screenshot_hires", debug_cmd_screenshot_hires},
    {"screenshot_wide_hires", debug_cmd_screenshot_wide_hires},
    {"wide_shot", debug_cmd_wide_shot},
    {"wide_full", debug_cmd_wide_full},
    {"dump_buffer", debug_cmd_dump_buffer},
    {"host_osd_shot", debug_cmd_host_osd_shot},
    {"present_shot", debug_cmd_present_shot},
    {"present_shot_seq", debug_cmd_present_shot_seq},
    // Presentation recorders and device state
    {"perf", debug_cmd_perf},
    {"latency", debug_cmd_latency},
    {"gpu_timeline", debug_cmd_gpu_timeline},
    {"frame_trace", debug_cmd_frame_trace},
    {"gpu_state", debug_cmd_gpu_state},
    {"gp1_dump", debug_cmd_gp1_dump},
    {"vram_peek", debug_cmd_vram_peek},
    {"gl_fbo_peek", debug_cmd_gl_fbo_peek},
    {"display_ring_stats", debug_cmd_display_ring_stats},
    {"display_ring_get", debug_cmd_display_ring_get},
    {"display_ring_aux", debug_cmd_display_ring_aux},
    {"cdrom_state", debug_cmd_cdrom_state},
    {"disc_tray_log", debug_cmd_disc_tray_log},
    {"cd_reinsert", debug_cmd_cd_reinsert},
    {"disc_select", debug_cmd_disc_select},
    {"sio_state", debug_cmd_sio_state},
    {"card_read_summary", debug_cmd_card_read_summary},
    {"card_read_summary_reset", debug_cmd_card_read_summary_reset},
    {"spu_voices", debug_cmd_spu_voices},
    {"spu_ram", debug_cmd_spu_ram},
    {"timers_state", debug_cmd_timers_state},
    {"audio_wav", debug_cmd_audio_wav},
    {"dma_state", debug_cmd_dma_state},
    {"cdrom_sector_dump", debug_cmd_cdrom_sector_dump},
    {"cdrom_sector_history", debug_cmd_cdrom_sector_history},
    {"cdrom_sector_history_clear", debug_cmd_cdrom_sector_history_clear},
    {"cdrom_command_history_clear", debug_cmd_cdrom_command_history_clear},
    {"cdrom_trace_clear", debug_cmd_cdrom_trace_clear},
    {"cdrom_timing", debug_cmd_cdrom_timing},
    {"cdrom_bursts", debug_cmd_cdrom_bursts},
    {"cdrom_instant_rate", debug_cmd_cdrom_instant_rate},
    {"card_buffer_dump", debug_cmd_card_buffer_dump},
    {"mdec_state", debug_cmd_mdec_state},
    {"dma_trace_dump", debug_cmd_dma_trace_dump},
    {"dma_trace_clear", debug_cmd_dma_trace_clear},
    // Frame history, fingerprint and capture marks
    {"frame", debug_cmd_frame},
    {"history", debug_cmd_history},
    {"get_frame", debug_cmd_get_frame},
    {"frame_range", debug_cmd_frame_range},
    {"frame_timeseries", debug_cmd_frame_timeseries},
    {"first_failure", debug_cmd_first_failure},
    {"read_frame_ram", debug_cmd_read_frame_ram},
    {"set_snapshot", debug_cmd_set_snapshot},
    {"get_snapshots", debug_cmd_get_snapshots},
    {"record_frame", debug_cmd_record_frame},
    {"record_frame_dump", debug_cmd_record_frame_dump},
    {"record_reads_dump", debug_cmd_record_reads_dump},
    {"frame_fingerprint", debug_cmd_frame_fingerprint},
    {"capture_mark", debug_cmd_capture_mark},
    // Write and MMIO traces, watchpoints
    {"watch", debug_cmd_watch},
    {"unwatch", debug_cmd_unwatch},
    {"wtrace_arm", debug_cmd_wtrace_arm},
    {"wtrace_add", debug_cmd_wtrace_arm},
    {"wtrace_disarm", debug_cmd_wtrace_disarm},
    {"wtrace_del", debug_cmd_wtrace_disarm},
    {"wtrace_disarm_all", debug_cmd_wtrace_disarm_all},
    {"wtrace_reset", debug_cmd_wtrace_reset},
    {"wtrace_clear", debug_cmd_wtrace_reset},
    {"wtrace_range", debug_cmd_wtrace_range},
    {"wtrace_ranges", debug_cmd_wtrace_ranges},
    {"wtrace_dump", debug_cmd_wtrace_dump},
    {"wtrace_stats", debug_cmd_wtrace_stats},
    {"wtrace_boot_dump", debug_cmd_wtrace_boot_dump},
    {"wtrace_boot_summary", debug_cmd_wtrace_boot_summary},
    {"wtrace_boot_stats", debug_cmd_wtrace_boot_stats},
    {"wtrace_boot_reset", debug_cmd_wtrace_boot_reset},
    {"wtrace_all_dump", debug_cmd_wtrace_all_dump},
    {"wtrace_all_stats", debug_cmd_wtrace_all_stats},
    {"wtrace_all_reset", debug_cmd_wtrace_all_reset},
    {"wtrace_trans_dump", debug_cmd_wtrace_trans_dump},
    {"wtrace_trans_stats", debug_cmd_wtrace_trans_stats},
    {"wtrace_trans_reset", debug_cmd_wtrace_trans_reset},
    {"rtrace_arm", debug_cmd_rtrace_arm},
    {"rtrace_ranges", debug_cmd_rtrace_ranges},
    {"rtrace_stats", debug_cmd_rtrace_stats},
    {"rtrace_dump", debug_cmd_rtrace_dump},
    {"rtrace_clear", debug_cmd_rtrace_clear},
    {"mmio_dump", debug_cmd_mmio_dump},
    {"mmio_clear", debug_cmd_mmio_clear},
    {"call_focus_dump", debug_cmd_call_focus_dump},
    {"call_focus_stats", debug_cmd_call_focus_stats},
    {"call_focus_reset", debug_cmd_call_focus_reset},
    // Function-entry trace
    {"fntrace_arm", debug_cmd_fntrace_arm},
    {"fntrace_arm_clear", debug_cmd_fntrace_arm_clear},
    {"fntrace_armed", debug_cmd_fntrace_armed},
    {"fntrace_clear", debug_cmd_fntrace_clear},
    {"fntrace_dump", debug_cmd_fntrace_dump},
    {"fn_filter", debug_cmd_fn_filter},
    {"fn_disable", debug_cmd_fn_disable},
    {"fn_clear", debug_cmd_fn_clear},
    {"fn_stats", debug_cmd_fn_stats},
    {"fn_entry_dump", debug_cmd_fn_entry_dump},
    {"fn_entry_tail", debug_cmd_fn_entry_tail},
    {"fn_exit_dump", debug_cmd_fn_exit_dump},
    // Profilers
    {"host_profile", debug_cmd_host_profile},
    {"hr_profile_dump", debug_cmd_hr_profile_dump},
    {"host_span_ring", debug_cmd_host_span_ring},
    {"phase_profile", debug_cmd_phase_profile},
    {"phase_hot", debug_cmd_phase_hot},
    {"gcp_ring", debug_cmd_gcp_ring},
    {"starv_ring", debug_cmd_starv_ring},
    {"stack_profile", debug_cmd_stack_profile},
    {"ce_profile", debug_cmd_ce_profile},
    {"host_launch_timings", debug_cmd_host_launch_timings},
    // Interpreted code, break range, cycle watch and PC probes
    {"dirty_ram_stats", debug_cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", debug_cmd_dirty_ram_unsupported},
    {"dirty_block_log", debug_cmd_dirty_block_log},
    {"dirty_flow_log", debug_cmd_dirty_flow_log},
    {"dirty_insn_log", debug_cmd_dirty_insn_log},
    {"dirty_insn_dump_file", debug_cmd_dirty_insn_dump_file},
    {"dirty_block_dump_file", debug_cmd_dirty_block_dump_file},
    {"dirty_insn_gate", debug_cmd_dirty_insn_gate},
    {"dirty_break_range", debug_cmd_dirty_break_range},
    {"dirty_break_clear", debug_cmd_dirty_break_clear},
    {"dirty_break_state", debug_cmd_dirty_break_state},
    {"pc_probe_arm", debug_cmd_pc_probe_arm},
    {"pc_probe_dump", debug_cmd_pc_probe_dump},
    {"pc_probe_clear", debug_cmd_pc_probe_clear},
    {"cyc_watch", debug_cmd_cyc_watch},
    {"cyc_watch_dump", debug_cmd_cyc_watch_dump},
    {"cyc_watch_clear", debug_cmd_cyc_watch_clear},
    // Event rings, BIOS calls, threads, interrupts and VRAM transfers
    {"parity_ctl", debug_cmd_parity_ctl},
    {"parity_dump", debug_cmd_parity_dump},
    {"devtrace_ctl", debug_cmd_devtrace_ctl},
    {"devtrace_dump", debug_cmd_devtrace_dump},
    {"event_ring_dump", debug_cmd_event_ring_dump},
    {"event_ring_tail", debug_cmd_event_ring_tail},
    {"event_ring_clear", debug_cmd_event_ring_clear},
    {"bioscall_dump", debug_cmd_bioscall_dump},
    {"unknown_dispatch_log", debug_cmd_unknown_dispatch_log},
    {"chain_trace", debug_cmd_chain_trace},
    {"guest_tty_dump", debug_cmd_guest_tty_dump},
    {"thread_ctx_ring", debug_cmd_thread_ctx_ring},
    {"thread_trace", debug_cmd_thread_trace},
    {"restore_trace", debug_cmd_restore_trace},
    {"restore_trace_window", debug_cmd_restore_trace_window},
    {"sreg_trace_dump", debug_cmd_sreg_trace_dump},
    {"sreg_trace_find", debug_cmd_sreg_trace_find},
    {"sreg_trace_stats", debug_cmd_sreg_trace_stats},
    {"thread_trace_clear", debug_cmd_trace_clear},
    {"restore_trace_clear", debug_cmd_trace_clear},
    {"sreg_trace_clear", debug_cmd_trace_clear},
    {"irq_state", debug_cmd_irq_state},
    {"imask_trace", debug_cmd_imask_trace},
    {"irqctx_ring", debug_cmd_irqctx_ring},
    {"evcb_snapshot", debug_cmd_evcb_snapshot},
    {"evcb_walk_dump", debug_cmd_evcb_walk_dump},
    {"evcb_walk_stats", debug_cmd_evcb_walk_stats},
    {"c0_history", debug_cmd_c0_history},
    {"a0_history", debug_cmd_a0_history},
    {"d44_ring", debug_cmd_d44_ring},
    {"capture_freeze", debug_cmd_capture_freeze},
    {"probe_trace", debug_cmd_probe_trace},
    {"probe_clear", debug_cmd_probe_clear},
    // Native code and overlays
    {"overlay_cps_probe", debug_cmd_overlay_cps_probe},
    {"overlay_native_block", debug_cmd_overlay_native_block},
    {"overlay_native_off", debug_cmd_overlay_native_off},
    {"overlay_native_on", debug_cmd_overlay_native_on},
    {"overlay_diff_off", debug_cmd_overlay_diff_off},
    {"overlay_diff_on", debug_cmd_overlay_diff_on},
    {"overlay_irq_ratelimit", debug_cmd_overlay_irq_ratelimit},
    {"overlay_irq_suppress_on", debug_cmd_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", debug_cmd_overlay_irq_suppress_off},
    {"overlay_static_entries", debug_cmd_overlay_static_entries},
    {"overlay_native_event_granularity", debug_cmd_overlay_native_event_granularity},
    {"dispatch_tail", debug_cmd_dispatch_tail},
    {"dispatch_check", debug_cmd_dispatch_check},
    {"dispatch_stats", debug_cmd_dispatch_stats},
    {"segment_misses", debug_cmd_segment_misses},
    {"static_call_stats", debug_cmd_static_call_stats},
    {"direct_memory_stats", debug_cmd_direct_memory_stats},
    {"kernel_bless", debug_cmd_kernel_bless},
    {"overlay_dump", debug_cmd_overlay_dump},
    // The interpreter's watches
    {"xprobe", debug_cmd_xprobe},
    {"xprobe_arm", debug_cmd_xprobe_arm},
    {"xprobe_watch", debug_cmd_xprobe_watch},
    {"callret_watch", debug_cmd_callret_watch},
    {"ra_load_watch", debug_cmd_ra_load_watch},
    {"s3_smear_watch", debug_cmd_s3_smear_watch},
    {"insn_freeze", debug_cmd_insn_freeze},
    {"insn_freeze_status", debug_cmd_insn_freeze_status},
    {"insn_freeze_target", debug_cmd_insn_freeze_target},
    {"insn_freeze_snapshot", debug_cmd_insn_freeze_snapshot},
    // BIOS HLE and load acceleration
    {"hle_dump", debug_cmd_hle_dump},
    {"bios_info", debug_cmd_bios_info},
    {"vsync_query_hle", debug_cmd_vsync_query_hle},
    {"idle_skip", debug_cmd_idle_skip},
    // Runtime services
    {"lockstep", debug_cmd_lockstep},
    {"lockstep_func", debug_cmd_lockstep_func},
    {"xlate", debug_cmd_xlate},
    {"game_options", debug_cmd_game_options},
    {"runtime_menu", debug_cmd_runtime_menu},
    {"data_shards", debug_cmd_data_shards},
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

// Brings the server up in a fixed order: table, first arming step, start, second arming step,
// sampler. The function returns nothing, so a failed start is not reported to the caller; the one
// place here where it shows is the listening test at the end, which then leaves the sampler off.
void debug_server_init(int port) {
    // Must come before the start, since a client may connect as soon as the server listens and its
    // first request has to find the commands. The table has static storage and ends with a row of
    // two null pointers, so it can be walked without a count and stays valid until the process
    // ends.
    debug_server_install_commands(s_commands);
    // Runs while no client can be connected yet, so whatever it arms is in place before the first
    // request can ask about it.
    debug_server_arm_before_start();
    debug_server_start(port);
    // The second half of the arming stands behind the start on purpose. Moving it up would run it
    // while the status query still reports a server that does not listen, and moving it below the
    // sampler would change what the sampler sees when it begins.
    debug_server_arm_after_start();
    // Starts at 0, so the answer is "not listening" unless the status call says otherwise.
    int listening = 0;
    // The start call's outcome is not taken from a return value here, so the state is asked for
    // afterwards. The two null pointers stand for outputs this caller does not want.
    debug_server_get_status(&listening, nullptr, nullptr);
    // The sampler starts only when the server really listens, for example not when the port was
    // already taken. Without a server no client could read the samples, and the sampling would be
    // wasted work.
    if (listening) phase_sampler_start();
}

// Runs one request line without a socket and uses the same handlers as the network path, so a
// command behaves the same from both sides. The line, the budget and the two output pointers are
// passed through untouched; who owns the returned text and what a spent budget means is therefore
// decided by the local runner and not here.
int debug_server_execute_request(const char* line, uint64_t budget, char** out, size_t* out_size) {
    // Repeated on each call because this entry point may be used in a program that has not gone
    // through the server's start. It installs the same table again, so a call after the start
    // changes nothing in which commands are known.
    debug_server_install_commands(s_commands);
    // The runner's result is returned as it is, so a caller should read it as that function's code
    // and not as a yes or no from the command itself. A command's own failure is part of the reply
    // text.
    return debug_server_execute_local(line, budget, out, out_size);
}

}  // extern "C"
