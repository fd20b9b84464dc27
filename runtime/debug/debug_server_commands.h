// debug_server_commands.h — the command handlers of the debug server, by group, for its command
// table (debug_server.cpp). Private to runtime/debug/.
//
// A handler runs on the emulation thread between two guest blocks; it takes the request id and the
// whole request line, reads its arguments with the readers of debug_server.h and writes its reply
// with debug_server_send_fmt / debug_server_send_line. Every reply begins with "id" and "ok"; a
// refusal is debug_server_send_error(id, text) and changes nothing. A new group adds its handlers
// in a file of its own, declares them here and lists its rows in the table.
#pragma once

#include <cstddef>
#include <cstdint>

using DebugCommandFn = void (*)(int id, const char* line);
// One row of the command table. The lookup has to test the name for null before comparing it,
// since the end row has no string, and a table without that row would be read past its end. A row
// holds only pointers, so the table and its strings must live as long as the server uses them;
// string literals in a static array do.
struct DebugCommand {
    const char* name;
    // A plain function pointer, so a handler carries no state of its own: a lambda with captures
    // does not convert to it. What a command must remember between requests lives in variables
    // outside the handler.
    DebugCommandFn fn;
};

// The request cycle's side of the table (debug_server.cpp): the table every request is looked up
// in, the start of the sockets, a request run on the calling thread, and the end of the process
// once the running command's reply was delivered ("quit").
void debug_server_install_commands(const DebugCommand* table);
// Arming is split around the start. debug_server_arm_before_start sets up the pad type, the access
// record, the read watch, the histories, the call focus and the watchpoints, while
// debug_server_arm_after_start starts the function trace. The read watch is first set to 0,0 and
// then replaced only if the environment text has a comma: "0x1000,0x2000" passes those two numbers
// on, "0x1000" alone leaves 0,0.
void debug_server_start(int port);
// The handler runs on whichever thread calls this, yet handlers expect the emulation thread
// between two guest blocks. A call from elsewhere would let a handler read or change guest state
// while a block is using it.
int debug_server_execute_local(const char* line, uint64_t budget, char** out, size_t* out_size);
// A handler that ended the process directly would take its own reply with it, and the client could
// not tell a clean end from a crash. Asking for the end here lets the handler return first.
void debug_server_quit_after_reply(void);
// The command table itself (ended by a row with a null name), for the program's own checks.
const DebugCommand* debug_server_command_table(void);

// Run control, guest memory and registers (debug_server_guest.cpp).
void debug_cmd_pause(int id, const char* line);
// Handlers share one signature, the one DebugCommandFn names. A definition with other parameters
// still compiles, because C++ takes it for an overload; the declared function is then undefined,
// and the mistake shows up only at link time through the table's row.
void debug_cmd_continue(int id, const char* line);
// A handler occupies the emulation thread, so the guest makes no progress on its own while one
// runs. Waiting inside a handler for a later block or frame would wait forever; the request has to
// be noted and acted on after the return.
void debug_cmd_step(int id, const char* line);
void debug_cmd_run_to_frame(int id, const char* line);
// Since no guest block runs during a handler, everything one request reads belongs to a single
// point of guest execution. Two requests give no such promise, as blocks may run between them, so
// values that must agree should come from one reply.
void debug_cmd_read_ram(int id, const char* line);
void debug_cmd_mem_words(int id, const char* line);
void debug_cmd_write_ram(int id, const char* line);
// A refusal must change nothing, so the arguments have to be checked in full before the first byte
// is stored. Checking while writing would leave half a block in guest memory behind an error
// reply.
void debug_cmd_write_bulk(int id, const char* line);
// debug_server_cpu returns null until debug_server_set_cpu has registered a context, so a handler
// that takes the registers from it must test for that before reading.
void debug_cmd_get_registers(int id, const char* line);
void debug_cmd_savestate(int id, const char* line);
void debug_cmd_savestate_status(int id, const char* line);
void debug_cmd_snapshot_status(int id, const char* line);
void debug_cmd_turbo(int id, const char* line);
void debug_cmd_turbo_state(int id, const char* line);
void debug_cmd_rewind_status(int id, const char* line);

