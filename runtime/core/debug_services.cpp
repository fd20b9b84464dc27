// debug_services.cpp — the diagnostics' services record and its stand-ins (debug_services.h).
#include "runtime/core/debug_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void no_poll(void) {}
int no_request(int on) { return on != 0; }
[[noreturn]] void halt_without_report(const char* message, const char* player_line) {
    // The player's line wins over the message, and a fixed text covers the case where both are
    // null. One trailing newline is dropped, since the format adds its own: "stop\n" has length 5
    // and prints 4 characters. The test of n keeps an empty reason from reading before its start.
    const char* reason = player_line ? player_line : message ? message : "(fatal)";
    const size_t n = std::strlen(reason);
    std::fprintf(stderr, "vessik: halted: %.*s\n", int(n && reason[n - 1] == '\n' ? n - 1 : n), reason);
    std::fflush(stderr);
    std::exit(1);
}
void no_fntrace(CPUState*, uint32_t) {}
uint32_t no_overlay(void) { return 0; }
CPUState* no_cpu(void) { return nullptr; }
void no_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_write_optional(uint32_t, uint32_t, uint32_t, uint8_t, uint32_t) {}
void no_interest_rebuild(void) {}
void no_access_record(uint8_t, uint32_t, uint32_t, uint32_t) {}
void no_mmio_trace(uint32_t, uint32_t, uint32_t) {}
void no_read_watch(uint32_t, uint32_t) {}
void no_fntrace_rest(CPUState*, uint32_t, uint64_t) {}
void no_unknown_dispatch(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// Zero tells the caller that no report was written.
int no_crash_dump(const char*, void*) { return 0; }

}  // namespace

extern "C" {

DebugServices g_debug_services = {.poll = no_poll,
                                   .request = no_request,
                                   .fatal_halt = halt_without_report,
                                   .fntrace_record = no_fntrace,
                                   .overlay_in_progress = no_overlay,
                                   .cpu = no_cpu,
                                   .trace_write_check = no_write_check,
                                   .trace_write_optional = no_write_optional,
                                   .write_interest_rebuild = no_interest_rebuild,
                                   .access_record_append = no_access_record,
                                   .trace_mmio_read = no_mmio_trace,
                                   .trace_mmio_write = no_mmio_trace,
                                   .trace_ram_read_watch = no_read_watch,
                                   .fntrace_record_rest = no_fntrace_rest,
                                   .fntrace_maybe_mark_game_started = no_fntrace,
                                   .unknown_dispatch_record = no_unknown_dispatch,
                                   .crash_trace_dump = no_crash_dump};

// A null entry keeps the function already in place, so a partly filled record is allowed and no
// entry can become null. The pointers are copied, so the caller's record need not outlive the
// call. A second registration overrides only the entries it sets.
void debug_services_register(const DebugServices* s) {
    if (!s) return;
    if (s->poll) g_debug_services.poll = s->poll;
    if (s->request) g_debug_services.request = s->request;
    if (s->fatal_halt) g_debug_services.fatal_halt = s->fatal_halt;
    if (s->fntrace_record) g_debug_services.fntrace_record = s->fntrace_record;
    if (s->overlay_in_progress) g_debug_services.overlay_in_progress = s->overlay_in_progress;
    if (s->cpu) g_debug_services.cpu = s->cpu;
    if (s->trace_write_check) g_debug_services.trace_write_check = s->trace_write_check;
    if (s->trace_write_optional) g_debug_services.trace_write_optional = s->trace_write_optional;
    if (s->write_interest_rebuild) g_debug_services.write_interest_rebuild = s->write_interest_rebuild;
    if (s->access_record_append) g_debug_services.access_record_append = s->access_record_append;
    if (s->trace_mmio_read) g_debug_services.trace_mmio_read = s->trace_mmio_read;
    if (s->trace_mmio_write) g_debug_services.trace_mmio_write = s->trace_mmio_write;
    if (s->trace_ram_read_watch) g_debug_services.trace_ram_read_watch = s->trace_ram_read_watch;
    if (s->fntrace_record_rest) g_debug_services.fntrace_record_rest = s->fntrace_record_rest;
    if (s->fntrace_maybe_mark_game_started)
        g_debug_services.fntrace_maybe_mark_game_started = s->fntrace_maybe_mark_game_started;
    if (s->unknown_dispatch_record) g_debug_services.unknown_dispatch_record = s->unknown_dispatch_record;
    if (s->crash_trace_dump) g_debug_services.crash_trace_dump = s->crash_trace_dump;
}

int g_ram_read_watch_active;
int g_fntrace_game_started;
int fntrace_is_game_started(void) { return g_fntrace_game_started; }

FnDispTail g_disp_tail[128];
uint64_t g_disp_tail_seq = 0;
uint32_t g_fntrace_spdom_sp = 0;
uint64_t g_fntrace_bail_seen = 0;
int g_fntrace_rest = 1;  // PSX_FNTRACE_ALL is read at the first dispatch
uint64_t crash_trace_dispatch_seq_get(void) { return g_disp_tail_seq; }
// The mask wraps the index into the 128 slots, so dispatch 130 is read from slot 2. Only the last
// 128 dispatches can be told apart; an older index yields the PC of whichever later one took its
// slot.
uint32_t crash_trace_dispatch_ring_get(uint64_t index) { return g_disp_tail[index & 0x7F].pc; }

void psx_fatal_halt(const char* message) { psx_fatal_halt_telling(message, nullptr); }

void psx_fatal_halt_telling(const char* message, const char* player_line) {
    g_debug_services.fatal_halt(message, player_line);
    halt_without_report(message, player_line);  // a registered halt never returns; this one cannot
}

void debug_server_log_probe(uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}

}  // extern "C"
