// present_thread.h — the present thread and its frame slots.
//
// Swapping buffers can block for a whole display refresh. With the present thread the OpenGL
// presenter renders each finished picture into one of 2 to 4 frame slots on the render thread and
// hands the slot over with `pt_submit`; this thread presents it (blit and swap on its own, shared
// GL context) while the render thread goes on with the next frame in another slot. This module is
// the slot bookkeeping and the thread; what a slot holds and how it is presented belong to the
// callbacks. Slots cycle free -> current (the producer renders into it) -> queued -> presenting ->
// free.
//
// Tokens are opaque 64-bit values, 0 = none (the GL presenter passes sync objects): the producer
// gives a submit token with each slot, `present` returns a release token that goes back to the
// producer when it reuses the slot, and `dispose` destroys tokens nobody takes.
//
// Threads: the producer (the render thread) calls pt_submit, pt_current and pt_optional_room; the
// owner calls pt_start, pt_stop, pt_drain and pt_get_stats; any thread may ask pt_stop_pending.
// One lock guards every field; the callbacks run outside it. The present thread runs one priority
// step above normal where the host allows it.
#pragma once

#include <cstdint>

inline constexpr int kPresentThreadMaxSlots = 4;

struct PresentThreadConfig {
    int32_t slots = 2;  // 2 to 4
    // 1: make the present thread's GL context current (non-zero on success); 0: release it.
    int (*ctx)(void* user, int current) = nullptr;
    // Presents the slot; the returned token goes back to the producer when it reuses the slot.
    uint64_t (*present)(void* user, int slot, uint64_t submit_token) = nullptr;
    // Destroys a release token nobody takes (may be missing).
    void (*dispose)(void* user, uint64_t release_token) = nullptr;
    void* user = nullptr;
};

struct PresentThreadStats {
    uint64_t submits;
    uint64_t presents;
    uint64_t waits;  // submits that had to wait for a free slot
    uint64_t wait_ns;
    uint64_t swap_ns_total;  // time spent in `present`
    uint64_t swap_ns_max;
    int32_t slots;
    int32_t queued_high;  // the largest queue length seen
};

// 1 when the thread runs with a current context. Refused (0) when running, for a missing config,
// ctx or present, slots outside 2..4, a thread that cannot be created, or a context that could not
// be made current on it. Slot 0 starts as the current slot.
int pt_start(const PresentThreadConfig* config);
// Ends and joins the thread; everything queued is presented first, then the release tokens left in
// the slots go to `dispose`.
void pt_stop();
int pt_running();
// 1 from the moment pt_stop has asked the thread to end until the thread has ended: the slots still
// queued then are being presented before it goes. For tests.
int pt_stop_pending();
// The slot the producer renders into, -1 when not running.
int pt_current();
// Queues the current slot with its submit token and returns the next current slot (-1 when not
// running), blocking until one is free. The slot's release token goes to release_out (to `dispose`
// without it); wait_out gets how long the call waited for a slot (0 when it did not). Both outputs
// are cleared first and may be null.
int pt_submit(uint64_t submit_token, uint64_t* release_out, uint64_t* wait_out);
// 1 when an optional extra present may be submitted without waiting: at least two slots free, none
// presenting and nothing queued.
int pt_optional_room();
// Blocks until no slot is queued or presenting.
void pt_drain();
// Zeros when the thread was never started.
void pt_get_stats(PresentThreadStats* out);
