// debug_services.cpp — the diagnostics' services record and its stand-ins (debug_services.h).
#include "runtime/core/debug_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void no_poll(void) {}
int no_request(int on) { return on != 0; }
[[noreturn]] void halt_without_report(const char* message, const char* player_line) {
    const char* reason = player_line ? player_line : message ? message : "(fatal)";
    const size_t n = std::strlen(reason);
    std::fprintf(stderr, "vessik: halted: %.*s\n", int(n && reason[n - 1] == '\n' ? n - 1 : n), reason);
    std::fflush(stderr);
    std::exit(1);
}
void no_fntrace(CPUState*, uint32_t) {}
uint32_t no_overlay(void) { return 0; }
CPUState* no_cpu(void) { return nullptr; }

}  // namespace

extern "C" {

DebugServices g_debug_services = {no_poll, no_request, halt_without_report, no_fntrace, no_overlay, no_cpu};

void debug_services_register(const DebugServices* s) {
    if (!s) return;
    if (s->poll) g_debug_services.poll = s->poll;
    if (s->request) g_debug_services.request = s->request;
    if (s->fatal_halt) g_debug_services.fatal_halt = s->fatal_halt;
    if (s->fntrace_record) g_debug_services.fntrace_record = s->fntrace_record;
    if (s->overlay_in_progress) g_debug_services.overlay_in_progress = s->overlay_in_progress;
    if (s->cpu) g_debug_services.cpu = s->cpu;
}

int g_ram_read_watch_active;
int g_fntrace_game_started;
int fntrace_is_game_started(void) { return g_fntrace_game_started; }

void psx_fatal_halt(const char* message) { psx_fatal_halt_telling(message, nullptr); }

void psx_fatal_halt_telling(const char* message, const char* player_line) {
    g_debug_services.fatal_halt(message, player_line);
    halt_without_report(message, player_line);  // a registered halt never returns; this one cannot
}

void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_probe(uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}

}  // extern "C"