// Input injection and overrides (debug_server_input.cpp).
void debug_cmd_set_input(int id, const char* line);
// The virtual pad reaches the host through debug_server_get_host_pad with an active-low button
// word: 0xFFFF is nothing held, and 0xFFFE is only bit 0 held. A zeroed word therefore means that
// every button is down, not that the pad is at rest.
void debug_cmd_press(int id, const char* line);
// A client driving a pad with nothing held differs from no client driving one:
// debug_server_get_host_pad returns 1 with the word 0xFFFF in the first case and 0 in the second.
// Code that releases the pad must keep the two apart.
void debug_cmd_clear_input(int id, const char* line);
void debug_cmd_pad_status(int id, const char* line);
void debug_cmd_input_route_append(int id, const char* line);
void debug_cmd_input_route_start(int id, const char* line);
void debug_cmd_input_route_stop(int id, const char* line);
void debug_cmd_input_route_clear(int id, const char* line);
void debug_cmd_input_route_status(int id, const char* line);
void debug_cmd_host_key(int id, const char* line);
void debug_cmd_host_button(int id, const char* line);
void debug_cmd_host_mouse(int id, const char* line);
void debug_cmd_host_pause(int id, const char* line);
void debug_cmd_debug_key(int id, const char* line);
void debug_cmd_menu_host(int id, const char* line);

// Screenshots (debug_server_shots.cpp).
void debug_cmd_screenshot(int id, const char* line);
void debug_cmd_screenshot_file(int id, const char* line);
void debug_cmd_screenshot_hires(int id, const char* line);
// The reserve follows the presented size only inside its range. A wide picture of 8192 by 4096 is
// 32 Mi pixels and still reserves 64 Mi, and one of 16384 by 8192 is 128 Mi and reserves just
// that. Above 256 Mi the reserve falls back to 64 Mi instead of stopping at 256 Mi, so a larger
// picture does not mean a larger reserve.
void debug_cmd_screenshot_wide_hires(int id, const char* line);
// The pixels "screenshot_wide_hires" reserves for a surface of `rows` display rows (display y plus
// height) at `scale`: the presented wide picture's size when it lies between 64 Mi and 256 Mi
// pixels, else 64 Mi.
uint64_t debug_wide_hires_capacity(int rows, int scale);
void debug_cmd_wide_shot(int id, const char* line);
void debug_cmd_wide_full(int id, const char* line);
void debug_cmd_dump_buffer(int id, const char* line);
void debug_cmd_host_osd_shot(int id, const char* line);
void debug_cmd_present_shot(int id, const char* line);
void debug_cmd_present_shot_seq(int id, const char* line);

// Presentation recorders: cadence, latency, GPU timeline, frame trace (debug_server_present.cpp).
void debug_cmd_perf(int id, const char* line);
void debug_cmd_latency(int id, const char* line);
void debug_cmd_gpu_timeline(int id, const char* line);
void debug_cmd_frame_trace(int id, const char* line);
void debug_cmd_present_ring(int id, const char* line);
void debug_cmd_gl_present_ring(int id, const char* line);
void debug_cmd_gl_coh_ring(int id, const char* line);
void debug_cmd_frame_wall_ring(int id, const char* line);
void debug_cmd_frame_perf(int id, const char* line);
void debug_cmd_batch_sites(int id, const char* line);
void debug_cmd_render_pass_stats(int id, const char* line);
void debug_cmd_render_pass_dump(int id, const char* line);
void debug_cmd_render_pass_refuse(int id, const char* line);

