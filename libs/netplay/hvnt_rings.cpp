// hvnt_rings.cpp — the 128-tick input ring (see hvnt_rings.h).
#include "libs/netplay/hvnt_rings.h"

#include <cstring>

void hvnt_ring_clear(HvntPacketRing* ring) {
    if (ring) std::memset(ring, 0, sizeof(*ring));
}

void hvnt_ring_store(HvntPacketRing* ring, const HvntInputPacket* frame) {
    if (!ring || !frame || !frame->valid) return;
    ring->slots[frame->tick % HVNT_RING_SLOTS] = *frame;
}

int hvnt_ring_get(const HvntPacketRing* ring, uint32_t tick, HvntInputPacket* out) {
    if (!ring) return 0;
    const HvntInputPacket& slot = ring->slots[tick % HVNT_RING_SLOTS];
    if (!slot.valid || slot.tick != tick) return 0;
    if (out) *out = slot;
    return 1;
}

int hvnt_ring_superseded(const HvntPacketRing* ring, uint32_t tick) {
    if (!ring) return 0;
    const HvntInputPacket& slot = ring->slots[tick % HVNT_RING_SLOTS];
    // Ticks compare by their distance: a tick just past the counter's wrap, whose slot holds one
    // from before it, is not superseded.
    return slot.valid && int32_t(slot.tick - tick) > 0 ? 1 : 0;
}

uint32_t hvnt_ring_highest_valid(const HvntPacketRing* ring) {
    uint32_t best = 0;
    bool any = false;
    if (!ring) return 0;
    // By distance, as above: past the counter's wrap the ticks just after it are the newest.
    for (const HvntInputPacket& slot : ring->slots)
        if (slot.valid && (!any || int32_t(slot.tick - best) > 0)) {
            best = slot.tick;
            any = true;
        }
    return best;
}
