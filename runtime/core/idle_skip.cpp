// idle_skip.cpp — the idle-skip detector (see idle_skip.h).
//
// Each note is one block end with the PC where execution continues. The first PC seen becomes the
// candidate loop head; each return to it closes a turn. A turn is compared with the previous one:
// same cost (quantum), no or one register counting down by 1, no or one RAM word counting down by 1
// (store-counter loops), or an exact repeat of pure status reads (poll loops: at a listed site, or
// anywhere for a loop that only reads the interrupt controller's registers). After four matching
// turns the clock jumps over whole turns up to the next observable event. Every doubt refuses the
// skip: a misread loop only costs accuracy of guest time.
#include "runtime/core/idle_skip.h"

#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_selfcheck_phase.h"

extern "C" {
int g_idle_skip_enabled = -1;
int g_idle_skip_ext = -1;
int g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_quantum = 0;
uint32_t g_idle_skip_last_pc = 0;
}

namespace {

constexpr uint32_t kNoStore = 0xFFFFFFFFu;
constexpr int32_t kNoRegister = -1;
constexpr int32_t kNoSignature = -2;
constexpr uint32_t kStreakCap = 1000000;
constexpr uint32_t kStreakToSkip = 4;
constexpr uint32_t kMaxQuantum = 0x8000;
constexpr uint64_t kMaxSkipCycles = 1200000;
constexpr uint32_t kBodyEdges = 8;   // block ends a multi-block loop body may have
constexpr uint64_t kPollStores = 8;  // stores a poll turn may make

// ---- configuration ----
uint32_t s_idle_sites[PSX_IDLE_SITE_MAX];
int s_idle_site_count = 0;
uint32_t s_poll_sites[PSX_IDLE_SITE_MAX];
int s_poll_site_count = 0;
uint32_t s_site_filter[32];

int s_dummy_track_flag = 0;
const uint32_t kNoStoreWord = 0xFFFFFFFFu;
const uint64_t kZeroCount = 0;
int* s_track_flag = &s_dummy_track_flag;
const uint32_t* s_last_store_addr = &kNoStoreWord;
const uint32_t* s_last_store_val = &kNoStoreWord;
bool s_have_tracker = false;
PsxIdleHostWriter s_host_writer = nullptr;
const uint64_t* s_pure_reads = &kZeroCount;
int s_idle_audited_only = 0;

// ---- detector state ----
uint32_t s_idle_pc = 0;
int s_idle_have_snap = 0;
uint32_t s_idle_edges = 0;
uint32_t s_idle_iter_edges = 0;
uint32_t s_idle_streak = 0;
uint32_t s_idle_quantum = 0;
int32_t s_idle_progress_reg = kNoSignature;
int32_t s_idle_progress_delta = 0;
int s_idle_mem_progress = 0;
int s_idle_poll = 0;
int s_idle_irq_poll = 0;  // the poll is an unlisted one of the interrupt controller's registers
uint32_t s_idle_store_addr = kNoStore;
int32_t s_idle_store_val = 0;
uint64_t s_idle_poll_reads = 0;
uint64_t s_idle_poll_stores = 0;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_mmio = 0, s_idle_last_stores = 0, s_idle_last_pure = 0, s_idle_last_irq_reads = 0;
uint64_t s_idle_last_cycle = 0;

enum class Mode { plain, store_counter, poll };

int lazy_switch(int* value, const EnvFlag& env) {
    if (*value < 0) *value = env.on ? 1 : 0;
    return *value;
}

bool in_filter(uint32_t pc) { return (s_site_filter[(pc >> 7) & 31] >> ((pc >> 2) & 31)) & 1u; }

bool listed(const uint32_t* list, int n, uint32_t pc) {
    for (int i = 0; i < n; ++i)
        if (list[i] == pc) return true;
    return false;
}

bool is_store_site(uint32_t pc) { return in_filter(pc) && listed(s_idle_sites, s_idle_site_count, pc); }
bool is_poll_site(uint32_t pc) { return in_filter(pc) && listed(s_poll_sites, s_poll_site_count, pc); }
bool is_site(uint32_t pc) { return in_filter(pc) && (listed(s_idle_sites, s_idle_site_count, pc) || listed(s_poll_sites, s_poll_site_count, pc)); }

void rebuild_filter() {
    std::memset(s_site_filter, 0, sizeof s_site_filter);
    auto add = [](uint32_t pc) { s_site_filter[(pc >> 7) & 31] |= 1u << ((pc >> 2) & 31); };
    for (int i = 0; i < s_idle_site_count; ++i) add(s_idle_sites[i]);
    for (int i = 0; i < s_poll_site_count; ++i) add(s_poll_sites[i]);
}

void set_list(uint32_t* dst, int* count, const uint32_t* list, int n) {
    *count = 0;
    if (list && n > 0) {
        *count = n < PSX_IDLE_SITE_MAX ? n : PSX_IDLE_SITE_MAX;
        std::memcpy(dst, list, sizeof(uint32_t) * size_t(*count));
    }
    rebuild_filter();
}

void take_baseline() {
    s_idle_last_mmio = g_mmio_access_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_pure = *s_pure_reads;
    s_idle_last_irq_reads = g_mmio_irq_register_reads;
    s_idle_last_cycle = psx_get_cycle_count();
}

void restart_at(uint32_t pc) {
    s_idle_store_addr = kNoStore;
    s_idle_progress_reg = kNoSignature;
    s_idle_poll = 0;
    s_idle_irq_poll = 0;
    s_idle_mem_progress = 0;
    s_idle_progress_delta = 0;
    s_idle_edges = 0;
    s_idle_have_snap = 0;
    s_idle_streak = 0;
    s_idle_quantum = 0;
    take_baseline();
    s_idle_pc = pc;
}

void streak_reset() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kNoSignature;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
    s_idle_poll = 0;
    s_idle_irq_poll = 0;
}