// Device state: GPU, display ring (debug_server_history.cpp), GP1 ring (debug_server_traces.cpp),
// CD-ROM and disc tray, controller port and cards, SPU, timers, audio taps, DMA
// (debug_server_devices.cpp).
void debug_cmd_gpu_state(int id, const char* line);
// Listed with the device state but defined in debug_server_traces.cpp, beside the ring it reads.
void debug_cmd_gp1_dump(int id, const char* line);
void debug_cmd_vram_peek(int id, const char* line);
void debug_cmd_gpu_opcodes(int id, const char* line);
void debug_cmd_gpu_ring_stats(int id, const char* line);
void debug_cmd_gpu_frame_dump(int id, const char* line);
void debug_cmd_gr_record_start(int id, const char* line);
void debug_cmd_gr_record_stop(int id, const char* line);
void debug_cmd_capture_quads(int id, const char* line);
void debug_cmd_get_quads(int id, const char* line);
void debug_cmd_disp_ring(int id, const char* line);
void debug_cmd_sp_ring(int id, const char* line);
void debug_cmd_gte_state(int id, const char* line);
void debug_cmd_gte_ring_dump(int id, const char* line);
void debug_cmd_gte_intpl_dump(int id, const char* line);
void debug_cmd_gte_frame_stats(int id, const char* line);
void debug_cmd_gte_latch_dump(int id, const char* line);
void debug_cmd_gl_fbo_peek(int id, const char* line);
// The display ring's handlers are defined in debug_server_history.cpp, not with the other devices,
// so a change to their replies belongs there.
void debug_cmd_display_ring_stats(int id, const char* line);
void debug_cmd_display_ring_get(int id, const char* line);
void debug_cmd_display_ring_aux(int id, const char* line);
void debug_cmd_present_image_ring_stats(int id, const char* line);
void debug_cmd_present_image_ring_get(int id, const char* line);
void debug_cmd_gl_vram_diff(int id, const char* line);
void debug_cmd_cdrom_state(int id, const char* line);
void debug_cmd_disc_tray_log(int id, const char* line);
void debug_cmd_cd_reinsert(int id, const char* line);
void debug_cmd_disc_select(int id, const char* line);
void debug_cmd_sio_state(int id, const char* line);
void debug_cmd_card_read_summary(int id, const char* line);
void debug_cmd_card_read_summary_reset(int id, const char* line);
void debug_cmd_mc_status(int id, const char* line);
void debug_cmd_sio_arm_audit(int id, const char* line);
void debug_cmd_sio_trace(int id, const char* line);
void debug_cmd_sio_irq_dump(int id, const char* line);
void debug_cmd_card_data_writes(int id, const char* line);
void debug_cmd_card_data_writes_reset(int id, const char* line);
void debug_cmd_sio_pc_trace(int id, const char* line);
void debug_cmd_sio_pc_window(int id, const char* line);
void debug_cmd_sio_ctrl_reg_trace(int id, const char* line);
void debug_cmd_sio_ctrl_reg_window(int id, const char* line);
void debug_cmd_sio_ctrl_reg_clear(int id, const char* line);
void debug_cmd_card_mgr_trace(int id, const char* line);
void debug_cmd_card_mgr_clear(int id, const char* line);
void debug_cmd_sio_trace_window(int id, const char* line);
void debug_cmd_sio_irq_window(int id, const char* line);
void debug_cmd_sio_burst_stats(int id, const char* line);
void debug_cmd_pace_state(int id, const char* line);
void debug_cmd_card_trace_dump(int id, const char* line);
void debug_cmd_card_txn_dump(int id, const char* line);
void debug_cmd_card_handoff(int id, const char* line);
void debug_cmd_spu_voices(int id, const char* line);
// Replies are lines of text, and debug_server_send_line takes a C string, so raw memory has to be
// encoded as digits first. A zero byte copied into the reply as it is would end the line early.
void debug_cmd_spu_ram(int id, const char* line);
void debug_cmd_timers_state(int id, const char* line);
void debug_cmd_audio_wav(int id, const char* line);
void debug_cmd_fmv_state(int id, const char* line);
void debug_cmd_spu_status(int id, const char* line);
void debug_cmd_mdec_trace(int id, const char* line);
void debug_cmd_audio_stats(int id, const char* line);
void debug_cmd_audio_events(int id, const char* line);
void debug_cmd_spu_events(int id, const char* line);
void debug_cmd_spu_events_reset(int id, const char* line);
void debug_cmd_mdec_trace_clear(int id, const char* line);
void debug_cmd_fmv_chroma(int id, const char* line);
void debug_cmd_vblank_rate(int id, const char* line);
void debug_cmd_cycles_to_next_event(int id, const char* line);
void debug_cmd_turbo_audio_sink(int id, const char* line);
void debug_cmd_dma_state(int id, const char* line);
void debug_cmd_cdrom_sector_dump(int id, const char* line);
void debug_cmd_cdrom_sector_history(int id, const char* line);
void debug_cmd_cdrom_command_history(int id, const char* line);
void debug_cmd_cdrom_trace_dump(int id, const char* line);
void debug_cmd_cdrom_timing_dump(int id, const char* line);
void debug_cmd_cd_overwrite(int id, const char* line);
void debug_cmd_turbo_loads(int id, const char* line);
void debug_cmd_warm_cd_route(int id, const char* line);
void debug_cmd_load_transitions(int id, const char* line);
void debug_cmd_cdrom_sector_history_clear(int id, const char* line);
void debug_cmd_cdrom_command_history_clear(int id, const char* line);
void debug_cmd_cdrom_trace_clear(int id, const char* line);
void debug_cmd_cdrom_timing(int id, const char* line);
void debug_cmd_cdrom_bursts(int id, const char* line);
void debug_cmd_cdrom_instant_rate(int id, const char* line);
void debug_cmd_card_buffer_dump(int id, const char* line);
void debug_cmd_mdec_state(int id, const char* line);
void debug_cmd_dma_trace_dump(int id, const char* line);
void debug_cmd_dma_trace_clear(int id, const char* line);
void debug_cmd_dma_cdrom_history(int id, const char* line);
void debug_cmd_dma_hold_stats(int id, const char* line);
void debug_cmd_dma_hold_ring(int id, const char* line);
void debug_cmd_cd_read_log(int id, const char* line);

