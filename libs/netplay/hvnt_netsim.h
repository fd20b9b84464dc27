// hvnt_netsim.h — the link simulator: a debugging aid that delays, jitters and drops the
// datagrams a transport receives.
//
// It exists only when the environment asks for it (`HVNT_SIM_LATENCY_MS`, `HVNT_SIM_JITTER_MS`,
// `HVNT_SIM_LOSS_PCT`, `HVNT_SIM_SEED`, read at each creation) and acts on one side's receive path
// only: the peer adds its own. Its generator is seeded, so a given seed drops the same datagrams
// in every run. The whole hold table (8,514 slots of 1,200 bytes, about 10 MB) is allocated at
// creation and never again; hold and due look only at the slots below the highest one in use, and
// due returns at once while nothing can be due yet. It prints its settings when engaged, every
// 10 s while it runs, on an overflow and when released, on standard error with the prefix
// "hvnt: ". Its times come from the monotonic clock unless its owner gives it another
// (`hvnt_netsim_set_clock`).
//
// Only the transport (hvnt_transport) calls it, on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_platform.h"

extern "C" {

#define HVNT_NETSIM_SLOTS 8514
#define HVNT_NETSIM_SLOT_BYTES 1200
#define HVNT_NETSIM_LATENCY_CEILING_MS 2000
#define HVNT_NETSIM_LOSS_CEILING_PCT 90

// A millisecond clock with its context.
typedef uint64_t (*HvntNetsimClock)(void* user);

typedef struct HvntNetsimSlot {
    uint8_t bytes[HVNT_NETSIM_SLOT_BYTES];
    uint64_t length;
    uint64_t due_ms;      // monotonic milliseconds
    HvntSockAddr source;  // all zero when the receive had none
    int32_t in_use;
} HvntNetsimSlot;

typedef struct HvntNetsim {
    HvntNetsimSlot slots[HVNT_NETSIM_SLOTS];
    uint32_t latency_ms;
    uint32_t jitter_ms;
    uint32_t loss_pct;
    uint32_t rng;  // xorshift32 state
    uint64_t next_heartbeat_ms;
    uint64_t held;      // datagrams ever queued
    uint64_t overflow;  // passed on undelayed because every slot was busy
    uint64_t dropped;   // simulated losses
    uint32_t queue;     // slots in use
    uint32_t peak_queue;
    HvntNetsimClock clock;  // null: the monotonic clock
    void* clock_user;
    uint32_t high;         // every slot in use lies below this one (a free slot is taken lowest first)
    uint64_t next_due_ms;  // no held datagram is due before this time
} HvntNetsim;

// A simulator configured from the environment, or null when none is asked for (latency and loss
// both unset or 0), the latency exceeds its ceiling, or memory runs out.
HvntNetsim* hvnt_netsim_create(void);
// Prints the release line and frees the simulator; null is ignored.
void hvnt_netsim_destroy(HvntNetsim* sim);
// Offers a received datagram (1..1200 bytes, `source` may be null): 1 when it was taken (queued
// or dropped as a simulated loss), 0 when the caller must deliver it itself (hold table full).
int hvnt_netsim_hold(HvntNetsim* sim, const uint8_t* data, size_t length,
                     const HvntSockAddr* source);
// The earliest held datagram whose time has come, copied into `buf`: its length, or 0. One too
// long for `capacity` is dropped with a line (a caller fault). `source` may be null.
int hvnt_netsim_due(HvntNetsim* sim, uint8_t* buf, size_t capacity, HvntSockAddr* source);
// Reprints the settings line every 10 s.
void hvnt_netsim_heartbeat(HvntNetsim* sim);
// Times holds, dues and heartbeats by `clock` from now on (null: the monotonic clock), so that a
// session driven by its own clock sees the configured delays on that clock.
void hvnt_netsim_set_clock(HvntNetsim* sim, HvntNetsimClock clock, void* user);

}  // extern "C"