void forget_candidate() {
    s_idle_pc = 0;
    s_idle_have_snap = 0;
    s_idle_edges = 0;
    s_idle_streak = 0;
}

void clear_state() {
    restart_at(0);
    s_idle_iter_edges = 0;
    s_idle_store_val = 0;
    s_idle_poll_reads = s_idle_poll_stores = 0;
}

void snapshot_registers(const CPUState* ctx) {
    std::memcpy(s_idle_gpr, ctx->gpr, sizeof s_idle_gpr);
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
    s_idle_have_snap = 1;
}

// What a turn left behind, kept as the previous turn for the next comparison.
struct TurnRecord {
    uint32_t store_addr;
    int32_t store_val;
    uint64_t pure_reads;
    uint64_t stores;
    uint32_t edges;
};

void remember_turn(const CPUState* ctx, const TurnRecord& t) {
    snapshot_registers(ctx);
    s_idle_store_addr = t.store_addr;
    s_idle_store_val = t.store_val;
    s_idle_poll_reads = t.pure_reads;
    s_idle_poll_stores = t.stores;
    s_idle_iter_edges = t.edges;
}

// An aligned word store into RAM or the scratchpad.
bool word_store_to_memory(uint32_t addr) {
    if (addr == kNoStore || (addr & 3) != 0) return false;
    const uint32_t phys = addr & 0x1FFFFFFF;
    return phys < PSX_RAM_CAPACITY || (phys >= PSX_SCRATCHPAD_BASE && phys < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE);
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The turns to skip (0 = none): bounded by the next observable event, by the progress register
// or counter still to run down, and by the longest skip allowed.
uint64_t turns_to_skip(const CPUState* ctx) {
    if (s_idle_streak < kStreakToSkip) return 0;
    const bool multi_block = s_idle_iter_edges != 0;
    if (multi_block && !s_idle_mem_progress && !s_idle_poll) return 0;
    const uint64_t q = s_idle_quantum;
    // The horizon counts from where the devices stand, and how far they lag the clock depends on
    // when they were last serviced, which a loaded machine state does not reproduce: bring them up
    // to the clock first, so the horizon counts from now and a skip ends at the same cycle however
    // the run got here. An interrupt they raise on the way ends the wait, so nothing is skipped.
    psx_devices_service_to_now();
    if ((i_stat & i_mask) != 0) return 0;
    // An unlisted poll of I_STAT or I_MASK stops short of every event that can change them, masked
    // lines included, so that the loop sees each change at the turn it would have seen it.
    const uint64_t horizon =
        s_idle_irq_poll ? psx_idle_cycles_to_next_irq_line_event() : psx_idle_cycles_to_next_observable_event();
    if (horizon <= q) return 0;
    uint64_t k = (s_idle_poll || multi_block) ? (horizon - 1) / q : ceil_div(horizon, q);
    if (s_idle_progress_reg > 0) {
        const uint32_t value = ctx->gpr[s_idle_progress_reg];
        const uint64_t limit = value == 0 ? 0 : uint64_t(value) - 1;
        if (k > limit) k = limit;
    }
    if (s_idle_mem_progress) {
        if (s_idle_store_val < 2) return 0;
        const uint64_t limit = uint64_t(s_idle_store_val) - 1;
        if (k > limit) k = limit;
    }
    if (k == 0 || k * q > kMaxSkipCycles) return 0;
    return k;
}

void apply_skip(CPUState* ctx, uint32_t pc, uint64_t k) {
    if (s_idle_progress_reg > 0) ctx->gpr[s_idle_progress_reg] -= uint32_t(k);
    if (s_idle_mem_progress && s_host_writer) s_host_writer(s_idle_store_addr, uint32_t(s_idle_store_val - int32_t(k)));
    const uint32_t cycles = uint32_t(k * s_idle_quantum);
    ++g_idle_skip_count;
    g_idle_skip_cycles += cycles;
    g_idle_skip_last_quantum = s_idle_quantum;
    g_idle_skip_last_pc = pc;
    psx_advance_cycles(cycles);

    s_idle_streak = 0;
    snapshot_registers(ctx);
    if (s_idle_mem_progress) s_idle_store_val -= int32_t(k);
    else if (!s_idle_poll) s_idle_store_addr = kNoStore;
    take_baseline();
}

}  // namespace

