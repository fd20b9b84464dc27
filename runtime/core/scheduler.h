// scheduler.h — the run loop and guest thread switching.
//
// psx_scheduler_run is the outermost loop of guest execution: start-up calls it once per session and
// it returns when guest code runs out (0), a session-ended escape ends it (3) or a return to the lobby
// was requested (4). Every way out of the normal flow (a thread switch, a resume at a PC after a state
// restore, an RFE that must resume another thread, a return to the lobby) long-jumps to its one jump
// buffer; such jumps are only made from the fiber that runs the loop.
//
// The guest kernel keeps threads as thread control blocks (PsxGuestTcb, 192 bytes in guest RAM; the
// array address and size at the kernel words 0x110/0x114, the current thread through the word at
// 0x108). A ChangeThread is carried out either by the HLE scheduler (contexts saved to and restored
// from TCBs, all on the main stack) or by the fiber scheduler (one fiber of the main thread per guest
// thread); psx_hle_scheduler_enabled says which.
// Main (emulation) thread only; all TCB accesses go through the CPUState bus callbacks.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// Byte offsets inside a PsxGuestTcb.
enum : uint32_t {
    PSX_TCB_STATUS = 0x00,
    PSX_TCB_GPR_BASE = 0x08,  // r n at 0x08 + 4n (r0 and r26 never touched)
    PSX_TCB_RESUME_PC = 0x88,
    PSX_TCB_HI = 0x8C,
    PSX_TCB_LO = 0x90,
    PSX_TCB_SR = 0x94,
    PSX_TCB_CAUSE = 0x98,
    PSX_TCB_SIZE = 192,
};
enum : uint32_t { PSX_TCB_STATUS_RUNNABLE = 0x4000, PSX_TCB_STATUS_FREE = 0x1000 };

// Escape kinds of g_sched_escape.
enum : uint32_t {
    PSX_SCHED_ESC_NONE = 0,
    PSX_SCHED_ESC_SWITCH = 1,
    PSX_SCHED_ESC_RESUME = 2,
    PSX_SCHED_ESC_ENDED = 3,
    PSX_SCHED_ESC_LOBBY = 4,
    PSX_SCHED_ESC_FATAL = 5,
};

int psx_scheduler_run(CPUState* ctx);
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_arm_resume(uint32_t pc);
int psx_scheduler_can_resume_at(uint32_t pc);
[[noreturn]] void psx_scheduler_rfe_resume(CPUState* ctx, uint32_t pc, uint32_t tcb);
// Long-jumps to the run loop with the given escape (used by exception exit and deferred switches).
[[noreturn]] void psx_scheduler_escape(uint32_t kind, uint32_t tcb, uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
uint32_t psx_scheduler_return_tcb(void);
void psx_scheduler_set_return_tcb(uint32_t tcb);
int psx_scheduler_in_run(void);

void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

void psx_hle_scheduler_set_default(int flag);
int psx_hle_scheduler_enabled(void);

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
void psx_save_critical_context(CPUState* ctx, uint32_t resume_pc, int mode);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t pc);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState* ctx);
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb);
int psx_is_dispatchable(uint32_t pc);

// ChangeThread (system call 3): returns what the system call returns (0 continue after the
// SYSCALL, 1 leave), or -1 when the call must return through the current TCB.
int psx_sched_change_thread(CPUState* ctx, uint32_t target);

void psx_thread_fiber_entry(void* slot);
void psx_changethread_in_handler_stats(uint32_t out[6]);

// Resets the module for a new boot (and tests): deletes the fibers it created (never the main
// fiber or the running one), clears the fiber table, escapes, return TCB, lobby request, the
// ChangeThread-in-handler statistics and the cached mode and fiber stack size.
void psx_scheduler_reset_for_boot(void);

struct PsxSchedEscape {
    uint32_t kind;
    uint32_t tcb;
    uint32_t pc;
};
extern PsxSchedEscape g_sched_escape;

struct PsxSchedEscapeRingEntry {
    uint32_t seq, frame, kind, tcb_a, tcb_b, pc, next_pc, ra, sp;
};
extern PsxSchedEscapeRingEntry g_sched_escape_ring[256];
extern uint64_t g_sched_escape_seq;

struct PsxThreadCtxRingEntry {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind;  // 0 save, 1 restore
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
};
extern PsxThreadCtxRingEntry g_thread_ctx_ring[256];
extern uint64_t g_thread_ctx_ring_seq;

}  // extern "C"
