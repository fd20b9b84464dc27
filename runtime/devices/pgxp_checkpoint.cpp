// pgxp_checkpoint.cpp — checkpoints of the PGXP tracker, snapshots of single word shadows and the
// GPU's projective scope (see pgxp.h, pgxp_native.h and pgxp_gpu.h).
//
// A render pass runs guest code a second time and then puts the machine back; the tracker must come
// back to the same shadows. The small banks (registers, GTE registers, their scalars and tags, the
// load-delay window) are copied at the begin; a memory-word or scratchpad shadow is copied into an
// undo log the first time it is about to change, a bitmap telling whether that happened already.
// The rollback replays the log backwards. When the log cannot be kept complete (no memory), the
// checkpoint is lossy and the rollback drops every shadow instead of restoring part of them.
#include <cstdlib>
#include <cstring>

#include "runtime/core/mod_arenas.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/devices/pgxp_internal.h"
#include "runtime/devices/pgxp_native.h"

using namespace Vessik::PGXP::detail;

namespace Vessik::PGXP::detail {

uint32_t s_ck_depth = 0;
int s_ck_lossy = 0;
int s_ck_test_log_full = 0;

}  // namespace Vessik::PGXP::detail

namespace {

// One bit per memory-word shadow and scratchpad slot: the bit numbers are their source-tag numbers.
constexpr uint32_t kBits = kScratchTag + 256;
constexpr uint32_t kFirstLogCapacity = 65536;

struct UndoEntry {
    PGXPValue* shadow;
    uint32_t bit;
    PGXPValue old;
    uint64_t old_tag;
};

PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
PGXPScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
uint64_t s_ck_gpr_source[34], s_ck_gte_source[32], s_ck_gtc_source[32];
int s_ck_had_sources = 0;
LoadWindow s_ck_load_window;
uint32_t s_ck_gen = 0, s_ck_suppress = 0;
int s_ck_deferred = 0;
uint64_t s_ck_source_revision = 0;
const PGXPValue* s_ck_ram = nullptr;
uint8_t* s_ck_bits = nullptr;
UndoEntry* s_ck_log = nullptr;
uint32_t s_ck_n = 0, s_ck_cap = 0;

bool bit_set(uint32_t bit) { return (s_ck_bits[bit >> 3] >> (bit & 7)) & 1u; }

bool grow_log() {
    const uint32_t cap = s_ck_cap ? s_ck_cap * 2 : kFirstLogCapacity;
    if (cap <= s_ck_cap) return false;
    auto* log = static_cast<UndoEntry*>(std::realloc(s_ck_log, size_t(cap) * sizeof(UndoEntry)));
    if (!log) return false;
    s_ck_log = log;
    s_ck_cap = cap;
    return true;
}

// The state a checkpoint copies whole, as (live, copy, bytes); the source tags of the register
// banks only while tags exist.
template <typename F>
void for_each_copied(F&& f) {
    f(s_gpr, s_ck_gpr, sizeof s_gpr);
    f(s_gte, s_ck_gte, sizeof s_gte);
    f(s_gtc, s_ck_gtc, sizeof s_gtc);
    f(s_gpr_s, s_ck_gpr_s, sizeof s_gpr_s);
    f(s_gte_s, s_ck_gte_s, sizeof s_gte_s);
    f(s_gtc_s, s_ck_gtc_s, sizeof s_gtc_s);
    f(&s_load_window, &s_ck_load_window, sizeof s_load_window);
    if (!s_sources || !s_ck_had_sources) return;
    f(s_sources + kGprTag, s_ck_gpr_source, sizeof s_ck_gpr_source);
    f(s_sources + kGteTag, s_ck_gte_source, sizeof s_ck_gte_source);
    f(s_sources + kGtcTag, s_ck_gtc_source, sizeof s_ck_gtc_source);
}

// Drops every shadow after a rollback that cannot be trusted (at the last suppression end while
// suppressed). The generation moves past every stamp handed out during the pass, not only past the
// restored one: shadows the log did not record may carry a stamp above the begin's.
void invalidate_after_rollback(uint32_t peak) {
    if (peak > s_gen) s_gen = peak;
    pgxp_invalidate_all();
}

// The checks the two restores share; `same_address` for a restore to the snapshot's own address.
int restore(uint32_t address, uint32_t word, const PGXPNativeWord* snap, bool same_address) {
    uint32_t canonical = 0, own = 0;
    if (!snap || s_ck_depth == 0 || s_ck_lossy || !accepted_address(address, &canonical)) return 0;
    if (!accepted_address(snap->address, &own) || own != snap->address) return 0;
    if (same_address && own != canonical) return 0;
    if (word != snap->value || snap->valid > 1 || snap->gen != s_ck_gen || (snap->valid && !s_enabled)) return 0;
    const Slot w = word_slot(address);
    if (!w.v) return snap->valid ? 0 : 1;
    checkpoint_log(w);
    if (s_ck_lossy) return 0;
    PGXPValue& p = *w.v;
    p = PGXPValue{};
    if (snap->valid) {
        p.x = snap->x;
        p.y = snap->y;
        p.z = snap->z;
        p.flags = snap->flags;
        p.value = word;
        p.gen = s_gen;
        std::memcpy(p.projection, snap->projection, sizeof p.projection);
    }
    tag_clear(w.tag);
    return 1;
}

}  // namespace

