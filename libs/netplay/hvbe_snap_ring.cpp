// hvbe_snap_ring.cpp — the snapshot ring (see hvbe_snap_ring.h).
#include "libs/netplay/hvbe_snap_ring.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vessik_assert.h"

namespace {

constexpr uint32_t kDefaultDepth = 40;
constexpr uint32_t kMaxDepth = 512;

struct Entry {
    int32_t in_use;
    uint32_t tick;
    uint8_t* blob;
    uint64_t size;
    uint64_t capacity;  // equal to size for stored blobs; may be larger for captured ones
};

void release(Entry& e) {
    std::free(e.blob);
    e = Entry{};
}

// A dropped snapshot's entry keeps the buffer, so the capture that fills the entry again writes
// into memory it already has (a fresh buffer would cost a page fault for every page it touches).
void retire(Entry& e) {
    e.in_use = 0;
    e.tick = 0;
    e.size = 0;
}

}  // namespace

struct HvbeSnapRing {
    Entry* entries;
    uint32_t depth;
    uint32_t count;
    uint32_t cursor;  // where the search for a free entry starts
    Entry spare;      // never in use: the reusable capture buffer
};

namespace {

Entry* find(const HvbeSnapRing* ring, uint32_t tick) {
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].in_use && ring->entries[i].tick == tick) return &ring->entries[i];
    return nullptr;
}

// The entry for `tick`: its own, else the next free one from the cursor, else the smallest tick
// (eviction by age of tick, not by order of arrival). `was_free` says whether count must grow.
Entry* choose(HvbeSnapRing* ring, uint32_t tick, bool* was_free) {
    *was_free = false;
    if (Entry* e = find(ring, tick)) return e;
    if (ring->count < ring->depth) {
        for (uint32_t n = 0; n < ring->depth; ++n) {
            const uint32_t i = (ring->cursor + n) % ring->depth;
            if (!ring->entries[i].in_use) {
                ring->cursor = (i + 1) % ring->depth;
                *was_free = true;
                return &ring->entries[i];
            }
        }
    }
    uint32_t victim = 0;
    bool any = false;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        if (!ring->entries[i].in_use) continue;
        if (!any || ring->entries[i].tick < ring->entries[victim].tick) victim = i;
        any = true;
    }
    VESSIK_ASSERT(any, "a full ring's count matches the entries in use");
    if (!any) return nullptr;
    ring->cursor = (victim + 1) % ring->depth;
    return &ring->entries[victim];
}

}  // namespace