// Frame history, snapshots, access record, fingerprint and capture marks (debug_server_history.cpp).
void debug_cmd_frame(int id, const char* line);
// The histories are set up by debug_server_history_init and debug_frame_history_start in
// debug_server_arm_before_start, ahead of the server's start, so no request should meet them
// before that.
void debug_cmd_history(int id, const char* line);
void debug_cmd_get_frame(int id, const char* line);
void debug_cmd_frame_range(int id, const char* line);
void debug_cmd_frame_timeseries(int id, const char* line);
void debug_cmd_first_failure(int id, const char* line);
void debug_cmd_read_frame_ram(int id, const char* line);
void debug_cmd_set_snapshot(int id, const char* line);
void debug_cmd_get_snapshots(int id, const char* line);
// A record can also be armed without a client: debug_server_arm_before_start passes the number
// from the environment to debug_access_record_arm when it parsed correctly. That covers frames
// that run before a client could connect.
void debug_cmd_record_frame(int id, const char* line);
// Arming and dumping need separate requests, since the frame to record can run only after the
// arming handler has returned to the guest.
void debug_cmd_record_frame_dump(int id, const char* line);
void debug_cmd_record_reads_dump(int id, const char* line);
void debug_cmd_frame_fingerprint(int id, const char* line);
void debug_cmd_capture_mark(int id, const char* line);