extern "C" {

int psx_idle_skip_is_enabled(void) {
    if (psx_netplay_active() || psx_selfcheck_enabled()) return 0;
    return lazy_switch(&g_idle_skip_enabled, vessik_env_record().core.idle_skip);
}

void psx_idle_note_check(CPUState* ctx, uint32_t pc) {
    // 1. Off paths first: the note runs at every block end.
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (g_idle_skip_enabled == 0 || !psx_idle_skip_is_enabled()) {  // the plain switch first: cheapest
        if (s_idle_audited_only) *s_track_flag = 0;
        return;
    }
    // 2. No PC or, when only audited sites may skip, a PC that is not one: start over.
    if (pc == 0) {
        forget_candidate();
        return;
    }
    if (s_idle_audited_only && !is_site(pc)) {
        clear_state();
        *s_track_flag = 0;
        return;
    }
    // 3. A bail, precise or lockstep mode, or an exception handler: no skip from here.
    if (g_psx_call_bail || g_precise_mode || g_ls_mode || psx_get_in_exception()) {
        forget_candidate();
        return;
    }
    // 4. The mode follows the candidate.
    const uint32_t cand = s_idle_pc ? s_idle_pc : pc;
    const bool ext = lazy_switch(&g_idle_skip_ext, vessik_env_record().core.idle_skip_ext) != 0;
    Mode mode = Mode::plain;
    if (ext && s_host_writer && s_have_tracker && is_store_site(cand)) mode = Mode::store_counter;
    else if (s_have_tracker && s_poll_site_count > 0 && is_poll_site(cand)) mode = Mode::poll;
    *s_track_flag = s_have_tracker && (s_poll_site_count > 0 || (ext && s_host_writer)) ? 1 : 0;

    const uint64_t stores = g_guest_store_count - s_idle_last_stores;
    const uint64_t accesses = g_mmio_access_count - s_idle_last_mmio;
    const uint64_t pure = *s_pure_reads - s_idle_last_pure;
    // A loop that reads nothing but the interrupt controller's registers and stores nothing is a
    // poll wherever it is: those registers change only at device events (see turns_to_skip).
    const bool irq_poll = mode == Mode::plain && stores == 0 && accesses != 0 &&
                          accesses == g_mmio_irq_register_reads - s_idle_last_irq_reads && accesses == pure;
    if (irq_poll) mode = Mode::poll;
    const bool quiet = mode == Mode::poll ? accesses == pure : accesses == 0;

    // 5. Turn boundary.
    if (s_idle_pc == 0) {
        restart_at(pc);
        return;
    }
    if (pc != s_idle_pc) {
        if (mode != Mode::plain && quiet && s_idle_edges < kBodyEdges) {
            ++s_idle_edges;  // the loop body spans several blocks
            return;
        }
        restart_at(pc);
        return;
    }
    uint32_t store_addr = kNoStore;
    int32_t store_val = 0;
    switch (mode) {
        case Mode::plain:
            if (stores != 0) return restart_at(pc);
            break;
        case Mode::store_counter:
            if (stores > 1) return restart_at(pc);
            if (stores == 1) {
                store_addr = *s_last_store_addr;
                store_val = int32_t(*s_last_store_val);
                if (!word_store_to_memory(store_addr)) return restart_at(pc);
            }
            break;
        case Mode::poll:
            if (stores > kPollStores) return restart_at(pc);
            if (stores != 0) {
                store_addr = *s_last_store_addr;
                store_val = int32_t(*s_last_store_val);
                if (!word_store_to_memory(store_addr)) return restart_at(pc);
            }
            break;
    }

    // 6. Evaluate the turn.
    const uint32_t turn_edges = s_idle_edges;
    s_idle_edges = 0;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t turn_start = s_idle_last_cycle;
    take_baseline();
    if (!quiet) return restart_at(pc);
    const TurnRecord this_turn{store_addr, store_val, pure, stores, turn_edges};
    if (!s_idle_have_snap) {
        remember_turn(ctx, this_turn);
        return;
    }

    // 7. The turn's signature against the previous turn.
    bool valid = s_idle_hi == ctx->hi && s_idle_lo == ctx->lo;
    int changed = 0;
    int32_t reg = kNoRegister;
    for (int r = 1; r < 32 && valid; ++r) {
        if (ctx->gpr[r] == s_idle_gpr[r]) continue;
        if (++changed > 1 || ctx->gpr[r] - s_idle_gpr[r] != 0xFFFFFFFFu) valid = false;
        reg = r;
    }
    int mem_progress = 0;
    if (valid && mode == Mode::poll) {
        valid = changed == 0 && store_addr == s_idle_store_addr && store_val == s_idle_store_val &&
                stores == s_idle_poll_stores && pure == s_idle_poll_reads;
    } else if (valid) {
        if (store_addr == kNoStore) {
            valid = s_idle_store_addr == kNoStore;
        } else {
            valid = store_addr == s_idle_store_addr && uint32_t(store_val) == uint32_t(s_idle_store_val) - 1u && store_val >= 2 &&
                    (reg == kNoRegister || int32_t(ctx->gpr[reg]) == store_val);
            mem_progress = 1;
        }
    }
    const uint32_t quantum = uint32_t(now - turn_start);
    if (quantum < 1 || quantum > kMaxQuantum) valid = false;
    if (!valid) {
        streak_reset();
    } else {
        const int poll = mode == Mode::poll ? 1 : 0;
        const int32_t delta = reg == kNoRegister ? 0 : -1;
        if (quantum == s_idle_quantum && reg == s_idle_progress_reg &&
            delta == s_idle_progress_delta && mem_progress == s_idle_mem_progress && poll == s_idle_poll &&
            int(irq_poll) == s_idle_irq_poll && turn_edges == s_idle_iter_edges) {
            if (s_idle_streak < kStreakCap) ++s_idle_streak;
        } else {
            s_idle_quantum = quantum;
            s_idle_progress_reg = reg;
            s_idle_progress_delta = delta;
            s_idle_mem_progress = mem_progress;
            s_idle_poll = poll;
            s_idle_irq_poll = irq_poll;
            s_idle_streak = 1;
        }
    }
    remember_turn(ctx, this_turn);

    // 8 to 12.
    const uint64_t k = turns_to_skip(ctx);
    if (k) apply_skip(ctx, pc, k);
}

bool psx_idle_skip_watches(uint32_t pc) {
    if (!psx_idle_skip_is_enabled()) return false;
    return is_site(pc) || (s_idle_pc != 0 && is_site(s_idle_pc));
}

void psx_idle_skip_detector_state(uint32_t* pc, uint32_t* streak, uint32_t* quantum, uint32_t* iter_edges,
                                  uint32_t* kind) {
    if (pc) *pc = s_idle_pc;
    if (streak) *streak = s_idle_streak;
    if (quantum) *quantum = s_idle_quantum;
    if (iter_edges) *iter_edges = s_idle_iter_edges;
    if (kind) *kind = s_idle_poll ? 2 : s_idle_mem_progress ? 1 : 0;
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter fn) { s_host_writer = fn; }

void psx_idle_skip_set_store_tracker(int* flag, const uint32_t* addr, const uint32_t* val) {
    s_have_tracker = flag && addr && val;
    s_track_flag = flag ? flag : &s_dummy_track_flag;
    s_last_store_addr = addr ? addr : &kNoStoreWord;
    s_last_store_val = val ? val : &kNoStoreWord;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* list, int n) {
    set_list(s_idle_sites, &s_idle_site_count, list, n);
}

void psx_idle_skip_set_poll_sites(const uint32_t* list, int n) { set_list(s_poll_sites, &s_poll_site_count, list, n); }

void psx_idle_skip_set_pure_mmio_read_counter(const uint64_t* counter) {
    s_pure_reads = counter ? counter : &kZeroCount;
}

void psx_idle_skip_set_audited_only(int on) {
    s_idle_audited_only = on;
    clear_state();
    if (on) *s_track_flag = 0;
}

void psx_idle_skip_reset_after_restore(void) {
    clear_state();
    s_idle_last_pure = *s_pure_reads;
}

}  // extern "C"
