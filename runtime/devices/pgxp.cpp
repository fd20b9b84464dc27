// pgxp.cpp — the PGXP tracker's state: the shadow banks, the switches and settings, the generation
// that validates every shadow, whole-state invalidation, suppression and the counters (see pgxp.h).
//
// The memory-word bank covers RAM and the mod memories at fixed indexes (160 MiB of records), so a
// shadow is found by arithmetic; it is allocated zero-filled on the first enable and kept for the
// process, which leaves a run without PGXP with nothing of it. Zero-filled records are absent
// because generation 0 is never current.
#include <cstdlib>
#include <cstring>

#include "runtime/devices/pgxp_internal.h"

extern "C" {
int psx_pgxp_plain_enabled = 0;
uint32_t psx_pgxp_plain_mask = 0;
uint32_t psx_pgxp_plain_values[32];
}

namespace Vessik::PGXP::detail {

PGXPValue* s_ram = nullptr;
PGXPValue s_scratch[256];
PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];
uint64_t* s_sources = nullptr;

int s_enabled = 0, s_source_tracking = 0;
uint64_t s_source_revision = 0;
int s_cpu_mode = 0, s_projection_tracking = 0, s_preserve_projection = 0, s_culling = 0;
int s_position_fallback = 1;
float s_tolerance = 0.5f;
uint32_t s_gen = 1;
uint32_t s_suppress = 0;
int s_deferred_invalidate = 0;
PgxpStats s_stats;
PgxpHookStats s_hook_stats;

void apply_activity() {
    g_pgxp_active = (s_enabled || s_source_tracking) && s_suppress == 0;
    psx_pgxp_plain_enabled = g_pgxp_active;
}

}  // namespace Vessik::PGXP::detail

using namespace Vessik::PGXP::detail;

namespace {

int s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;

template <typename T>
void zero(T& bank) {
    std::memset(static_cast<void*>(&bank), 0, sizeof bank);
}

bool allocate_ram() {
    if (!s_ram) s_ram = static_cast<PGXPValue*>(std::calloc(kMemoryWords, sizeof(PGXPValue)));
    return s_ram != nullptr;
}

}  // namespace

extern "C" {

// ---- Invalidation -----------------------------------------------------------------------------------

void pgxp_invalidate_all(void) {
    if (s_suppress) {
        s_deferred_invalidate = 1;
        return;
    }
    load_window_zero();
    psx_pgxp_plain_mask = 0;
    if (s_gen++ != 0xFFFFFFFFu) return;
    // The generation wrapped: a stamp of any old value could come current again, so every bank is
    // cleared (and a checkpoint can no longer restore what it recorded).
    checkpoint_mark_lossy();
    if (s_ram) std::memset(static_cast<void*>(s_ram), 0, size_t(kMemoryWords) * sizeof(PGXPValue));
    if (s_sources) std::memset(s_sources, 0, size_t(kTagCount) * sizeof(uint64_t));
    zero(s_scratch);
    zero(s_gpr);
    zero(s_gte);
    zero(s_gtc);
    zero(s_gpr_s);
    zero(s_gte_s);
    zero(s_gtc_s);
    s_gen = 1;
}

void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp_active) return;
    const Slot s = word_slot(address);
    if (!s.v) return;
    log_word(s);
    s.v->gen = 0;
}

void pgxp_write_owned(void) {}

int pgxp_suppress_begin(void) {
    ++s_suppress;
    apply_activity();
    return g_pgxp_active;
}

int pgxp_suppress_end(void) {
    if (s_suppress == 0) return 0;
    if (--s_suppress != 0) return int(s_suppress);
    if (s_deferred_invalidate) {
        s_deferred_invalidate = 0;
        pgxp_invalidate_all();
    }
    apply_activity();
    return g_pgxp_active;
}

// ---- Switches ---------------------------------------------------------------------------------------

int pgxp_set_enabled(int on) {
    on = on != 0;
    if (on) {
        store_ring_allocate();
        if (!allocate_ram()) {
            if (!s_enabled) return 0;
            on = 0;  // cannot happen while on (the bank is never freed), kept for the rule's sake
        } else if (s_enabled) {
            return 1;
        }
    } else if (!s_enabled) {
        return 0;
    }
    s_enabled = on;
    if (s_suppress) {
        s_deferred_invalidate = 1;
        g_pgxp_active = psx_pgxp_plain_enabled = 0;
    } else {
        pgxp_invalidate_all();
        apply_activity();
    }
    return s_enabled;
}

int pgxp_enabled(void) { return s_enabled; }
int pgxp_active(void) { return g_pgxp_active; }

int pgxp_set_source_tracking(int on) {
    on = on != 0;
    if (on) {
        if (!allocate_ram()) return 0;
        if (!s_sources) s_sources = static_cast<uint64_t*>(std::calloc(kTagCount, sizeof(uint64_t)));
        if (!s_sources) return 0;
        if (s_source_tracking) return 1;
    } else if (!s_source_tracking) {
        std::free(s_sources);
        s_sources = nullptr;
        return 1;
    }
    ++s_source_revision;
    s_source_tracking = on;
    pgxp_invalidate_all();
    apply_activity();
    if (!on) {
        std::free(s_sources);
        s_sources = nullptr;
    }
    return 1;
}

int pgxp_set_cpu_mode(int on) { return s_cpu_mode = on != 0; }
int pgxp_cpu_mode(void) { return s_cpu_mode; }

int pgxp_set_projection_tracking(int on) {
    on = on != 0;
    if (on != s_projection_tracking) {
        s_projection_tracking = on;
        pgxp_invalidate_all();
    }
    return s_projection_tracking;
}
int pgxp_projection_tracking(void) { return s_projection_tracking; }

float pgxp_set_tolerance(float pixels) { return s_tolerance = pixels; }
float pgxp_tolerance(void) { return s_tolerance; }
int pgxp_set_position_fallback(int on) { return s_position_fallback = on != 0; }
int pgxp_position_fallback(void) { return s_position_fallback; }
int pgxp_set_preserve_projection(int on) { return s_preserve_projection = on != 0; }
int pgxp_preserve_projection(void) { return s_preserve_projection; }
int pgxp_set_culling(int on) { return s_culling = on != 0; }
int pgxp_culling(void) { return s_culling; }

int pgxp_mod_request(int want, int cpu, int cull) {
    s_mod_request = want != 0;
    s_mod_request_cpu = s_mod_request && cpu;
    s_mod_request_cull = s_mod_request && cull;
    return s_mod_request_cull;
}

int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = s_mod_request_cpu;
    if (cull) *cull = s_mod_request_cull;
    return s_mod_request;
}

int pgxp_mod_request_take(uint32_t* cpu, uint32_t* cull) {
    if (cpu) *cpu = uint32_t(s_mod_request_cpu);
    if (cull) *cull = uint32_t(s_mod_request_cull);
    const int r = s_mod_request;
    s_mod_request = s_mod_request_cpu = s_mod_request_cull = 0;
    return r;
}

void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = s_stats;
}

void pgxp_get_hook_stats(PgxpHookStats* out) {
    if (out) *out = s_hook_stats;
}

}  // extern "C"