// Write, boot, transition, all-store and MMIO traces and watchpoints (debug_server_traces.cpp).
void debug_cmd_watch(int id, const char* line);
// debug_server_arm_before_start clears the watchpoints, so none carries over into a newly started
// server and a client has to set its own again.
void debug_cmd_unwatch(int id, const char* line);
// The store hook debug_server_trace_write_check receives the old and the new value, which lets a
// trace tell a real change from a store of the same value. The guest PC of the store comes from
// g_debug_last_store_pc, which must be set before the store for an entry to name the right
// instruction.
void debug_cmd_wtrace_arm(int id, const char* line);
// Arming or disarming a trace has to be followed by debug_server_mmio_read_hook_sync, which works
// out the hooks' flags again. Without it a hook can stay off although its trace is armed, or go on
// costing time with nothing left to record.
void debug_cmd_wtrace_disarm(int id, const char* line);
void debug_cmd_wtrace_disarm_all(int id, const char* line);
void debug_cmd_wtrace_reset(int id, const char* line);
void debug_cmd_wtrace_range(int id, const char* line);
void debug_cmd_wtrace_ranges(int id, const char* line);
void debug_cmd_wtrace_dump(int id, const char* line);
void debug_cmd_wtrace_stats(int id, const char* line);
void debug_cmd_wtrace_boot_dump(int id, const char* line);
void debug_cmd_wtrace_boot_summary(int id, const char* line);
void debug_cmd_wtrace_boot_stats(int id, const char* line);
void debug_cmd_wtrace_boot_reset(int id, const char* line);
void debug_cmd_wtrace_all_dump(int id, const char* line);
void debug_cmd_wtrace_all_stats(int id, const char* line);
void debug_cmd_wtrace_all_reset(int id, const char* line);
void debug_cmd_wtrace_trans_dump(int id, const char* line);
void debug_cmd_wtrace_trans_stats(int id, const char* line);
void debug_cmd_wtrace_trans_reset(int id, const char* line);
void debug_cmd_rtrace_arm(int id, const char* line);
// The read hook debug_server_trace_ram_read_watch is given an offset into RAM, while the write
// check is given an address. Bounds cannot be passed from one to the other unchanged: guest
// address 0x80010000 is RAM offset 0x10000.
void debug_cmd_rtrace_ranges(int id, const char* line);
void debug_cmd_rtrace_stats(int id, const char* line);
void debug_cmd_rtrace_dump(int id, const char* line);
void debug_cmd_rtrace_clear(int id, const char* line);
void debug_cmd_mmio_dump(int id, const char* line);
void debug_cmd_mmio_clear(int id, const char* line);
void debug_cmd_call_focus_dump(int id, const char* line);
// The call focus is started by debug_call_focus_start, the last step but one of
// debug_server_arm_before_start, so it is in place before the first request.
void debug_cmd_call_focus_stats(int id, const char* line);
void debug_cmd_call_focus_reset(int id, const char* line);

// Function-entry trace and the call-entry/exit rings (fntrace.cpp).
void debug_cmd_fntrace_arm(int id, const char* line);
// The function trace is started by fntrace_server_start, which debug_server_arm_after_start calls
// once the server is up, unlike the other arming steps, which come before the start.
void debug_cmd_fntrace_arm_clear(int id, const char* line);
void debug_cmd_fntrace_armed(int id, const char* line);
void debug_cmd_fntrace_clear(int id, const char* line);
void debug_cmd_fntrace_dump(int id, const char* line);
void debug_cmd_fn_filter(int id, const char* line);
void debug_cmd_fn_disable(int id, const char* line);
void debug_cmd_fn_clear(int id, const char* line);
void debug_cmd_fn_stats(int id, const char* line);
void debug_cmd_fn_entry_dump(int id, const char* line);
void debug_cmd_fn_entry_tail(int id, const char* line);
void debug_cmd_fn_exit_dump(int id, const char* line);

// Profilers: host sampler, spans, phase sampler, guest cycle profile (debug_server_profile.cpp).
void debug_cmd_host_profile(int id, const char* line);
// The time a handler spends collecting and formatting is time in which the guest stands still.
// Wall-clock measurements that span a request include it, so a large dump in the middle of a
// measurement distorts the result.
void debug_cmd_hr_profile_dump(int id, const char* line);
// Counters of 64 bits are cast to unsigned long long for the %llu format, as the handlers in
// debug_server_bios.cpp do, because uint64_t is another type on some platforms. Clients that read
// JSON numbers as doubles lose exactness above 2^53.
void debug_cmd_hr_counters(int id, const char* line);
void debug_cmd_host_span_ring(int id, const char* line);
void debug_cmd_phase_profile(int id, const char* line);
void debug_cmd_phase_hot(int id, const char* line);
void debug_cmd_gcp_ring(int id, const char* line);
void debug_cmd_starv_ring(int id, const char* line);
void debug_cmd_stack_profile(int id, const char* line);
void debug_cmd_ce_profile(int id, const char* line);
void debug_cmd_host_launch_timings(int id, const char* line);

