// debug_store_state.h — the state of the debug server's store and I/O hooks that the hot paths
// test or write in place: the switches, the write fingerprint, the all-store ring, the
// write-interest map and the one-frame access record's armed frame.
//
// The debug server's traces own it and are the only ones to change it outside the store paths
// (debug/debug_server_traces.cpp); the hook's inline steps are debug/debug_store_hook.h. It lives
// in the core because the bus's inline stores, the interpreter and generated code test it on every
// access, so a program without the debug library finds every hook off.
#pragma once

#include <cstdint>

// A circular ring of N entries with its head and sequence, reset together: the entry with seq n
// sits in slot n mod N while it survives.
template <typename E, uint32_t N> struct DebugRing {
    static constexpr uint32_t kCapacity = N;
    E* slots = nullptr;
    uint32_t head = 0;
    uint64_t seq = 0;
    E& next() {
        E& e = slots[head];
        e.seq = seq++;
        if constexpr ((N & (N - 1)) == 0) head = (head + 1) & (N - 1);
        else head = head + 1 == N ? 0 : head + 1;
        return e;
    }
    uint32_t available() const { return seq < N ? uint32_t(seq) : N; }
    // The i-th entry visited: oldest first (from slot 0 before the ring wraps, from the head after)
    // or newest first from head - 1.
    const E& visit(uint32_t i, bool newest) const {
        if (newest) return slots[(head + N - 1 - (i % N)) % N];
        return slots[seq < N ? i : (head + i) % N];
    }
};

// One entry of the all-store ring: every store that the hook records, in compact form.
struct DebugAllStoreEntry {
    uint64_t seq;
    uint32_t addr, nw, pc, ra, frame;
    uint8_t w;
};

// Fingerprint words, in reply order.
struct DebugFingerprint {
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
};

extern "C" {
// Nonzero while debug_server_trace_write_check has a write watch to check (the inline RAM store
// paths call the bus while it is set).
extern int g_debug_write_watch_active;
// Nonzero while the store hook has duties on every store, which the inline RAM store paths then
// do in place: kStoreHookAll once the write history is set up and FMV quiet is off (the whole
// hook), kStoreHookQuiet while FMV quiet is on and the server listens (the "qc" count only).
enum : int { kStoreHookOff = 0, kStoreHookAll = 1, kStoreHookQuiet = 2 };
extern int g_debug_store_hook_on;
// Nonzero while the I/O read hook has something to record: read ranges with a listening server to
// dump them (the read ring is only ever read through the server), or the access record armed; zero
// while FMV quiet is on. The bus tests it before the call, so reads cost one branch otherwise.
extern int g_debug_mmio_read_hook_on;
// The write fingerprint the "frame_fingerprint" command reads.
extern DebugFingerprint s_fp;
// Nonzero while the fingerprint words follow the stores: only while the debug server listens, as
// only its "frame_fingerprint" command reads them, and the server starts with the session.
extern int g_debug_fingerprint_on;
// The all-store ring (no slots before the write history is set up).
extern DebugRing<DebugAllStoreEntry, 4194304> g_debug_all_stores;
// Register 31 of the traced CPU, or a zero word while no CPU is attached.
extern const uint32_t* g_debug_trace_ra;
// The write-interest map: one byte of trace bits per 4 KiB page of the first 8 MiB, then the
// scratchpad's byte; rebuilt at the next store once a range table changed.
extern uint8_t g_debug_write_interest[2049];
extern int g_debug_write_interest_dirty;
// Access record of one frame (armed frame < 0: disarmed).
extern int64_t s_rec_frame;
}  // extern "C"
