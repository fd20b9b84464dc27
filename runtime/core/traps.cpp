// traps.cpp — system call, BREAK, overflow, address-error and unmapped-PC traps, and the small
// diagnostic ledgers they keep. Every halting path writes psx_crash.txt and calls psx_fatal_halt.
#include "runtime/core/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_active.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/sr_mode_stack.h"

extern "C" {
uint32_t g_pc0_reason;
uint64_t g_sentinel_reach_traps;
uint32_t g_sentinel_reach_async;
uint64_t g_async_rfe_fire_count;
uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp,
    g_bail_first_frame, g_bail_first_in_exc;
uint32_t g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_site, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;
int g_ra_tw_latched;
}

namespace {

constexpr uint32_t kSr = PSX_COP0_SR, kCause = PSX_COP0_CAUSE, kEpc = PSX_COP0_EPC;
constexpr uint32_t kBev = 1u << 22;
constexpr uint32_t kRamVector = 0x80000080;
constexpr uint32_t kRomVector = 0xBFC00180;
// Physical 0x00000E10, in the kernel's work area, is a target the BIOS's own code reaches while
// nothing has been placed there yet; a dispatch to it that nothing claims ends quietly (next PC 0)
// instead of as an unknown target.
constexpr uint32_t kQuietDispatchKey = 0x00000E10;

struct BailEntry {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t used;
};
BailEntry s_bail_ledger[1024];
uint32_t s_bail_unique;
bool s_bail_first_latched;

uint32_t s_break_guest_count, s_break_guest_first_pc, s_break_guest_first_code;
int s_fail_fast = -1;

// The scratchpad's page and the I/O ports: the CPU cannot fetch instructions there, and a fetch
// ends in a bus error; only the registers that hold the words written (psx_io_fetchable) hold code
// that runs, and the interpreter has had those.
inline bool fetch_faults(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    return phys >= 0x1F800000 && phys <= 0x1F801FFF && !psx_io_fetchable(phys);
}

inline uint32_t sext16(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t jr(uint32_t r) { return (r << 21) | 8; }
inline uint32_t frame32() { return uint32_t(s_frame_count); }

bool fail_fast() {
    if (s_fail_fast < 0) s_fail_fast = vessik_env_record().core.fail_fast_unknown_dispatch.value_or(true);
    return s_fail_fast;
}

// Ends ChangeThread (or a switch that did not complete) through the current TCB.
int return_through_current_tcb(CPUState* ctx, uint32_t sr_at_entry) {
    const uint32_t proc = ctx->read_word(0x108);
    const uint32_t t = proc ? ctx->read_word(proc) : 0;
    if (!t) {
        ctx->cop0[kSr] = psx_sr_pop_mode(sr_at_entry);
        ctx->next_pc = ctx->cop0[kEpc];
        return 1;
    }
    ctx->next_pc = ctx->read_word(t + PSX_TCB_RESUME_PC);
    for (uint32_t n = 1; n < 32; ++n) ctx->gpr[n] = ctx->read_word(t + PSX_TCB_GPR_BASE + 4 * n);
    ctx->hi = ctx->read_word(t + PSX_TCB_HI);
    ctx->lo = ctx->read_word(t + PSX_TCB_LO);
    ctx->cop0[kSr] = psx_sr_pop_mode(ctx->read_word(t + PSX_TCB_SR));
    if (psx_get_in_exception()) {
        psx_exception_set_escape_reason(2);
        psx_rfe_escape_clear();
        psx_exception_longjmp();
    }
    return 1;
}

// The jump stubs games place in RAM: the number of instructions from pc up to and including the
// stub's jump, or 0 when the words at pc are no such stub. The forms: J; JR; ADDIU r from zero and
// JR r (the BIOS-call idiom); LUI r, then ADDIU or ORI r, r, then JR r; and the jump table, LUI and
// ADDIU/ORI as before, then SLL rd, rx, 2; ADD(U) r, r, rd; LW r, off(r); [nop;] JR r.
uint32_t ram_stub_length(CPUState* ctx, uint32_t pc) {
    const uint32_t w0 = ctx->read_word(pc), w1 = ctx->read_word(pc + 4), w2 = ctx->read_word(pc + 8);
    if (op(w0) == 2) return 1;                                     // J
    if (op(w0) == 0 && (w0 & 0x3F) == 8) return 1;                 // JR rs
    if (op(w0) == 9 && rs(w0) == 0 && w1 == jr(rt(w0))) return 2;  // ADDIU r, zero, imm; JR r
    if (op(w0) != 0x0F || !(op(w1) == 9 || op(w1) == 0x0D) || rs(w1) != rt(w0) || rt(w1) != rt(w0)) return 0;
    const uint32_t r = rt(w0);
    if (w2 == jr(r)) return 3;
    const uint32_t w3 = ctx->read_word(pc + 12), w4 = ctx->read_word(pc + 16);
    const uint32_t length = ctx->read_word(pc + 20) == 0 ? 7 : 6;  // one no-op may precede the jump
    const uint32_t w5 = ctx->read_word(pc + 4 * (length - 1));
    const bool sll = op(w2) == 0 && (w2 & 0x3F) == 0 && ((w2 >> 6) & 31) == 2 && rs(w2) == 0;
    const bool add = op(w3) == 0 && ((w3 & 0x7FF) == 0x20 || (w3 & 0x7FF) == 0x21) && rd(w3) == r &&
                     rs(w3) == r && rt(w3) == rd(w2);
    const bool lw = op(w4) == 0x23 && rs(w4) == r && rt(w4) == r;
    return sll && add && lw && w5 == jr(r) ? length : 0;
}

// Runs the `length` instructions of a stub at pc as the console runs them: each one through the
// interpreter's step, so every register write lands, and the jump's step runs its delay slot (a
// load there keeps its delay for the first instruction at the destination). True with next_pc set
// (the destination, or the exception vector when an instruction raised an address error). False
// when the interpreter refuses an instruction (a transfer in the delay slot, for one): registers
// and the pending load are then as they were, and the stub counts as not emulated.
bool run_ram_stub(CPUState* ctx, uint32_t pc, uint32_t length) {
    uint32_t regs[32];
    std::memcpy(regs, ctx->gpr, sizeof regs);
    DirtyRamLdDelaySnapshot load{};
    dirty_ram_ld_delay_save(&load);
    DirtyRamRefusalState refusal{};
    dirty_ram_refusal_save(&refusal);
    dirty_ram_clear_unsupported();
    bool refused = false;
    for (uint32_t i = 0; i < length && !refused; ++i) {
        const uint32_t at = pc + 4 * i;
        uint32_t seq_next = 0;
        ctx->next_pc = 0;
        const int transfer = exec_one_fetched(ctx, at, ctx->read_word(at), &seq_next);
        refused = dirty_ram_unsupported_pending();
        if (transfer) break;
    }
    dirty_ram_refusal_restore(&refusal);
    if (!refused) return true;
    std::memcpy(ctx->gpr, regs, sizeof regs);
    dirty_ram_ld_delay_restore(&load);
    ctx->next_pc = 0;
    return false;
}

// Appends to a fixed buffer; text past the limit is dropped.
struct Text {
    char* buf;
    size_t cap;
    size_t len = 0;
    void add(const char* fmt, ...) {
        if (len >= cap) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        if (n > 0) len = std::min(cap - 1, len + size_t(n));
    }
};

[[noreturn]] void misaligned_target(CPUState* ctx, uint32_t pc, uint32_t key) {
    static char report[16384];
    Text t{report, sizeof report};
    t.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
          "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
          "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
          "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
          pc, pc & ~3u, key, ctx->next_pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4], ctx->gpr[5],
          ctx->gpr[6], ctx->gpr[7], ctx->cop0[kEpc], ctx->cop0[kSr], ctx->cop0[kCause]);
    const uint64_t total = crash_trace_dispatch_seq_get();
    const int n = int(total < 32 ? total : 32);
    t.add("\n  dispatch_tail (last %d of %llu):\n", n, (unsigned long long)total);
    for (int i = 0; i < n && t.len <= 16335; ++i)
        t.add("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(total - uint64_t(n) + uint64_t(i)));
    for (uint32_t value : {pc, pc & ~3u}) {
        t.add("\n  RAM scan for 0x%08X:\n", value);
        int found = 0;
        for (uint32_t off = 0; g_psx_ram && off + 4 <= g_psx_ram_size && found < 16 && t.len <= 16319; off += 4) {
            uint32_t w;
            std::memcpy(&w, g_psx_ram + off, 4);
            if (w == value) {
                t.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
                ++found;
            }
        }
        if (!found) t.add("    (not found in live PSX RAM)\n");
    }
    std::fputs(report, stderr);
    std::fflush(stderr);
    trap_crash(report);
}

}  // namespace

