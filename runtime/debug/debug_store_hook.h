// debug_store_hook.h — the store hook's work for a RAM store, inline, so that the hot store paths
// (the bus's inline RAM store, which the interpreter and generated code use) do it in place: every
// guest store reaches the hook in every run, and a call with its register saves costs about as
// much as the work itself.
//
// debug_server_trace_write_check (debug_server.h) is the whole hook; it runs this same code for RAM
// addresses once its render-pass and FMV-quiet tests have passed. The state here belongs to the
// debug server's traces (debug_server_traces.cpp); only that module changes it outside the store
// path. It is the core's (core/debug_store_state.h), whose store paths test it in place, and the
// hook's rare steps are reached through the services record (debug_services.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/core/debug_store_state.h"
#include "runtime/core/frame_count.h"
#include "runtime/debug/debug_server.h"

extern "C" {
void debug_access_record_append(uint8_t kind, uint32_t addr, uint32_t value, uint32_t pc);
void debug_server_write_interest_rebuild(void);
void debug_server_trace_write_optional(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width, uint32_t bits);
// Appends one store to the card trace ring (debug_server_sio.cpp).
void card_trace_record(uint32_t phys, uint32_t old_word, uint32_t new_value, uint32_t width);
}

// The card driver's variables whose stores the card trace keeps, bounds included.
inline constexpr uint32_t kCardTraceWindows[6][2] = {{0x72F0, 0x72F3}, {0x7520, 0x7523}, {0x7528, 0x752F},
                                                     {0x9F20, 0x9F3F}, {0xB9D0, 0xB9EF}, {0xE028, 0xE0EB}};
inline constexpr uint32_t kCardTraceLo = 0x72F0, kCardTraceHi = 0xE0EB;

inline bool debug_in_card_trace_window(uint32_t addr) {
    for (const auto& w : kCardTraceWindows)
        if (addr - w[0] <= w[1] - w[0]) return true;
    return false;
}

inline constexpr uint64_t kDebugFnvPrime = 0x100000001B3ull;

inline uint64_t debug_splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// One store into the all-store ring.
[[gnu::always_inline]] inline void debug_all_stores_append(uint32_t addr, uint32_t nw, uint32_t pc, uint32_t frame,
                                                           uint32_t width) {
    DebugAllStoreEntry& e = g_debug_all_stores.next();
    e.addr = addr;
    e.nw = nw;
    e.pc = pc;
    e.ra = *g_debug_trace_ra;
    e.frame = frame;
    e.w = uint8_t(width);
}

// The armed frame is compared unsigned: a disarmed record (-1) never meets a frame number.
inline bool debug_access_record_armed_now(uint64_t frame) { return uint64_t(s_rec_frame) == frame; }

// Whether word stores to RAM offsets lo..hi (within one page) need nothing of the hook but their
// all-store entries, with FMV quiet off: no card-trace window near them, the fingerprint not kept,
// the access record not armed for this frame and the page of no interest to the range-filtered
// traces (whose map is brought up to date here, as the first store would).
inline bool debug_store_hook_run_ring_only(uint32_t lo, uint32_t hi) {
    if (hi >= kCardTraceLo && lo <= kCardTraceHi) return false;
    if (g_debug_fingerprint_on || debug_access_record_armed_now(s_frame_count)) return false;
    if (g_debug_write_interest_dirty) [[unlikely]]
        debug_server_write_interest_rebuild();
    return g_debug_write_interest[lo >> 12] == 0;
}