extern "C" {

HvbeSnapRing* hvbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kDefaultDepth;
    if (depth > kMaxDepth) depth = kMaxDepth;
    auto* ring = new (std::nothrow) HvbeSnapRing{};
    if (!ring) return nullptr;
    ring->entries = new (std::nothrow) Entry[depth]{};
    if (!ring->entries) {
        delete ring;
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void hvbe_snap_ring_clear(HvbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i) release(ring->entries[i]);
    release(ring->spare);
    ring->count = 0;
    ring->cursor = 0;
}

void hvbe_snap_ring_destroy(HvbeSnapRing* ring) {
    if (!ring) return;
    hvbe_snap_ring_clear(ring);
    delete[] ring->entries;
    delete ring;
}

uint32_t hvbe_snap_ring_depth(const HvbeSnapRing* ring) { return ring ? ring->depth : 0; }
uint32_t hvbe_snap_ring_count(const HvbeSnapRing* ring) { return ring ? ring->count : 0; }
int hvbe_snap_ring_has(const HvbeSnapRing* ring, uint32_t tick) { return ring && find(ring, tick) ? 1 : 0; }

int hvbe_snap_ring_store(HvbeSnapRing* ring, uint32_t tick, uint8_t* blob, size_t size) {
    if (!ring || !blob || size == 0) return 0;
    bool was_free = false;
    Entry* e = choose(ring, tick, &was_free);
    if (!e) {
        std::free(blob);
        return 0;
    }
    std::free(e->blob);
    *e = Entry{1, tick, blob, size, size};
    if (was_free) ++ring->count;
    return 1;
}

int hvbe_snap_ring_capture(HvbeSnapRing* ring, uint32_t tick, HvbeSnapCaptureFn capture, void* user) {
    if (!ring || !capture) return 0;
    uint8_t* buffer = ring->spare.blob;
    size_t capacity = size_t(ring->spare.capacity);
    size_t length = 0;
    const int ok = capture(user, tick, &buffer, &capacity, &length);
    // Whatever the callback did to the buffer, it stays the spare until it is filed.
    ring->spare.blob = buffer;
    ring->spare.capacity = buffer ? capacity : 0;
    ring->spare.size = 0;
    if (!ok || !buffer || length == 0 || length > capacity) return 0;
    bool was_free = false;
    Entry* e = choose(ring, tick, &was_free);
    if (!e) return 0;
    ring->spare.blob = e->blob;
    ring->spare.capacity = e->blob ? e->capacity : 0;
    *e = Entry{1, tick, buffer, length, capacity};
    if (was_free) ++ring->count;
    return 1;
}

int hvbe_snap_ring_reserve(HvbeSnapRing* ring, size_t capacity) {
    if (!ring || capacity == 0) return 0;
    // A free entry (its retired buffer, if any) and the spare are the buffers captures write next.
    auto grow = [capacity](Entry& e) {
        if (e.blob && e.capacity >= capacity) return true;
        auto* buffer = static_cast<uint8_t*>(std::realloc(e.blob, capacity));
        if (!buffer) return false;
        std::memset(buffer, 0, capacity);  // the pages made present now, not by a capture
        e.blob = buffer;
        e.capacity = capacity;
        return true;
    };
    int ok = grow(ring->spare);
    for (uint32_t i = 0; i < ring->depth && ok; ++i)
        if (!ring->entries[i].in_use) ok = grow(ring->entries[i]);
    return ok;
}

int hvbe_snap_ring_save(HvbeSnapRing* ring, uint32_t tick, const HvbeSnapRingIo* io) {
    if (!ring || !io || !io->save) return 0;
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!io->save(io->user, tick, &blob, &size)) return 0;
    if (!blob || size == 0) {
        std::free(blob);  // handed over but empty: nothing to keep
        return 0;
    }
    return hvbe_snap_ring_store(ring, tick, blob, size);
}

const uint8_t* hvbe_snap_ring_peek(const HvbeSnapRing* ring, uint32_t tick, size_t* size) {
    if (size) *size = 0;
    const Entry* e = ring ? find(ring, tick) : nullptr;
    if (!e) return nullptr;
    if (size) *size = size_t(e->size);
    return e->blob;
}

int hvbe_snap_ring_load(const HvbeSnapRing* ring, uint32_t tick, const HvbeSnapRingIo* io) {
    if (!ring || !io || !io->load) return 0;
    const Entry* e = find(ring, tick);
    if (!e || !e->blob || e->size == 0) return 0;
    return io->load(io->user, tick, e->blob, size_t(e->size));
}

int hvbe_snap_ring_drop_tick(HvbeSnapRing* ring, uint32_t tick) {
    Entry* e = ring ? find(ring, tick) : nullptr;
    if (!e) return 0;
    retire(*e);
    VESSIK_ASSERT(ring->count > 0, "every snapshot the ring holds is counted");
    if (ring->count) --ring->count;
    return 1;
}

int hvbe_snap_ring_drop_after(HvbeSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    int dropped = 0;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        Entry& e = ring->entries[i];
        if (!e.in_use || e.tick <= tick) continue;
        retire(e);
        VESSIK_ASSERT(ring->count > 0, "every snapshot the ring holds is counted");
        if (ring->count) --ring->count;
        ++dropped;
    }
    return dropped;
}

uint32_t hvbe_snap_ring_oldest_tick(const HvbeSnapRing* ring) {
    if (!ring) return 0;
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        const Entry& e = ring->entries[i];
        if (e.in_use && (!any || e.tick < t)) t = e.tick, any = true;
    }
    return t;
}

uint32_t hvbe_snap_ring_newest_tick(const HvbeSnapRing* ring) {
    if (!ring) return 0;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].in_use && ring->entries[i].tick > t) t = ring->entries[i].tick;
    return t;
}

}  // extern "C"
