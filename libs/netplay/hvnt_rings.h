// hvnt_rings.h — the session's input ring: 128 ticks of one seat's input packets.
//
// The frame of tick t lives in slot t mod 128, so a newer tick overwrites the one 128 ticks older
// and a lookup only answers for the exact tick it holds. Plain fixed-size record, no allocation.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_protocol.h"

extern "C" {

#define HVNT_RING_SLOTS 128

typedef struct HvntPacketRing {
    HvntInputPacket slots[HVNT_RING_SLOTS];
} HvntPacketRing;

// Zeroes every slot.
void hvnt_ring_clear(HvntPacketRing* ring);
// Copies the frame into slot tick mod 128 when its `valid` is set; otherwise does nothing.
void hvnt_ring_store(HvntPacketRing* ring, const HvntInputPacket* frame);
// 1 and a copy (when `out` is given) when the slot holds exactly that tick, else 0.
int hvnt_ring_get(const HvntPacketRing* ring, uint32_t tick, HvntInputPacket* out);
// 1 when the slot of `tick` holds a later tick: `tick` has left the ring's window, and its slot
// belongs to the newer tick.
int hvnt_ring_superseded(const HvntPacketRing* ring, uint32_t tick);
// The newest tick among valid slots (by distance, so across the counter's wrap too), 0 when none
// is valid.
uint32_t hvnt_ring_highest_valid(const HvntPacketRing* ring);

}  // extern "C"
