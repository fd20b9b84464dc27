// debug_server_table.cpp — the debug server's command table, the three commands of the request
// cycle itself ("ping", "quit", "synth_recurse"), and the entry points that install the table: the
// start of the server and the local request runner. Kept apart from the request cycle so that the
// execution core, which only polls, does not link every command group.
#include <cstdint>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"

namespace {

void cmd_ping(int id, const char*) {
    // Dispatches to PCs without native code are not recorded yet: their counts are 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, (unsigned long long)s_frame_count, 0ull, 0,
                          (unsigned long long)psx_segment_miss_total());
}

void cmd_quit(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    psx_crash_trace_set_exit_origin("tcp_quit");
    // The socket thread is waiting for this very reply: the process ends once it was sent (poll).
    debug_server_quit_after_reply();
}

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
    {"present_ring", debug_cmd_present_ring},
    {"gl_present_ring", debug_cmd_gl_present_ring},
    {"gl_coh_ring", debug_cmd_gl_coh_ring},
    {"frame_wall_ring", debug_cmd_frame_wall_ring},
    {"frame_perf", debug_cmd_frame_perf},
    {"batch_sites", debug_cmd_batch_sites},
    {"render_pass_stats", debug_cmd_render_pass_stats},
    {"render_pass_dump", debug_cmd_render_pass_dump},
    {"render_pass_refuse", debug_cmd_render_pass_refuse},
    {"gpu_state", debug_cmd_gpu_state},
    {"gp1_dump", debug_cmd_gp1_dump},
    {"vram_peek", debug_cmd_vram_peek},
    {"gpu_opcodes", debug_cmd_gpu_opcodes},
    {"gpu_ring_stats", debug_cmd_gpu_ring_stats},
    {"gpu_frame_dump", debug_cmd_gpu_frame_dump},
    {"gr_record_start", debug_cmd_gr_record_start},
    {"gr_record_stop", debug_cmd_gr_record_stop},
    {"capture_quads", debug_cmd_capture_quads},
    {"get_quads", debug_cmd_get_quads},
    {"disp_ring", debug_cmd_disp_ring},
    {"sp_ring", debug_cmd_sp_ring},
    {"gte_state", debug_cmd_gte_state},
    {"gte_ring_dump", debug_cmd_gte_ring_dump},
    {"gte_intpl_dump", debug_cmd_gte_intpl_dump},
    {"gte_frame_stats", debug_cmd_gte_frame_stats},
    {"gte_latch_dump", debug_cmd_gte_latch_dump},
    {"gl_fbo_peek", debug_cmd_gl_fbo_peek},
    {"display_ring_stats", debug_cmd_display_ring_stats},
    {"display_ring_get", debug_cmd_display_ring_get},
    {"display_ring_aux", debug_cmd_display_ring_aux},
    {"present_image_ring_stats", debug_cmd_present_image_ring_stats},
    {"present_image_ring_get", debug_cmd_present_image_ring_get},
    {"gl_vram_diff", debug_cmd_gl_vram_diff},
    {"cdrom_state", debug_cmd_cdrom_state},
    {"disc_tray_log", debug_cmd_disc_tray_log},
    {"cd_reinsert", debug_cmd_cd_reinsert},
    {"disc_select", debug_cmd_disc_select},
    {"sio_state", debug_cmd_sio_state},
    {"card_read_summary", debug_cmd_card_read_summary},
    {"card_read_summary_reset", debug_cmd_card_read_summary_reset},
    {"mc_status", debug_cmd_mc_status},
    {"sio_arm_audit", debug_cmd_sio_arm_audit},
    {"sio_trace", debug_cmd_sio_trace},
    {"sio_irq_dump", debug_cmd_sio_irq_dump},
    {"card_data_writes", debug_cmd_card_data_writes},
    {"card_data_writes_reset", debug_cmd_card_data_writes_reset},
    {"sio_pc_trace", debug_cmd_sio_pc_trace},
    {"sio_pc_window", debug_cmd_sio_pc_window},
    {"sio_ctrl_reg_trace", debug_cmd_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", debug_cmd_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", debug_cmd_sio_ctrl_reg_clear},
    {"card_mgr_trace", debug_cmd_card_mgr_trace},
    {"card_mgr_clear", debug_cmd_card_mgr_clear},
    {"spu_voices", debug_cmd_spu_voices},
    {"spu_ram", debug_cmd_spu_ram},
    {"timers_state", debug_cmd_timers_state},
    {"audio_wav", debug_cmd_audio_wav},
    {"fmv_state", debug_cmd_fmv_state},
    {"spu_status", debug_cmd_spu_status},
    {"mdec_trace", debug_cmd_mdec_trace},
    {"audio_stats", debug_cmd_audio_stats},
    {"audio_events", debug_cmd_audio_events},
    {"spu_events", debug_cmd_spu_events},
    {"spu_events_reset", debug_cmd_spu_events_reset},
    {"mdec_trace_clear", debug_cmd_mdec_trace_clear},
    {"fmv_chroma", debug_cmd_fmv_chroma},
    {"vblank_rate", debug_cmd_vblank_rate},
    {"cycles_to_next_event", debug_cmd_cycles_to_next_event},
    {"turbo_audio_sink", debug_cmd_turbo_audio_sink},
    {"dma_state", debug_cmd_dma_state},
    {"cdrom_sector_dump", debug_cmd_cdrom_sector_dump},
    {"cdrom_sector_history", debug_cmd_cdrom_sector_history},
    {"cdrom_command_history", debug_cmd_cdrom_command_history},
    {"cdrom_trace_dump", debug_cmd_cdrom_trace_dump},
    {"cdrom_timing_dump", debug_cmd_cdrom_timing_dump},
    {"cd_overwrite", debug_cmd_cd_overwrite},
    {"turbo_loads", debug_cmd_turbo_loads},
    {"warm_cd_route", debug_cmd_warm_cd_route},
    {"load_transitions", debug_cmd_load_transitions},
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
    {"dma_cdrom_history", debug_cmd_dma_cdrom_history},
    {"dma_hold_stats", debug_cmd_dma_hold_stats},
    {"dma_hold_ring", debug_cmd_dma_hold_ring},
    {"cd_read_log", debug_cmd_cd_read_log},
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
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

void debug_server_init(int port) {
    debug_server_install_commands(s_commands);
    debug_server_arm_before_start();
    debug_server_start(port);
    debug_server_arm_after_start();
}

int debug_server_execute_request(const char* line, uint64_t budget, char** out, size_t* out_size) {
    debug_server_install_commands(s_commands);
    return debug_server_execute_local(line, budget, out, out_size);
}

}  // extern "C"
