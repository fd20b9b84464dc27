// inert_stubs.h — interfaces the system keeps without effect: the starvation ring, the game-text
// queries and the single-step interpreter interface. Their callers (SIO, the debug server, the
// function trace, the text-image check) rely only on these constant results.
#pragma once

#include <cstdint>

extern "C" {

void starvation_ring_record(uint32_t kind, uint32_t value);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(uint32_t pc);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t seq, void* out);

int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address, uint32_t length);
int psx_game_source_page_crc32(uint32_t* a, uint32_t* b, uint32_t* c);

void interp_init(void);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
int interp_step(void* ctx);
int interp_run(void* ctx, uint32_t max_steps);
int interp_hit_breakpoint(uint32_t pc);
int interp_break_remove(uint32_t pc);
int interp_trace_count(void);
int interp_trace_get(int index, void* out);
int interp_break_add(uint32_t pc);

}  // extern "C"
