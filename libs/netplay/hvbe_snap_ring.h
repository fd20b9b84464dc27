// hvbe_snap_ring.h — a bounded set of machine snapshots keyed by tick, for rollback and rewind.
//
// The ring holds up to `depth` snapshots (opaque byte blobs; here machine-state images), at most
// one per tick. Storing into a full ring evicts the smallest tick, whatever order the ticks came
// in. Every blob is a malloc-family heap block owned by the ring from the moment it is stored.
//
// A capture avoids allocating: it hands the ring's spare buffer and its capacity to the caller's
// callback, which writes a snapshot into it (growing it with realloc when it must); the ring files
// that buffer under the tick and keeps the buffer it displaced (a replaced, evicted or dropped
// snapshot's) as the next spare. A steady stream of captures, rollbacks' drops among them,
// therefore reuses the same few allocations.
//
// Callers: the netplay rollback controller (capture at scheduled ticks, peek and drop on a
// rollback), rewind and the machine-state image's ring capture. Every call accepts a null ring and
// then does nothing and answers 0 or null. One thread at a time; the ring has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct HvbeSnapRing;

// Writes the snapshot of `tick` into *buffer (capacity *capacity, both in and out; a null buffer
// comes with capacity 0), growing or replacing the heap buffer when it is too small, and sets
// *length to the bytes written; nonzero on success.
typedef int (*HvbeSnapCaptureFn)(void* user, uint32_t tick, uint8_t** buffer, size_t* capacity,
                                 size_t* length);

// The callback form of saving and loading: `save` allocates a new heap blob holding the snapshot
// of `tick` (nonzero with the blob and its size); `load` restores the machine from a blob.
typedef struct HvbeSnapRingIo {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** blob, size_t* size);
    int (*load)(void* user, uint32_t tick, const uint8_t* blob, size_t size);
} HvbeSnapRingIo;

// A ring of `depth` entries: 0 gives 40, above 512 gives 512. Null when memory runs out.
HvbeSnapRing* hvbe_snap_ring_create(uint32_t depth);
// Frees every snapshot, the spare and the ring.
void hvbe_snap_ring_destroy(HvbeSnapRing* ring);
// Frees every snapshot and buffer, the spare's too; the ring stays usable with its depth.
void hvbe_snap_ring_clear(HvbeSnapRing* ring);
uint32_t hvbe_snap_ring_depth(const HvbeSnapRing* ring);
uint32_t hvbe_snap_ring_count(const HvbeSnapRing* ring);
int hvbe_snap_ring_has(const HvbeSnapRing* ring, uint32_t tick);

// Takes a heap blob the caller allocated; from then on it is the ring's. 1 when stored; a null
// blob or zero size give 0 and leave the blob with the caller.
int hvbe_snap_ring_store(HvbeSnapRing* ring, uint32_t tick, uint8_t* blob, size_t size);
// Captures the snapshot of `tick` through `capture` into the spare buffer and files it. 0 (nothing
// filed, every entry untouched, the buffer the callback handed back kept as the spare) when the
// callback fails, writes nothing, or reports more bytes than the buffer holds.
int hvbe_snap_ring_capture(HvbeSnapRing* ring, uint32_t tick, HvbeSnapCaptureFn capture, void* user);
// Gives the spare and every free entry a buffer of at least `capacity` bytes, its pages touched,
// so that the captures filling the ring write into memory already there; 0 when memory ran out
// (the buffers given so far are kept). Entries in use are left as they are.
int hvbe_snap_ring_reserve(HvbeSnapRing* ring, size_t capacity);
// Stores what `io->save` produces; 0 when it fails or produces nothing.
int hvbe_snap_ring_save(HvbeSnapRing* ring, uint32_t tick, const HvbeSnapRingIo* io);
// The snapshot of `tick`, still the ring's (valid until that entry changes), or null; *size (may
// be null) gets its length, 0 when absent.
const uint8_t* hvbe_snap_ring_peek(const HvbeSnapRing* ring, uint32_t tick, size_t* size);
// `io->load` on the snapshot of `tick`, which stays in the ring; 0 when absent.
int hvbe_snap_ring_load(const HvbeSnapRing* ring, uint32_t tick, const HvbeSnapRingIo* io);
// Drops the snapshot of `tick` (its buffer kept for a later capture): 1, or 0 when absent.
int hvbe_snap_ring_drop_tick(HvbeSnapRing* ring, uint32_t tick);
// Drops every snapshot of a tick after `tick`, as above; how many.
int hvbe_snap_ring_drop_after(HvbeSnapRing* ring, uint32_t tick);
// The smallest / largest tick held; 0 when empty (check the count to tell that from tick 0).
uint32_t hvbe_snap_ring_oldest_tick(const HvbeSnapRing* ring);
uint32_t hvbe_snap_ring_newest_tick(const HvbeSnapRing* ring);

}  // extern "C"
