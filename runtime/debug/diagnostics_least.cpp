// diagnostics_least.cpp — least form of the diagnostic rings until the diagnostics are written.
//
// Records nothing: the rings are empty, host spans are timed but not kept, and the watches are never
// armed. The game-start marker is whole: the first dispatch at the game's entry marks it, and a
// loaded machine state puts back the mark it stored.
#include "runtime/debug/diagnostics.h"

#include "runtime/devices/cdrom.h"
#include "runtime/platform/clock.h"

extern "C" {

int g_parity_trace_armed = 0;
int g_card_data_write_armed = 0;
int g_plp_cycle_diag = 0;  // no post-load probe yet

void event_ring_record(uint32_t, uint64_t) {}
void event_ring_record_aux(uint32_t, uint32_t, uint64_t) {}
void gpu_timeline_note(int, uint32_t, uint32_t) {}
void device_trace_note(uint32_t, uint32_t) {}
int parity_trace_is_armed(void) { return g_parity_trace_armed; }
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
void card_data_writes_arm(uint8_t, uint32_t, uint32_t, uint32_t) {}
void card_read_summary_record(uint32_t, uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t*) {}
namespace {
int s_game_started = 0;
uint32_t s_game_entry_phys = 0;  // 0: no entry, nothing marks
}  // namespace
void (*g_fntrace_game_entry_hook)(void) = nullptr;
void (*g_fntrace_game_load_hook)(void) = nullptr;

int fntrace_is_game_started(void) { return s_game_started; }

void fntrace_set_game_range(uint32_t entry) {
    s_game_started = 0;
    s_game_entry_phys = entry & 0x1FFFFFFFu;
}

void fntrace_maybe_mark_game_started(CPUState*, uint32_t pc) {
    // The game's text is never known to run natively in this build, so only the entry itself marks.
    if (!s_game_started && s_game_entry_phys && (pc & 0x1FFFFFFFu) == s_game_entry_phys) fntrace_mark_game_started();
}

void fntrace_mark_game_started(void) {
    if (s_game_started) return;
    s_game_started = 1;  // first: the hooks below may ask
    if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    // The written-RAM marks of the game's text stay: this program holds no compiled game text yet,
    // so the interpreter must go on running it.
    if (g_fntrace_game_load_hook) g_fntrace_game_load_hook();
    cdrom_notify_game_started();
}
void fntrace_restore_game_started(int started) { s_game_started = started ? 1 : 0; }

uint64_t host_span_begin(void) { return platform_clock_ns() / 1000; }
void host_span_end(int, uint64_t, int) {}

}  // extern "C"
