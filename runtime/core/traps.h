// traps.h — system call, BREAK, overflow, address-error and unmapped-PC traps.
//
// Generated code, the interpreter and compiled overlays hand every guest instruction that is not
// plain native code to a trap here. SYSCALL emulates the three thread/critical-section functions
// directly and enters the guest's exception vector for every other function code. The other traps
// are diagnostic stops: they write the crash report `psx_crash.txt` and halt through
// `psx_fatal_halt` (runtime/debug/crash_trace.h), except that the unmapped-PC trap raises the
// guest's bus error for a PC in the scratchpad or in the I/O ports whose registers hold no code
// (the CPU cannot fetch there) and emulates the small jump stubs that games place in RAM. Also
// here: the bail ledger, the return-address tripwire and the BREAK-to-guest statistics.
//
// Caller contract of psx_syscall: next_pc holds the address of the SYSCALL itself. Returns 0 when
// execution continues after the SYSCALL in the same native function (next_pc is then 0), 1 when the
// function must leave and the dispatcher continues at next_pc.
// Main (emulation) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

int psx_syscall(CPUState* ctx);
[[noreturn]] void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
int psx_break_enter_guest_vector(CPUState* ctx, uint32_t pc);
void psx_break_guest_vector_stats(uint32_t out[3]);  // count, first PC, first code
[[noreturn]] void psx_arith_overflow(CPUState* ctx);
[[noreturn]] void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t key);

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);

// Writes `message` and a newline to psx_crash.txt in the working directory, then psx_fatal_halt.
[[noreturn]] void trap_crash(const char* message);
// The same, with `player_line` told on standard error in place of `message` (see
// psx_fatal_halt_telling); psx_crash.txt and the report keep `message`.
[[noreturn]] void trap_crash_telling(const char* message, const char* player_line);
// The same with a message formatted into `size` bytes (at most 1024; longer text is cut).
[[noreturn]] void trap_crash_fmt(size_t size, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
uint32_t traps_parity_rw(CPUState* ctx, uint32_t address);

extern uint32_t g_pc0_reason;  // why the last system call or trap left next_pc at 0

// Sentinel reaches, shared with the interpreter (which owns g_async_rfe_resume_pc).
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;
extern uint64_t g_async_rfe_fire_count;

// Latches read by the freeze heartbeat.
extern uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp,
    g_bail_first_guest_sp, g_bail_first_frame, g_bail_first_in_exc;
extern uint32_t g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_site, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;
extern int g_ra_tw_latched;

}  // extern "C"

// The exception sentinel: the EPC of an exception entered without a known resume point.
inline constexpr uint32_t kPsxExceptionSentinel = 0x80000048;

// Forgets the cached PSX_FAIL_FAST_UNKNOWN_DISPATCH switch (tests).
extern "C" void psx_traps_env_reset(void);
