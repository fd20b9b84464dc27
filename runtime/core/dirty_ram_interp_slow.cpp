// dirty_ram_interp_slow.cpp — what the interpreter keeps out of its hot loop: the instructions
// that leave it anyway (traps, multiply/divide, coprocessors, the merging stores), interpreted calls
// and the call-return watch, address errors and refusals, and the watched guest routines' report.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_internal.h"
#include "runtime/core/dirty_ram_interp_load_delay.h"
#include "runtime/core/interp_probes.h"

using namespace dirty_ram_detail;

namespace dirty_ram_detail {

// Refusal record (shared by execution and the run loop).
bool s_unsupported;
DirtyRamUnsupported s_last_unsupported;

namespace {

uint64_t s_call_bails;

}  // namespace

void refuse(uint32_t pc, uint32_t word, const char* reason) {
    s_unsupported = true;
    s_last_unsupported.pc = pc;
    s_last_unsupported.word = word;
    s_last_unsupported.reason = reason;
    ++g_dirty_ram_aborts;
}

// An exception the instruction at pc raises: the next PC is the vector. In a delay slot the branch
// delivers it (it names itself in EPC and sets Cause bit 31).
int raise_exception(CPUState* c, uint32_t pc, uint32_t code, uint32_t unit) {
    c->next_pc = psx_exception_enter(c, pc, code, unit, 0);
    if (s_in_delay_slot) s_delay_slot_fault = true;
    return 1;
}

int address_error(CPUState* c, uint32_t pc, uint32_t addr, uint32_t code) {
    c->cop0[PSX_COP0_BADVADDR] = addr;
    return raise_exception(c, pc, code, 0);
}

namespace {

bool first_word_interpretable(uint32_t pc) {
    uint32_t off = ram_offset_of(pc);
    if (off + 4 > g_psx_ram_size) return false;
    uint32_t w;
    std::memcpy(&w, g_psx_ram + off, 4);
    return !is_fill_word(w) && dirty_ram_word_decodable(w);
}

// The callee of an interpreted call is followed by the interpreter itself when it lies in RAM above
// the kernel on a dirty page.
bool callee_is_interpreted(uint32_t target, bool is_jal) {
    if (target & 0x1F800000) return false;
    uint32_t off = (target & 0x1FFFFFFF) & g_psx_ram_mask;
    if (off <= 0xFFFF || off >= g_psx_ram_size || !dirty_ram_is_dirty(target)) return false;
    return !is_jal || first_word_interpretable(target);
}

}  // namespace

namespace {

void note_call_target(uint32_t target) {
    const uint32_t phys = target & 0x1FFFFFFF;
    const uint32_t top = target >> 29;
    if (phys >= 0x800000 || (target & 3) || (top != 0 && top != 4 && top != 5)) return;
    const uint32_t plane = top == 0 ? 0 : top - 3;
    const uint32_t w = phys >> 2;
    g_dirty_ram_call_target_seg_bitmap[plane * kDirtyRamWordBitmapWords + (w >> 5)] |= 1u << (w & 31);
}

}  // namespace

void note_followed_entry(uint32_t target) {
    if (callee_is_interpreted(target, false)) set_dispatch_bits(target);
}

namespace {

// The return address of a call that ran natively: pump it as a block boundary and, unless the check
// moved elsewhere, continue inside the same run.
int continue_after_native_call(CPUState* c, uint32_t ret, uint32_t* seq_next) {
    if (dirty_ram_pump_boundary(c, ret, kPumpAfterNativeCall)) return 1;
    c->next_pc = 0;
    *seq_next = ret;
    return 0;
}

}  // namespace

// JAL, and JALR linking through r31, after the link write and the delay slot. Returns the result of
// the call instruction; `path` receives how the call was carried out (the call-return watch's codes).
int interpreted_call(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* seq_next,
                     uint32_t& path) {
    note_call_target(target);
    if (g_precise_mode || g_ls_replay_active || in_forced_span(target)) {
        path = 1;
        c->next_pc = target;
        return 1;
    }
    const uint32_t ret = pc + 8;
    const uint32_t sp = c->gpr[29];
    // Native code sees registers as they are: a load from the delay slot has simply landed. The
    // record is kept aside so that a callee the interpreter follows still shows its first
    // instruction the old value.
    const PendingLoad held = s_ld;
    if (s_ld.armed && s_ld.age == 2) ld_disarm();
    c->next_pc = 0;
    bool ran = false;
    if (g_psx_func_override_hook && g_psx_func_override_hook(c, target & 0x1FFFFFFF)) {
        ran = true;
        path = 6;
        if (g_psx_call_bail || c->next_pc != 0) return 1;
    }
    if (!ran && g_psx_native_hooks.loader_call_native && g_psx_native_hooks.loader_call_native(c, target) != 0) {
        ran = true;
        if (g_psx_call_bail) {
            path = 7;
            return 1;
        }
        if (c->next_pc != 0) {
            path = 8;
            return 1;
        }
        path = 10;
    }
    if (!ran) {
        // A callee that mods hook is entered through the dispatcher, whose RAM path runs the hooks.
        const bool mod_hooked = (g_psx_mod_function_entry_hooks && g_psx_mod_interpreter_hooks.has_function_entry_hook(target)) ||
                                g_psx_mod_function_replacements;
        if (!mod_hooked && callee_is_interpreted(target, is_jal)) {
            s_ld = held; // nothing ran since the delay slot
            path = 14;
            // The run goes on in the callee: an entry as if the dispatcher had been asked.
            set_dispatch_bits(target);
            c->next_pc = target;
            return 1;
        }
        // Nonlocal call through the dispatcher; it answers for its own return.
        int saved_phase = g_exec_phase;
        g_exec_phase = 3;
        c->next_pc = 0;
        psx_dispatch_call(c, target, ret);
        g_exec_phase = saved_phase;
        if (g_psx_call_bail) {
            path = 11;
            return 1;
        }
        if (c->next_pc != 0) {
            path = 12;
            return 1;
        }
        path = 13;
        const int result = continue_after_native_call(c, ret, seq_next);
        if (result) path |= 0x100;
        return result;
    }
    if (c->gpr[31] != ret || c->gpr[29] != sp) {
        g_psx_call_bail = 1;
        ++s_call_bails;
        psx_bail_record(ret, sp, c->gpr[31], c->gpr[29]);
        c->next_pc = c->gpr[31];
        if (path == 10) path = 9;
        return 1;
    }
    const int result = continue_after_native_call(c, ret, seq_next);
    if (result) path |= 0x100;
    return result;
}

// A JALR whose PC lies in the call-return watch window, after its delay slot: recorded before and
// after the call with the path it took.
// The caller folds the stretch first.
int watched_jalr(CPUState* c, uint32_t pc, uint32_t target, uint32_t rd, uint32_t* seq_next) {
    const uint32_t slot = callret_before(c, pc, target);
    uint32_t path = 14;
    int result = 1;
    if (rd == 31) {
        result = interpreted_call(c, pc, target, false, seq_next, path);
    } else {
        c->next_pc = target;
    }
    callret_after(c, slot, result ? c->next_pc : *seq_next, path);
    return result;
}

namespace {

// COP1 and COP3, which the console does not have, and COP0's loads and stores: coprocessor unusable
// while the unit is disabled, otherwise nothing happens (no register or memory is touched).
int absent_coprocessor(CPUState* c, uint32_t pc, uint32_t word) {
    if (psx_cop_word_usable(c->cop0[PSX_COP0_SR], word)) return 0;
    return raise_exception(c, pc, PSX_EXC_CPU, (word >> 26) & 3);
}

}  // namespace

// The instructions that leave the interpreter anyway (traps, multiply/divide, coprocessors, the
// merging stores) and the refusals, kept out of the hot switch so that the common instructions
// compile to a small loop.
[[gnu::noinline]] int execute_rare(CPUState* c, uint32_t pc, uint32_t word) {
    uint32_t* r = c->gpr;
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
    const bool pgxp = pgxp_on();

    switch (op) {
    case 0x00: {
        const uint32_t fn = word & 63;
        const uint32_t a = r[rs], b = r[rt];
        switch (fn) {
        case 0x0C: {
            // A call served through the exception vector ran its handler, and what followed, in a
            // nested dispatch: the run leaves to the dispatcher at next_pc even when that is 0
            // (the nested dispatch ran to the end), never going on past the SYSCALL a second time.
            c->next_pc = pc;
            const int leave = psx_syscall(c);
            r[0] = 0;
            return leave || c->next_pc != 0 ? 1 : 0;
        }
        case 0x0D:
            if (!s_in_delay_slot) {
                ld_land(r);
                if (psx_break_enter_guest_vector(c, pc)) return 1;
            }
            psx_break(c, word >> 6, pc);
            return 1;
        case 0x10: psx_muldiv_stall(c); r[rd] = c->hi; break;
        case 0x12: psx_muldiv_stall(c); r[rd] = c->lo; break;
        case 0x18: {
            int64_t p = static_cast<int64_t>(static_cast<int32_t>(r[rs])) * static_cast<int32_t>(r[rt]);
            c->lo = static_cast<uint32_t>(p);
            c->hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
            psx_muldiv_set(c, psx_mult_latency_s(static_cast<int32_t>(r[rs])));
            break;
        }
        case 0x19: {
            uint64_t p = static_cast<uint64_t>(r[rs]) * r[rt];
            c->lo = static_cast<uint32_t>(p);
            c->hi = static_cast<uint32_t>(p >> 32);
            psx_muldiv_set(c, psx_mult_latency_u(r[rs]));
            break;
        }
        case 0x1A: {
            const int32_t n = static_cast<int32_t>(r[rs]), d = static_cast<int32_t>(r[rt]);
            if (d == 0) {
                c->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                c->hi = static_cast<uint32_t>(n);
            } else if (static_cast<uint32_t>(n) == 0x80000000u && d == -1) {
                c->lo = 0x80000000u;
                c->hi = 0;
            } else {
                c->lo = static_cast<uint32_t>(n / d);
                c->hi = static_cast<uint32_t>(n % d);
            }
            psx_muldiv_set(c, 37);
            break;
        }
        case 0x1B: {
            const uint32_t n = r[rs], d = r[rt];
            if (d == 0) {
                c->lo = 0xFFFFFFFFu;
                c->hi = n;
            } else {
                c->lo = n / d;
                c->hi = n % d;
            }
            psx_muldiv_set(c, 37);
            break;
        }
        default: return 0; // the undefined SPECIAL functions do nothing
        }
        r[0] = 0;
        if (pgxp) {
            if (fn >= 0x18) {
                g_psx_device_hooks.pgxp_muldiv(c, word, c->hi, c->lo, a, b);
            } else {
                g_psx_device_hooks.pgxp_alu(c, word, r[rd], a, b);
            }
        }
        return 0;
    }
    case 0x10: {
        if (rs == 0 || rs == 2) {
            r[rt] = c->cop0[rd];
            c->pending_load_reg = static_cast<uint8_t>(rt);
            c->pending_load_latency = 0;
            r[0] = 0;
            if (pgxp) g_psx_device_hooks.pgxp_alu(c, word, r[rt], 0, 0);
            return 0;
        }
        if (rs == 4 || rs == 6) {
            if (rd == PSX_COP0_CAUSE) {
                c->cop0[rd] = (c->cop0[rd] & ~0x300u) | (r[rt] & 0x300u);
            } else {
                c->cop0[rd] = r[rt];
            }
            if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) {
                const uint32_t sr = c->cop0[PSX_COP0_SR];
                if ((c->cop0[PSX_COP0_CAUSE] & sr & 0x300u) && (sr & 1)) {
                    c->next_pc = pc + 4;
                    s_safe_resume_pc = pc + 4;
                    psx_check_interrupts(c);
                    s_safe_resume_pc = 0;
                    if (c->next_pc != pc + 4) return 1;
                    c->next_pc = 0;
                }
            }
            r[0] = 0;
            return 0;
        }
        if (rs == 16 && (word & 63) == 0x10) {
            const uint32_t sr = c->cop0[PSX_COP0_SR];
            c->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        if (rs == 8) {  // BC0F, BC0T
            refuse(pc, word, "COP0 op");
            return 1;
        }
        return 0;  // the R3000 ignores the undefined COP0 operations
    }
    case 0x11:
    case 0x13:
        // BC1F, BC1T, BC3F, BC3T: coprocessor unusable while the unit is disabled; enabled, they
        // branch on a condition line no unit drives, and are refused.
        if (rs == 8 && psx_cop_usable(c->cop0[PSX_COP0_SR], op & 3)) break;
        return absent_coprocessor(c, pc, word);
    case 0x30:
    case 0x31:
    case 0x33:
    case 0x38:
    case 0x39:
    case 0x3B:
        return absent_coprocessor(c, pc, word);
    case 0x12: {
        if (rs & 0x10) {
            g_gte_command_pc = pc;
            g_psx_device_hooks.gte_execute(c, word & 0x1FFFFFF);
            return 0;
        }
        switch (rs) {
        case 0: {
            psx_gte_read(c, rt);
            const uint32_t value = g_psx_device_hooks.gte_read_data(c, rd);
            r[rt] = ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_load(pc, word, value) : value;
            break;
        }
        case 2: r[rt] = g_psx_device_hooks.gte_read_ctrl(c, rd); break;
        case 4: psx_gte_stall(c); g_psx_device_hooks.gte_write_data(c, rd, r[rt]); break;
        case 6: g_psx_device_hooks.gte_write_ctrl(c, rd, r[rt]); break;
        default: refuse(pc, word, "COP2 op"); return 1;
        }
        const uint32_t value = r[rt];
        r[0] = 0;
        if (pgxp) g_psx_device_hooks.pgxp_cop2(c, word, value, 0);
        return 0;
    }
    case 0x2A:
    case 0x2E: { // SWL and SWR merge rt into the aligned word
        const uint32_t addr = hooked_address(c, pc, word, r[rs] + simm);
        g_debug_last_store_pc = pc;
        const uint32_t v = r[rt];
        const uint32_t aligned = addr & ~3u;
        const uint32_t k = addr & 3;
        const uint32_t mem = c->read_word(aligned);
        uint32_t merged;
        if (op == 0x2A) {
            const uint32_t mask = 0xFFFFFFFFu >> (24 - 8 * k);
            merged = (mem & ~mask) | (v >> (24 - 8 * k));
        } else {
            const uint32_t mask = 0xFFFFFFFFu << (8 * k);
            merged = (mem & ~mask) | (v << (8 * k));
        }
        c->write_word(aligned, merged);
        if (pgxp) g_psx_device_hooks.pgxp_store(c, word, addr, v);
        return 0;
    }
    case 0x32: {
        const uint32_t addr = hooked_address(c, pc, word, r[rs] + simm);
        psx_gte_stall(c);
        const uint32_t value = psx_cyc_lwc2_read(c, addr);
        g_psx_device_hooks.gte_write_data(c, rt, value);
        if (pgxp) g_psx_device_hooks.pgxp_cop2(c, word, value, addr);
        return 0;
    }
    case 0x3A: {
        const uint32_t addr = hooked_address(c, pc, word, r[rs] + simm);
        psx_gte_stall(c);
        g_debug_last_store_pc = pc;
        const uint32_t value = g_psx_device_hooks.gte_read_data(c, rt);
        c->write_word(addr, value);
        g_psx_device_hooks.gte_precision_store_word(addr, rt);
        if (pgxp) g_psx_device_hooks.pgxp_cop2(c, word, value, addr);
        return 0;
    }
    default:
        break;
    }
    refuse(pc, word, "primary opcode");
    return 1;
}

WatchRecord s_watch[3]; // re-entries at 0x8001A954 (nothing updates it), 0x8001A954, 0x80046264

void watch_note(WatchRecord& w, uint32_t frame) {
    if (frame == w.cur_frame) {
        ++w.cur_count;
        return;
    }
    if (w.cur_frame != 0xFFFFFFFF) {
        w.ring[w.written % 32] = {w.cur_frame, w.cur_count, psx_get_cycle_count()};
        ++w.written;
    }
    if (w.cur_count > w.max_per_frame) w.max_per_frame = w.cur_count;
    w.cur_frame = frame;
    w.cur_count = 1;
}

}  // namespace dirty_ram_detail

