// psx_icache.cpp — instruction cache tag store, fetch accounting, isolated stores and the shadow
// copies used by the overlay loader's replay diff.
#include "runtime/core/psx_icache.h"

#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/state/section_cursor.h"

extern "C" {
uint32_t g_psx_icache_tv[1024];
uint32_t g_psx_icache_generation;
int g_psx_icache_active = -1;
}

namespace {

constexpr uint32_t kInvalid = 2;
constexpr uint32_t kUncachedBase = 0xA0000000u;  // KSEG1 and above bypass the cache
constexpr uint32_t kUncachedCost = 4;

enum ShadowState { kShadowIdle = 0, kShadowRecorded = 1, kShadowReplaying = 2 };

int s_env_enabled = -1;
int s_icache_shadow_state = kShadowIdle;
uint32_t s_shadow_recorded[1024];
uint32_t s_shadow_live[1024];

inline uint32_t& entry(uint32_t address) { return g_psx_icache_tv[(address >> 2) & 0x3FF]; }

// During the lockstep replay only the shadow replay touches the cache; with the switch off nothing does.
inline bool model_active() {
    if (g_ls_replay_active && s_icache_shadow_state != kShadowReplaying) return false;
    return g_psx_icache_active > 0;
}

void fetch(CPUState* ctx, uint32_t pc) {
    if (!model_active()) return;
    if (entry(pc) == pc) return;

    // A refill stalls the pipeline: any load overlap in progress is lost.
    ctx->load_latency_left[ctx->latency_reg <= 32 ? ctx->latency_reg : 32] = 0;
    ctx->latency_reg = 0;

    uint32_t cost = kUncachedCost;
    if (pc < kUncachedBase) {
        const uint32_t line = pc & ~0xFu;
        const uint32_t word = (pc >> 2) & 3;
        for (uint32_t w = 0; w < 4; ++w) {
            const uint32_t address = line | (w * 4);
            entry(address) = w >= word ? address : (address | kInvalid);
        }
        ++g_psx_icache_generation;
        cost = 7 - word;  // the refill runs from the missed word to the end of the line
    }
    const uint32_t scaled = psx_cycles_scale(cost);
    if (scaled) psx_advance_cycles(scaled);
}

}  // namespace

extern "C" void psx_icache_fetch(CPUState* ctx, uint32_t pc) { fetch(ctx, pc); }
extern "C" void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) { fetch(ctx, pc); }
extern "C" void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) { fetch(ctx, pc); }

extern "C" void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value) {
    if (!model_active()) return;
    if (!(cache_control & (1u << 11)) || !(cache_control & 0x7u)) return;
    // Tag test mode writes the valid bits from the stored value; invalidate and lock clear them.
    const uint32_t valid = (cache_control & 0x4u) ? ((value << ((address & 3) * 8)) & 0xFu) : 0;
    const uint32_t line = address & ~0xFu;
    for (uint32_t w = 0; w < 4; ++w) {
        const uint32_t a = line | (w * 4);
        entry(a) = (valid & (1u << w)) ? a : (a | kInvalid);
    }
    ++g_psx_icache_generation;
}

extern "C" int psx_icache_enabled(void) {
    if (s_env_enabled < 0) s_env_enabled = vessik_env_record().core.icache.value_or(true) ? 1 : 0;
    return s_env_enabled;
}

extern "C" void psx_icache_reset(void) {
    g_psx_icache_active = psx_icache_enabled();
    for (uint32_t& e : g_psx_icache_tv) e = 1;
    ++g_psx_icache_generation;
}

extern "C" void psx_icache_restore_tags(const uint32_t tags[1024]) {
    std::memcpy(g_psx_icache_tv, tags, sizeof g_psx_icache_tv);
    ++g_psx_icache_generation;
}

extern "C" uint32_t psx_icache_snapshot_bytes(void) { return kIcacheSnapshotBytes; }

extern "C" uint32_t psx_icache_snapshot_write(uint8_t* out, uint32_t capacity) {
    if (!out || capacity < kIcacheSnapshotBytes) return 0;
    SectionCursor c = SectionCursor::writer(out, kIcacheSnapshotBytes);
    c.put_u32s(g_psx_icache_tv, 1024);
    return c.written(kIcacheSnapshotBytes);
}

extern "C" int psx_icache_snapshot_read(const uint8_t* in, uint32_t length) {
    if (!in || length != kIcacheSnapshotBytes) return 0;
    // Read in place: the length is the whole table, so the read cannot stop half way.
    SectionCursor::reader(in, length).get_u32s(g_psx_icache_tv, 1024);
    ++g_psx_icache_generation;  // as psx_icache_restore_tags: the tags changed
    return 1;
}

extern "C" bool psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != kShadowIdle) return false;
    std::memcpy(s_shadow_recorded, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = kShadowRecorded;
    return true;
}

extern "C" int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != kShadowRecorded) return 0;
    std::memcpy(s_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_shadow_recorded, sizeof g_psx_icache_tv);
    ++g_psx_icache_generation;
    s_icache_shadow_state = kShadowReplaying;
    return 1;
}

extern "C" void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != kShadowReplaying) return;
    std::memcpy(g_psx_icache_tv, s_shadow_live, sizeof g_psx_icache_tv);
    ++g_psx_icache_generation;
    s_icache_shadow_state = kShadowIdle;
}

extern "C" void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == kShadowReplaying) {
        std::memcpy(g_psx_icache_tv, s_shadow_live, sizeof g_psx_icache_tv);
        ++g_psx_icache_generation;
    }
    s_icache_shadow_state = kShadowIdle;
}
