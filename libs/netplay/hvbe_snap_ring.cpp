// hvbe_snap_ring.cpp — the snapshot ring (see hvbe_snap_ring.h).
#include "libs/netplay/hvbe_snap_ring.h"

#include <cstdlib>
#include <new>

namespace {

constexpr uint32_t kDefaultDepth = 40;
constexpr uint32_t kMaxDepth = 512;

struct Slot {
    bool used = false;
    uint32_t tick = 0;
    uint8_t* buffer = nullptr;  // kept when the slot is overwritten; freed when it is dropped
    size_t capacity = 0;
    size_t length = 0;
};

void release(Slot& s) {
    std::free(s.buffer);
    s = Slot{};
}

}  // namespace

struct HvbeSnapRing {
    uint32_t depth = 0;
    Slot* slots = nullptr;
    uint8_t* spare = nullptr;
    size_t spare_capacity = 0;
};

extern "C" {

HvbeSnapRing* hvbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kDefaultDepth;
    if (depth > kMaxDepth) return nullptr;
    auto* ring = new (std::nothrow) HvbeSnapRing;
    if (!ring) return nullptr;
    ring->slots = new (std::nothrow) Slot[depth];
    if (!ring->slots) {
        delete ring;
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void hvbe_snap_ring_clear(HvbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i) release(ring->slots[i]);
    std::free(ring->spare);
    ring->spare = nullptr;
    ring->spare_capacity = 0;
}

void hvbe_snap_ring_destroy(HvbeSnapRing* ring) {
    if (!ring) return;
    hvbe_snap_ring_clear(ring);
    delete[] ring->slots;
    delete ring;
}

uint32_t hvbe_snap_ring_depth(const HvbeSnapRing* ring) { return ring ? ring->depth : 0; }

int hvbe_snap_ring_capture(HvbeSnapRing* ring, uint32_t tick, HvbeSnapCaptureFn capture, void* user) {
    if (!ring || !capture) return 0;
    uint8_t* buffer = ring->spare;
    size_t capacity = ring->spare_capacity;
    size_t length = 0;
    const int ok = capture(user, &buffer, &capacity, &length);
    if (!ok || length == 0) {
        ring->spare = buffer;  // possibly grown: the next capture starts from it
        ring->spare_capacity = buffer ? capacity : 0;
        return 0;
    }
    // Same tick, else a free slot, else the lowest tick.
    Slot* target = nullptr;
    for (uint32_t i = 0; i < ring->depth && !target; ++i)
        if (ring->slots[i].used && ring->slots[i].tick == tick) target = &ring->slots[i];
    for (uint32_t i = 0; i < ring->depth && !target; ++i)
        if (!ring->slots[i].used) target = &ring->slots[i];
    if (!target) {
        target = &ring->slots[0];
        for (uint32_t i = 1; i < ring->depth; ++i)
            if (ring->slots[i].tick < target->tick) target = &ring->slots[i];
    }
    ring->spare = target->buffer;
    ring->spare_capacity = target->buffer ? target->capacity : 0;
    *target = Slot{true, tick, buffer, capacity, length};
    return 1;
}

const uint8_t* hvbe_snap_ring_peek(const HvbeSnapRing* ring, uint32_t tick, size_t* size) {
    if (size) *size = 0;
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        const Slot& s = ring->slots[i];
        if (s.used && s.tick == tick) {
            if (size) *size = s.length;
            return s.buffer;
        }
    }
    return nullptr;
}

void hvbe_snap_ring_drop_tick(HvbeSnapRing* ring, uint32_t tick) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick == tick) release(ring->slots[i]);
}

void hvbe_snap_ring_drop_after(HvbeSnapRing* ring, uint32_t tick) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > tick) release(ring->slots[i]);
}

}  // extern "C"