// Interpreted code: counters, logs, the break range, the cycle watch and PC probes (debug_server_exec.cpp).
void debug_cmd_dirty_ram_stats(int id, const char* line);
void debug_cmd_dirty_ram_unsupported(int id, const char* line);
void debug_cmd_dirty_block_log(int id, const char* line);
void debug_cmd_dirty_flow_log(int id, const char* line);
void debug_cmd_dirty_insn_log(int id, const char* line);
void debug_cmd_dirty_insn_dump_file(int id, const char* line);
void debug_cmd_dirty_block_dump_file(int id, const char* line);
void debug_cmd_dirty_insn_gate(int id, const char* line);
void debug_cmd_dirty_break_range(int id, const char* line);
void debug_cmd_dirty_break_clear(int id, const char* line);
void debug_cmd_dirty_break_state(int id, const char* line);
void debug_cmd_pc_probe_arm(int id, const char* line);
void debug_cmd_pc_probe_dump(int id, const char* line);
void debug_cmd_pc_probe_clear(int id, const char* line);
void debug_cmd_cyc_watch(int id, const char* line);
void debug_cmd_cyc_watch_dump(int id, const char* line);
void debug_cmd_cyc_watch_clear(int id, const char* line);

// Event rings, BIOS calls, guest threads, interrupts, event blocks and VRAM transfers
// (debug_server_rings.cpp).
void debug_cmd_parity_ctl(int id, const char* line);
void debug_cmd_parity_dump(int id, const char* line);
void debug_cmd_devtrace_ctl(int id, const char* line);
void debug_cmd_devtrace_dump(int id, const char* line);
void debug_cmd_event_ring_dump(int id, const char* line);
// A ring may already have overwritten what a client asks for. debug_cmd_hle_dump sets the pattern:
// it moves the start up to the oldest entry kept and reports the start it used. A client that
// asked for 5 and gets 100 knows that 95 entries are lost; without the reported start it would
// take the list for complete.
void debug_cmd_event_ring_tail(int id, const char* line);
void debug_cmd_event_ring_clear(int id, const char* line);
void debug_cmd_bioscall_dump(int id, const char* line);
void debug_cmd_unknown_dispatch_log(int id, const char* line);
void debug_cmd_chain_trace(int id, const char* line);
// Text that comes from the guest can hold quotes, backslashes and control bytes, so it has to be
// escaped before it goes between quotes in a reply, as debug_cmd_bios_info does with
// json_escape_string. A single raw quote would end the JSON string early and spoil the whole line.
void debug_cmd_guest_tty_dump(int id, const char* line);
void debug_cmd_thread_ctx_ring(int id, const char* line);
void debug_cmd_thread_trace(int id, const char* line);
void debug_cmd_restore_trace(int id, const char* line);
void debug_cmd_restore_trace_window(int id, const char* line);
void debug_cmd_sreg_trace_dump(int id, const char* line);
void debug_cmd_sreg_trace_find(int id, const char* line);
void debug_cmd_sreg_trace_stats(int id, const char* line);
void debug_cmd_trace_clear(int id, const char* line);
void debug_cmd_irq_state(int id, const char* line);
void debug_cmd_irq_exc_stats(int id, const char* line);
void debug_cmd_freeze_check(int id, const char* line);
void debug_cmd_imask_trace(int id, const char* line);
void debug_cmd_irqctx_ring(int id, const char* line);
void debug_cmd_evcb_snapshot(int id, const char* line);
void debug_cmd_evcb_walk_dump(int id, const char* line);
void debug_cmd_evcb_walk_stats(int id, const char* line);
void debug_cmd_c0_history(int id, const char* line);
void debug_cmd_a0_history(int id, const char* line);
void debug_cmd_d44_ring(int id, const char* line);
void debug_cmd_capture_freeze(int id, const char* line);
void debug_cmd_probe_trace(int id, const char* line);
void debug_cmd_probe_clear(int id, const char* line);

