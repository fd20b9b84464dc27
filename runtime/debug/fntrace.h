// fntrace.h — the hook the dispatcher runs at every guest dispatch, the rings it fills, and the
// process-wide "game started" marker.
//
// `fntrace_record` runs first thing for every PC the dispatcher dispatches (function entries and
// resume addresses alike): it keeps the last 128 dispatches (`g_disp_tail`), a ring of stack-domain
// changes (sp moving to another 64 KiB domain), and, for armed targets or every dispatch when
// asked, the function-entry ring of 4,194,304 records with the call's arguments. Its common path
// is a few stores, one comparison and a scan of at most 32 armed targets: no call into the bus, no
// lock, no allocation.
//
// The marker tells the runtime whether the game's own executable has been entered yet, as opposed
// to the BIOS boot. Everything here runs on the emulation thread.
#pragma once

#include <cstdint>

#include "runtime/core/debug_services.h"  // the game-start mark, its query and the dispatch tail

struct CPUState;

extern "C" {

// ---- Game-start marker ----
// The game's entry point (`entry_pc` of game.toml; start-up hands it over once): clears the marker
// and remembers the entry's physical address, which the first dispatch there then marks. Without an
// entry (0) no dispatch ever marks the game started.
void fntrace_set_game_range(uint32_t entry);
// Marks the game started when `pc` (any segment) is the entry. The dispatcher's hook and the
// written-RAM interpreter's entry call it while the marker is clear.
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc);
// Marks the game as started now, unless it is already: runs the game-entry hook, then the
// game-load hook, lets the CD-ROM drive switch to the game's disc speed and writes a requested
// boot-state capture of `ctx` (none without a context).
void fntrace_mark_game_started(CPUState* ctx = nullptr);
// Puts back the mark a loaded boot state stored: a started state loaded while the marker is clear
// runs the load hook (only that one); a state saved before the game clears the marker.
void fntrace_restore_game_started(int started);
// Optional hooks of the marking, null when not installed (the load hook is installed by start-up).
extern void (*g_fntrace_game_entry_hook)(void);
extern void (*g_fntrace_game_load_hook)(void);

// ---- Dispatch hook and rings ----
// The dispatcher runs the common path in place (fntrace_inline.h).
void fntrace_record(CPUState* ctx, uint32_t pc);

// The dispatch tail (`g_disp_tail`) is the core's (debug_services.h): the dispatcher writes it.

struct FnSpDomRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, sp, pc, ra, tcb, frame;
};
extern FnSpDomRecord g_spdom_ring[512];
extern uint64_t g_spdom_seq;

struct FnTraceRecord {
    uint32_t frame, pc, ra, a0, a1, a2, a3, s3, sp;
};
constexpr uint32_t kFnTraceCapacity = 0x400000;
extern uint64_t g_fntrace_seq;
// Set once a dispatch reaches a physical PC below 0x40 (a jump through a null pointer): the
// function-entry ring and the interpreter's instruction log stop recording from then on.
extern int g_insn_log_frozen;

// Record i of the function-entry ring (index masked).
const FnTraceRecord* fntrace_ring_at(uint64_t seq);
// The call-entry ring: records written (0 before the ring exists) and the function of record `seq`
// (index masked).
uint64_t fntrace_call_entry_total(void);
uint32_t fntrace_call_entry_func(uint64_t seq);

// 0 clears the arm list and record-all; 0xFFFFFFFF sets record-all; any other value is appended
// (the full 32-bit PC) unless present or the list holds 32 targets.
void fntrace_arm(uint32_t target);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
// Tokens separated by blanks, tabs, line breaks, ',' or ';': "all" (any case) or numbers with
// base prefixes, each handed to fntrace_arm; other text is skipped.
void fntrace_arm_from_env(const char* name);
void fntrace_clear(void);
// Forgets the cached PSX_FNTRACE_ALL decision (tests).
void fntrace_reset_env_cache(void);

// The server's start: PSX_FNTRACE_ARM, then the call-entry and call-exit rings (allocated once,
// totals and counters reset) and the PSX_FN_FILTER bounds.
void fntrace_server_start(void);
// PSX_FN_FILTER's grammar: "lo", one of ':' ';' ',' '-' (blanks around it), "hi"; numbers with base
// prefixes. 1 and the bounds when the text has that form and lo < hi.
int fntrace_parse_filter(const char* text, uint32_t* lo, uint32_t* hi);

}  // extern "C"