namespace Vessik::PGXP::detail {

bool accepted_address(uint32_t address, uint32_t* canonical) {
    if ((address & 3) || address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) == 0) {
        *canonical = phys & g_psx_ram_mask;
        return true;
    }
    if ((address & 0x1FFFFC00u) == 0x1F800000u ||
        (phys - 0x00800000u < 0x00800000u && psx_mod_gpu_dma_memory_contains(address, 4))) {
        *canonical = phys;
        return true;
    }
    return false;
}

void checkpoint_log(const Slot& s) {
    if (s_ck_depth == 0) return;
    if (s_ck_lossy || !s_ck_bits || s_ram != s_ck_ram) {
        s_ck_lossy = 1;
        return;
    }
    const uint32_t bit = s.tag;
    if (bit >= kBits || bit_set(bit)) return;
    if (s_ck_test_log_full || (s_ck_n == s_ck_cap && !grow_log())) {
        s_ck_lossy = 1;
        return;
    }
    s_ck_bits[bit >> 3] |= uint8_t(1u << (bit & 7));
    s_ck_log[s_ck_n++] = {s.v, bit, *s.v, tag_of(bit)};
}

void checkpoint_mark_lossy() {
    if (s_ck_depth) s_ck_lossy = 1;
}

}  // namespace Vessik::PGXP::detail

extern "C" {

void pgxp_checkpoint_begin(void) {
    if (s_ck_depth++ != 0) return;
    s_ck_source_revision = s_source_revision;
    if (!s_ck_bits) s_ck_bits = static_cast<uint8_t*>(std::calloc(kBits / 8, 1));
    if (!s_ck_bits) s_ck_lossy = 1;
    s_ck_n = 0;
    s_ck_ram = s_ram;
    s_ck_had_sources = s_sources != nullptr;
    for_each_copied([](void* live, void* copy, size_t n) { std::memcpy(copy, live, n); });
    s_ck_gen = s_gen;
    s_ck_suppress = s_suppress;
    s_ck_deferred = s_deferred_invalidate;
}

void pgxp_checkpoint_rollback(void) {
    if (s_ck_depth == 0 || --s_ck_depth != 0) return;
    for (uint32_t i = s_ck_n; i-- != 0;) {
        const UndoEntry& e = s_ck_log[i];
        *e.shadow = e.old;
        tag_put(e.bit, e.old_tag);
        s_ck_bits[e.bit >> 3] &= uint8_t(~(1u << (e.bit & 7)));
    }
    s_ck_n = 0;
    const uint32_t peak = s_gen;
    for_each_copied([](void* live, const void* copy, size_t n) { std::memcpy(live, copy, n); });
    s_deferred_invalidate = s_ck_deferred;
    s_gen = s_ck_gen;
    s_suppress = s_ck_suppress;

    // Whether the restored shadows can be trusted: not when the log is incomplete, the memory-word
    // bank is another one, or source tracking was switched during the pass.
    const bool lossy = s_ck_lossy || s_ram != s_ck_ram;
    const bool retagged = s_source_revision != s_ck_source_revision;
    apply_activity();  // on and not suppressed: active; suppressed or off: not
    if (!lossy && !retagged) return;
    s_ck_lossy = 0;
    invalidate_after_rollback(peak);  // deferred while suppressed
}

int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PGXPNativeWord* out) {
    uint32_t canonical = 0;
    if (!out || !accepted_address(address, &canonical)) return 0;
    *out = PGXPNativeWord{};
    out->address = canonical;
    out->value = word;
    out->gen = s_gen;
    const Slot w = word_slot(address);
    if (s_enabled && w.v && valid(*w.v) && w.v->value == word) {
        const PGXPValue& p = *w.v;
        out->valid = 1;
        out->x = p.x;
        out->y = p.y;
        out->z = p.z;
        out->flags = p.flags;
        std::memcpy(out->projection, p.projection, sizeof out->projection);
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PGXPNativeWord* snapshot) {
    return restore(address, word, snapshot, true);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PGXPNativeWord* snapshot) {
    return restore(address, word, snapshot, false);
}

// ---- The GPU's projective scope ---------------------------------------------------------------------

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (!scope || scope->active) return 0;
    scope->saved_enabled = s_enabled;
    scope->saved_cpu_mode = s_cpu_mode;
    if (!s_enabled) pgxp_set_enabled(1);
    if (!s_enabled) {
        s_cpu_mode = scope->saved_cpu_mode;
        return 0;
    }
    s_cpu_mode = 1;
    scope->active = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (!scope || !scope->active) return;
    s_cpu_mode = scope->saved_cpu_mode;
    if (!scope->saved_enabled && s_enabled) {
        s_enabled = 0;
        pgxp_invalidate_all();  // deferred when suppressed
        apply_activity();       // source tracking alone keeps the hooks going
    }
    scope->active = 0;
}

}  // extern "C"