extern "C" {

void psx_traps_env_reset(void) { s_fail_fast = -1; }

void trap_crash_fmt(size_t size, const char* fmt, ...) {
    char buf[1024];
    if (size > sizeof buf) size = sizeof buf;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    trap_crash(buf);
}

void trap_crash(const char* message) { trap_crash_telling(message, nullptr); }

void trap_crash_telling(const char* message, const char* player_line) {
    if (std::FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", message ? message : "");
        std::fclose(f);
    }
    psx_fatal_halt_telling(message, player_line);
}

int psx_syscall(CPUState* ctx) {
    const uint32_t code = ctx->gpr[4];
    const uint32_t sr = ctx->cop0[kSr];
    switch (code) {
    case 1:  // enter critical section
        psx_save_critical_context(ctx, ctx->next_pc + 4, 1);
        g_pc0_reason = 3;
        ctx->gpr[2] = sr & 1;
        ctx->cop0[kSr] = sr & ~1u;
        ctx->next_pc = 0;
        return 0;
    case 2:  // exit critical section
        psx_save_critical_context(ctx, ctx->next_pc + 4, 2);
        ctx->cop0[kSr] = sr | 0x401;
        g_pc0_reason = 3;
        ctx->next_pc = 0;
        return 0;
    case 3: {  // ChangeThread
        const int r = psx_sched_change_thread(ctx, ctx->gpr[5]);
        return r >= 0 ? r : return_through_current_tcb(ctx, sr);
    }
    default:
        break;
    }
    if (ctx->read_word(kRamVector) == 0)
        trap_crash_fmt(128, "SYSCALL %u with no handler @ PC=0x%08X", code, ctx->next_pc);
    ctx->cop0[kEpc] = ctx->next_pc;
    ctx->cop0[kCause] = (ctx->cop0[kCause] & 0xFFFFFF83) | 0x20;
    ctx->cop0[kSr] = psx_sr_push_mode(sr);
    psx_dispatch(ctx, (sr & kBev) ? kRomVector : kRamVector);
    return 1;
}

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    trap_crash_fmt(128, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
}

int psx_break_enter_guest_vector(CPUState* ctx, uint32_t pc) {
    if (psx_get_in_exception() || (ctx->cop0[kSr] & kBev)) return 0;
    const uint32_t w0 = ctx->read_word(kRamVector), w1 = ctx->read_word(kRamVector + 4),
                   w2 = ctx->read_word(kRamVector + 8);
    const uint32_t r = rt(w0);
    if (op(w0) != 0x0F || rs(w0) != 0) return 0;
    if (!((op(w1) == 9 || op(w1) == 0x0D) && rs(w1) == r && rt(w1) == r) || w2 != jr(r)) return 0;
    const uint32_t target = op(w1) == 9 ? (w0 << 16) + sext16(w1) : (w0 << 16) | (w1 & 0xFFFF);
    const uint32_t phys = target & 0x1FFFFFFF;
    if (phys < 0x10000 || phys > 0x1FFFFF) return 0;
    ctx->cop0[kEpc] = pc;
    ctx->next_pc = kRamVector;
    ctx->cop0[kCause] = (ctx->cop0[kCause] & 0x7FFFFF83) | 0x24;
    ctx->cop0[kSr] = psx_sr_push_mode(ctx->cop0[kSr]);
    if (s_break_guest_count == 0) {
        s_break_guest_first_pc = pc;
        s_break_guest_first_code = (ctx->read_word(pc) >> 6) & 0xFFFFF;
    }
    if (s_break_guest_count != 0xFFFFFFFFu) ++s_break_guest_count;
    return 1;
}

void psx_break_guest_vector_stats(uint32_t out[3]) {
    out[0] = s_break_guest_count;
    out[1] = s_break_guest_first_pc;
    out[2] = s_break_guest_first_code;
}

void psx_arith_overflow(CPUState* ctx) { trap_crash_fmt(128, "OVERFLOW @ PC=0x%08X", ctx->next_pc); }

void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
    char buf[1024];
    Text t{buf, sizeof buf};
    t.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at 0x800DFEE0:",
          address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], 1);
    for (int i = 0; i <= 10; ++i) t.add(" [%d]=0x%08X", i, ctx->read_word(0x800DFEE0u + 4u * uint32_t(i)));
    t.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read_word(0x800DFF0C), ctx->gpr[16], ctx->gpr[17],
          ctx->gpr[18]);
    trap_crash(buf);
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t key) {
    if (pc == 0) {
        g_pc0_reason = 4;
        ctx->next_pc = 0;
        return;
    }
    if (pc == kPsxExceptionSentinel) {
        if (psx_get_in_exception()) {
            ctx->next_pc = 0;
            psx_exception_longjmp();
        }
        ++g_sentinel_reach_traps;
        g_sentinel_reach_async = g_async_rfe_resume_pc;
        if (g_sentinel_reach_async) {
            ++g_async_rfe_fire_count;
            ctx->next_pc = g_sentinel_reach_async;
            return;
        }
        if (key == kQuietDispatchKey) {
            ctx->next_pc = 0;
            return;
        }
    } else {
        if (key == kQuietDispatchKey) {
            ctx->next_pc = 0;
            return;
        }
        if (pc & 3) misaligned_target(ctx, pc, key);
        if (fetch_faults(pc)) {
            ctx->next_pc = psx_exception_enter(ctx, pc, PSX_EXC_IBE, 0, 0);
            return;
        }
    }
    if (const uint32_t length = ram_stub_length(ctx, pc); length && run_ram_stub(ctx, pc, length)) return;
    g_debug_services.unknown_dispatch_record(pc, key, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    if (fail_fast()) {
        g_debug_services.crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        // The report and psx_crash.txt keep what a developer needs; the player is told what
        // happened and where, not how to regenerate code.
        char detail[512], line[256];
        std::snprintf(detail, sizeof detail,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 "
                      "see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it "
                      "\xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to "
                      "survive-and-log instead)\n",
                      pc, key, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
        std::snprintf(line, sizeof line,
                      "the disc's program stopped: it jumped to 0x%08X (return address 0x%08X), where there is no "
                      "code to run; the details are in psx_crash.txt",
                      pc, ctx->gpr[31]);
        trap_crash_telling(detail, line);
    }
    g_pc0_reason = 4;
    ctx->next_pc = 0;
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    if (!s_bail_first_latched) {
        s_bail_first_latched = true;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_ra = site_ra;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame32();
        g_bail_first_in_exc = uint32_t(psx_get_in_exception());
    }
    const uint32_t home = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & 0x3FF;
    for (uint32_t probe = 0; probe < 16; ++probe) {
        BailEntry& e = s_bail_ledger[(home + probe) & 0x3FF];
        if (!e.used) {
            e = BailEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame32(), 1};
            ++s_bail_unique;
            return;
        }
        if (e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
    }
    ++s_bail_ledger[home].count;
}

void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique) {
    const BailEntry* top = nullptr;
    for (const BailEntry& e : s_bail_ledger)
        if (e.used && (!top || e.count > top->count)) top = &e;
    if (site_ra) *site_ra = top ? top->site_ra : 0;
    if (wild_pc) *wild_pc = top ? top->wild_pc : 0;
    if (site_sp) *site_sp = top ? top->site_sp : 0;
    if (guest_sp) *guest_sp = top ? top->guest_sp : 0;
    if (count) *count = top ? top->count : 0;
    if (unique) *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    if (g_ra_tw_latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
    g_ra_tw_latched = 1;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_pc = pc;
    g_ra_tw_site = site;
    g_ra_tw_frame = frame32();
    g_ra_tw_in_exc = uint32_t(psx_get_in_exception());
    g_ra_tw_sp = ctx->gpr[29];
}

uint32_t traps_parity_rw(CPUState* ctx, uint32_t address) { return ctx->read_word(address); }

}  // extern "C"