// Native code: overlay loader switches, dispatcher statistics, written-RAM dumps
// (debug_server_native.cpp).
void debug_cmd_overlay_cps_probe(int id, const char* line);
void debug_cmd_overlay_native_block(int id, const char* line);
void debug_cmd_overlay_native_off(int id, const char* line);
void debug_cmd_overlay_native_on(int id, const char* line);
void debug_cmd_overlay_diff_off(int id, const char* line);
void debug_cmd_overlay_diff_on(int id, const char* line);
void debug_cmd_overlay_irq_ratelimit(int id, const char* line);
void debug_cmd_overlay_irq_suppress_on(int id, const char* line);
void debug_cmd_overlay_irq_suppress_off(int id, const char* line);
void debug_cmd_overlay_static_entries(int id, const char* line);
void debug_cmd_overlay_native_event_granularity(int id, const char* line);
void debug_cmd_dispatch_tail(int id, const char* line);
void debug_cmd_dispatch_check(int id, const char* line);
void debug_cmd_dispatch_stats(int id, const char* line);
void debug_cmd_segment_misses(int id, const char* line);
void debug_cmd_static_call_stats(int id, const char* line);
void debug_cmd_direct_memory_stats(int id, const char* line);
void debug_cmd_kernel_bless(int id, const char* line);
void debug_cmd_func_override(int id, const char* line);
void debug_cmd_overlay_dump(int id, const char* line);
void debug_cmd_overlay_rescan(int id, const char* line);
// Work done inside a handler stops the guest for as long as it lasts, because both share the
// emulation thread. A long job either accepts that pause or runs elsewhere and leaves its result
// for a later request to fetch.
void debug_cmd_autocompile_run(int id, const char* line);
void debug_cmd_autocompile_status(int id, const char* line);
void debug_cmd_overlay_capture_dump(int id, const char* line);
void debug_cmd_overlay_fp_dump(int id, const char* line);
void debug_cmd_overlay_shadow_detail(int id, const char* line);
void debug_cmd_overlay_shadow_dump(int id, const char* line);
void debug_cmd_overlay_native_ring(int id, const char* line);
void debug_cmd_overlay_candidates(int id, const char* line);
void debug_cmd_overlay_loader_status(int id, const char* line);
void debug_cmd_overlay_status(int id, const char* line);
void debug_cmd_overlay_image(int id, const char* line);

// The interpreter's watches: call-depth probe, call/return window, snapshots, instruction freeze
// (debug_server_watch.cpp).
void debug_cmd_xprobe(int id, const char* line);
void debug_cmd_xprobe_arm(int id, const char* line);
void debug_cmd_xprobe_watch(int id, const char* line);
void debug_cmd_callret_watch(int id, const char* line);
void debug_cmd_ra_load_watch(int id, const char* line);
void debug_cmd_s3_smear_watch(int id, const char* line);
void debug_cmd_insn_freeze(int id, const char* line);
void debug_cmd_insn_freeze_status(int id, const char* line);
void debug_cmd_insn_freeze_target(int id, const char* line);
void debug_cmd_insn_freeze_snapshot(int id, const char* line);

// The BIOS HLE, the BIOS image and load acceleration (debug_server_bios.cpp).
void debug_cmd_hle_dump(int id, const char* line);
// Takes its reply wholly from the image description and the loaded word sum and never looks at the
// request line, so unknown arguments pass without an error. The line parameter stays because the
// table's function type demands it.
void debug_cmd_bios_info(int id, const char* line);
// Serves as both query and switch: enable, horizon and extra are independent, and a request with
// none of them only reads the statistics. If the statistics do not fit their buffer the reply
// still says ok, so a client must not count on their members being there.
void debug_cmd_vsync_query_hle(int id, const char* line);
// A plain query works because the absent field is read as -1. With a default of 0, each request
// that only asks for the state would also switch idle skipping off.
void debug_cmd_idle_skip(int id, const char* line);

// Runtime services: lockstep checks, translation, game options, runtime menu, data shards
// (debug_server_services.cpp).
void debug_cmd_lockstep(int id, const char* line);
void debug_cmd_lockstep_func(int id, const char* line);
void debug_cmd_xlate(int id, const char* line);
void debug_cmd_game_options(int id, const char* line);
void debug_cmd_runtime_menu(int id, const char* line);
void debug_cmd_data_shards(int id, const char* line);
void debug_cmd_mod_cmd(int id, const char* line);
void debug_cmd_mod_counters(int id, const char* line);
void debug_cmd_resident_status(int id, const char* line);
void debug_cmd_resident_events(int id, const char* line);
void debug_cmd_netplay_status(int id, const char* line);

