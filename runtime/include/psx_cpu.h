// psx_cpu.h — the guest R3000 context shared by the whole runtime.
//
// `CPUState` is the register file of the guest CPU plus the small per-CPU timing state kept beside
// it. There is one instance for the whole run, owned by `main`; its address is the first argument of
// every generated guest function, the dispatcher, the traps, the interpreter and the GTE.
//
// The layout is an interface: BIOS modules and compiled overlays built outside this program index the
// record, so field order, widths and natural alignment must never change. The first 131 words
// (gpr .. gte_ctrl) are exactly the CPU section of the machine-state image. The record itself is
// also readable from C (the function-override table is a C module).
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

extern "C" {
#else
#include <stddef.h>
#include <stdint.h>
typedef struct CPUState CPUState;
#endif

typedef uint32_t (*PsxReadWordFn)(uint32_t address);
typedef void (*PsxWriteWordFn)(uint32_t address, uint32_t value);
typedef uint16_t (*PsxReadHalfFn)(uint32_t address);
typedef void (*PsxWriteHalfFn)(uint32_t address, uint16_t value);
typedef uint8_t (*PsxReadByteFn)(uint32_t address);
typedef void (*PsxWriteByteFn)(uint32_t address, uint8_t value);

struct CPUState {
    uint32_t gpr[32];       // r0..r31
    uint32_t next_pc;       // where the dispatcher continues; 0 = returned through ra
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];      // 8 BadVaddr, 12 SR, 13 Cause, 14 EPC
    uint32_t gte_data[32];  // MTC2/MFC2/LWC2/SWC2 space
    uint32_t gte_ctrl[32];  // CTC2/CFC2 space

    // Bus callbacks; always psx_read_word .. psx_write_byte, in this order.
    PsxReadWordFn read_word;
    PsxWriteWordFn write_word;
    PsxReadHalfFn read_half;
    PsxWriteHalfFn write_half;
    PsxReadByteFn read_byte;
    PsxWriteByteFn write_byte;

    uint64_t muldiv_ready_cycle;   // guest cycle at which MFHI/MFLO stop stalling
    uint64_t gte_ready_cycle;      // guest cycle at which the GTE is free again
    uint8_t load_latency_left[33]; // per register; index 32 is "no register"
    uint8_t latency_reg;           // register whose latency the next step consumes
    uint8_t last_load_reg;         // load retired by the latest step; 32 = none
    uint8_t pending_load_reg;      // load issued and not yet retired; 32 = none
    uint32_t pending_load_latency; // access cost of the pending load (0 for scratchpad)
};

#ifdef __cplusplus
}  // extern "C"

// Register numbers the runtime names.
enum : unsigned {
    PSX_COP0_BADVADDR = 8,
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
};

// Exception codes of Cause bits 2-6 that the runtime raises itself.
enum : uint32_t {
    PSX_EXC_ADEL = 4,    // address error on a load or an instruction fetch
    PSX_EXC_ADES = 5,    // address error on a store
    PSX_EXC_IBE = 6,     // bus error on an instruction fetch
    PSX_EXC_CPU = 11,    // coprocessor unusable (the unit in Cause bits 28-29)
};

// Whether coprocessor `unit` (0-3) may run an instruction: its usable bit in SR (bits 28-31); the
// system control coprocessor also always in kernel mode (KUc, SR bit 1, clear).
inline bool psx_cop_usable(uint32_t sr, uint32_t unit) {
    return ((sr >> (28 + unit)) & 1) != 0 || (unit == 0 && (sr & 2) == 0);
}

// Whether the coprocessor instruction `word` (a COPn form or a coprocessor load or store) may run.
// SWC0 is the exception to kernel mode's hold on COP0: the console raises coprocessor unusable for
// it whenever SR's COP0 bit is clear, in kernel mode too.
inline bool psx_cop_word_usable(uint32_t sr, uint32_t word) {
    if ((word >> 26) == 0x38) return ((sr >> 28) & 1) != 0;
    return psx_cop_usable(sr, (word >> 26) & 3);
}

// Exception entry as the R3000 makes it, for an exception raised by the instruction at `pc`: EPC
// names it (or the branch at `branch_pc` whose delay slot it is, with Cause bit 31 set), the
// KU/IE mode stack in SR bits 0-5 is pushed, Cause takes the exception code and, for coprocessor
// unusable, the unit. Answers the vector to continue at (BEV, SR bit 22, selects the ROM one).
inline uint32_t psx_exception_enter(CPUState* ctx, uint32_t pc, uint32_t code, uint32_t unit, uint32_t branch_pc) {
    uint32_t* const c0 = ctx->cop0;
    const uint32_t sr = c0[PSX_COP0_SR];
    c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    c0[PSX_COP0_EPC] = branch_pc ? branch_pc : pc;
    uint32_t cause = (c0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    if (code == PSX_EXC_CPU) cause = (cause & ~0x30000000u) | ((unit & 3) << 28);
    if (branch_pc) cause |= 0x80000000u;
    c0[PSX_COP0_CAUSE] = cause;
    return (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
}

// Words gpr .. gte_ctrl: the CPU section of the machine-state image.
inline constexpr size_t kPsxCpuSectionWords = 131;
static_assert(offsetof(CPUState, next_pc) == 32 * 4);
static_assert(offsetof(CPUState, cop0) == 35 * 4);
static_assert(offsetof(CPUState, gte_ctrl) + sizeof(CPUState::gte_ctrl) == kPsxCpuSectionWords * 4);
static_assert(offsetof(CPUState, read_word) == 528, "callbacks start on the first 8-byte boundary");
#endif  // __cplusplus