// The all-store entries of n word stores at once, word k at RAM offset off + at[k] with the value
// x[k] and the PC last_pc - 4 * (n - 1 - k): what n appends leave, with the ring's position and
// the shared fields read and written once.
inline void debug_all_stores_append_words(uint32_t off, const uint16_t* at, const uint32_t* x, uint32_t n, uint32_t last_pc) {
    auto& r = g_debug_all_stores;
    static_assert((r.kCapacity & (r.kCapacity - 1)) == 0, "the ring wraps by a mask");
    DebugAllStoreEntry* const slots = r.slots;
    if (!slots) return;
    const uint32_t ra = *g_debug_trace_ra, frame = uint32_t(s_frame_count);
    uint32_t head = r.head;
    uint64_t seq = r.seq;
#if defined(__SSE2__)
    // An entry's second half (pc, ra, frame, w and the zero padding the zero-filled ring holds)
    // differs from word to word only in the PC, 4 apart: kept in a register and stored whole, so
    // each entry takes three stores instead of seven.
    static_assert(sizeof(DebugAllStoreEntry) == 32 && offsetof(DebugAllStoreEntry, addr) == 8 &&
                      offsetof(DebugAllStoreEntry, pc) == 16 && offsetof(DebugAllStoreEntry, w) == 28,
                  "an entry is seq, addr and nw, then pc, ra, frame and w");
    __m128i tail = _mm_set_epi32(4, int(frame), int(ra), int(last_pc - 4 * (n - 1)));
    const __m128i step = _mm_set_epi32(0, 0, 0, 4);
    for (uint32_t k = 0; k < n; ++k) {
        char* const e = reinterpret_cast<char*>(&slots[head]);
        const uint64_t addr_nw = uint64_t(x[k]) << 32 | ((off + at[k]) & 0x7FFFFFu);
        std::memcpy(e, &seq, 8);
        std::memcpy(e + 8, &addr_nw, 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + 16), tail);
        tail = _mm_add_epi32(tail, step);
        ++seq;
        head = (head + 1) & (r.kCapacity - 1);
    }
#else
    for (uint32_t k = 0; k < n; ++k) {
        DebugAllStoreEntry& e = slots[head];
        e.seq = seq++;
        e.addr = (off + at[k]) & 0x7FFFFFu;
        e.nw = x[k];
        e.pc = last_pc - 4 * (n - 1 - k);
        e.ra = ra;
        e.frame = frame;
        e.w = 4;
        head = (head + 1) & (r.kCapacity - 1);
    }
#endif
    r.head = head;
    r.seq = seq;
}

// The hook's steps for a store to RAM (addr below the RAM size, at most 8 MiB, so always on the
// interest map), for callers that know no render pass is active and FMV quiet is off: the
// fingerprint while the server listens, the access record, the all-store append, then the
// range-filtered traces when the page is of interest to one of them. A store to one of the card
// driver's variables goes to the card trace first.
[[gnu::always_inline]] inline void debug_store_hook_ram(uint32_t addr, uint32_t old_value, uint32_t new_value, uint32_t width) {
    // One comparison for the span of the card windows; the six exact ones only inside it.
    if (addr - kCardTraceLo <= kCardTraceHi - kCardTraceLo) [[unlikely]] {
        if (debug_in_card_trace_window(addr)) card_trace_record(addr, old_value, new_value, width);
    }
    const uint32_t pc = g_debug_last_store_pc;
    const uint64_t frame = s_frame_count;
    if (g_debug_fingerprint_on) [[unlikely]] {
        DebugFingerprint& fp = s_fp;
        fp.wr = ((fp.wr ^ addr) * kDebugFnvPrime ^ new_value) * kDebugFnvPrime;
        fp.pc = (fp.pc ^ pc) * kDebugFnvPrime;
        ++fp.wc;
        fp.ws += debug_splitmix64((uint64_t(addr) << 32) | new_value);
    }
    if (debug_access_record_armed_now(frame)) [[unlikely]]
        g_debug_services.access_record_append(0, addr, new_value, pc);
    if (g_debug_all_stores.slots) [[likely]] debug_all_stores_append(addr, new_value, pc, uint32_t(frame), width);
    if (g_debug_write_interest_dirty) [[unlikely]]
        g_debug_services.write_interest_rebuild();
    // The transition trace records changes only: an unchanged value drops its bit (1).
    const uint32_t bits = g_debug_write_interest[addr >> 12] & ~uint32_t(old_value == new_value);
    if (bits) [[unlikely]]
        g_debug_services.trace_write_optional(addr, old_value, new_value, uint8_t(width), bits);
}