// Widescreen engine (debug_server_widescreen.cpp).
void debug_cmd_ws_margin(int id, const char* line);
void debug_cmd_ws_hud_mode(int id, const char* line);
void debug_cmd_ws_tag_stats(int id, const char* line);
void debug_cmd_ws_aspect(int id, const char* line);
void debug_cmd_ws_nw(int id, const char* line);
void debug_cmd_ws_backdrop_ring(int id, const char* line);
void debug_cmd_ws_ui_groups(int id, const char* line);
void debug_cmd_ws_backdrop_margin(int id, const char* line);
void debug_cmd_ws_backdrop_stretch(int id, const char* line);
void debug_cmd_ws_dbg_stretch(int id, const char* line);
// The default given to json_get_int doubles as the mark of an absent field. Where -1 is itself a
// meaningful value, that default cannot tell the two apart, and a number outside the accepted
// range has to be chosen instead.
void debug_cmd_ws_far_threshold(int id, const char* line);
void debug_cmd_ws_dome(int id, const char* line);
void debug_cmd_ws_dome_probe(int id, const char* line);
void debug_cmd_ws_census(int id, const char* line);
void debug_cmd_ws_aspect_cone_site(int id, const char* line);
void debug_cmd_tolq_freshfix(int id, const char* line);

// OpenXR and stereo pairs (debug_server_stereo.cpp).
void debug_cmd_openxr_stats(int id, const char* line);
void debug_cmd_openxr_views(int id, const char* line);
void debug_cmd_openxr_control(int id, const char* line);
void debug_cmd_openxr_input(int id, const char* line);
void debug_cmd_openxr_hands(int id, const char* line);
void debug_cmd_stereo_stats(int id, const char* line);
void debug_cmd_stereo_dump(int id, const char* line);

// Video configuration and renderer switches (debug_server_video.cpp).
void debug_cmd_accurate_blending(int id, const char* line);
void debug_cmd_bloom(int id, const char* line);
void debug_cmd_display_aspect(int id, const char* line);
void debug_cmd_display_timing(int id, const char* line);
void debug_cmd_dithering(int id, const char* line);
void debug_cmd_dynres(int id, const char* line);
void debug_cmd_dynres_check(int id, const char* line);
void debug_cmd_dynres_force(int id, const char* line);
void debug_cmd_fmv_hd(int id, const char* line);
void debug_cmd_frame_gen(int id, const char* line);
void debug_cmd_gl_interp(int id, const char* line);
void debug_cmd_gl_texwin_batch(int id, const char* line);
void debug_cmd_gl_wide_fast(int id, const char* line);
void debug_cmd_gl_ws_ablate(int id, const char* line);
void debug_cmd_hd_textures(int id, const char* line);
void debug_cmd_hd_uploads(int id, const char* line);
void debug_cmd_post_aa(int id, const char* line);
void debug_cmd_post_shader(int id, const char* line);
// A handler runs on the emulation thread, whatever it controls. State that another thread also
// uses needs that thread's own synchronisation; running between two guest blocks protects only
// against the guest.
void debug_cmd_render_thread(int id, const char* line);
void debug_cmd_scanline(int id, const char* line);
void debug_cmd_texture_filter(int id, const char* line);
void debug_cmd_texture_lod(int id, const char* line);
void debug_cmd_video_info(int id, const char* line);
// A request with several settings has to be checked as a whole before the first is applied, or a
// refusal over the last would leave the earlier ones changed. The reply is best built from the
// state after the change, so the client sees what is in force and not what it asked for.
void debug_cmd_video_set(int id, const char* line);
void debug_cmd_vk_perf(int id, const char* line);
void debug_cmd_window_size(int id, const char* line);

// PGXP and precision corrections (debug_server_pgxp.cpp).
void debug_cmd_pgxp(int id, const char* line);
void debug_cmd_pgxp_hook_stats(int id, const char* line);
void debug_cmd_geom_correction(int id, const char* line);
void debug_cmd_pgxp_tri_ring(int id, const char* line);
void debug_cmd_pgxp_store_ring(int id, const char* line);
void debug_cmd_pgxp_shadow(int id, const char* line);
void debug_cmd_pgxp_miss_ring(int id, const char* line);
// A declaration here does not make a command reachable. Without a row in the table its name is not
// found, though everything builds; a row whose handler has no definition fails at link time.
void debug_cmd_nclip_stats(int id, const char* line);