bool dirty_ram_unsupported_pending() { return s_unsupported; }
void dirty_ram_clear_unsupported() { s_unsupported = false; }

void dirty_ram_refusal_save(DirtyRamRefusalState* out) {
    if (out) *out = {s_unsupported, s_last_unsupported};
}

void dirty_ram_refusal_restore(const DirtyRamRefusalState* in) {
    if (!in) return;
    s_unsupported = in->pending;
    s_last_unsupported = in->record;
}
const DirtyRamUnsupported& dirty_ram_last_unsupported() { return s_last_unsupported; }

int dirty_ram_re954_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    static const char* const kNames[3] = {"reentry_interp_8001A954", "dispatch_8001A954",
                                          "dispatch_80046264"};
    size_t pos = 0;
    buf[0] = '\0';
    auto put = [&](const char* fmt, auto... args) {
        if (pos >= size) return;
        const int n = std::snprintf(buf + pos, size - pos, fmt, args...);
        if (n > 0) pos += std::min(static_cast<size_t>(n), size - pos - 1);
    };
    for (int k = 0; k < 3; ++k) {
        const WatchRecord& w = s_watch[k];
        put("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, \"history\": [",
            kNames[k], w.max_per_frame, w.cur_frame, w.cur_count);
        const uint64_t n = w.written < 32 ? w.written : 32;
        for (uint64_t j = 0; j < n; ++j) {
            if (size - pos < 96) break;
            const WatchSample& s = w.ring[(w.written - n + j) % 32];
            put("%s{\"f\": %u, \"n\": %u, \"cyc\": %" PRIu64 "}", j ? ", " : "", s.frame, s.count, s.cycle);
        }
        put("]},\n");
    }
    return static_cast<int>(pos);
}
