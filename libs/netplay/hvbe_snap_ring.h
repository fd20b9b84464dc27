// hvbe_snap_ring.h — a ring of machine snapshots keyed by tick, for rollback and rewind.
//
// The ring holds up to `depth` images, each a heap buffer (a malloc-family allocation) with its
// length, and one spare buffer. A capture hands the spare buffer and its capacity to the caller's
// callback, which writes an image into it (growing it with realloc when it must) and reports the
// length; the ring then files that buffer under the tick (in place of an image with the same tick,
// else in a free slot, else in place of the oldest, lowest tick) and keeps the buffer it displaced
// as the new spare. A steady stream of captures therefore reuses the same few allocations.
//
// Callers: the netplay rollback (capture each tick, peek and drop on a rollback) and rewind
// (capture every few frames). One thread at a time; the ring has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct HvbeSnapRing;

// Writes one image into *buffer (capacity *capacity, both in/out, buffer possibly null) and sets
// *length; nonzero on success.
typedef int (*HvbeSnapCaptureFn)(void* user, uint8_t** buffer, size_t* capacity, size_t* length);

// A ring of depth 1 to 512 (0 gives 40); null for a larger depth or when memory runs out.
HvbeSnapRing* hvbe_snap_ring_create(uint32_t depth);
// Frees every image, the spare and the ring; null is ignored.
void hvbe_snap_ring_destroy(HvbeSnapRing* ring);
// Frees every image and the spare; the ring stays usable.
void hvbe_snap_ring_clear(HvbeSnapRing* ring);
uint32_t hvbe_snap_ring_depth(const HvbeSnapRing* ring);

// Calls `capture` with the spare buffer and files the result under `tick`; 0 (nothing filed, the
// buffer the callback handed back kept as the spare) when the callback fails or reports 0 bytes.
int hvbe_snap_ring_capture(HvbeSnapRing* ring, uint32_t tick, HvbeSnapCaptureFn capture, void* user);
// The image of `tick`, left in the ring (valid until the ring next changes), or null; *size gets
// its length (0 when absent).
const uint8_t* hvbe_snap_ring_peek(const HvbeSnapRing* ring, uint32_t tick, size_t* size);
// Frees the image of `tick` / of every tick after `tick`.
void hvbe_snap_ring_drop_tick(HvbeSnapRing* ring, uint32_t tick);
void hvbe_snap_ring_drop_after(HvbeSnapRing* ring, uint32_t tick);

}  // extern "C"
