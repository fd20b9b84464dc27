// The snapshot ring: depth limits, filing by tick (same tick, free slot, smallest tick), the spare
// buffer handed to the next capture, failed and oversized captures, store, save and load through
// callbacks, peeks, drops, and no allocation in a steady stream of captures and rollbacks, nor in a
// first lap over reserved buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "libs/netplay/hvbe_mono_ms.h"
#include "libs/netplay/hvbe_snap_ring.h"
#include "tests/netplay/counting_alloc.h"

namespace {

// Writes `length` bytes of `value`, growing the buffer as a raw capture does; remembers the buffer
// it was handed.
struct Capture {
    uint8_t value = 0;
    size_t length = 16;
    bool fail = false;
    bool overstate = false;  // report one byte more than the buffer holds
    // Taken before any growth, so it is the address the ring passed in: null when there was no
    // spare, otherwise the spare itself. The image may end up at another address after the
    // realloc.
    uint8_t* handed = nullptr;
    uint32_t tick = 0;
    // Goes up only when the buffer was too small, so an unchanged count across a run shows that
    // each capture got a large enough buffer.
    int reallocs = 0;
};

// Stands in for a real capture: the ring lends a buffer and its capacity, and the callback may
// replace both through the pointers. The image is written here first and filed by the ring only
// after a return of 1 with a usable length.
int capture(void* user, uint32_t tick, uint8_t** buffer, size_t* capacity, size_t* length) {
    auto* c = static_cast<Capture*>(user);
    c->handed = *buffer;
    c->tick = tick;
    // Growth comes before the fail check on purpose, so a failing capture still leaves a larger
    // buffer behind. A null buffer with capacity 0 takes the same path, since realloc of null
    // allocates.
    if (*capacity < c->length) {
        *buffer = static_cast<uint8_t*>(std::realloc(*buffer, c->length));
        *capacity = c->length;
        ++c->reallocs;
    }
    // Returns before anything is written, with the length left unset.
    if (c->fail) return 0;
    std::memset(*buffer, c->value, c->length);
    *length = c->overstate ? *capacity + 1 : c->length;
    return 1;
}

// Gives 0 for a tick that is not held as well as for an image whose first byte is 0, so tests that
// rely on it capture nonzero values.
uint8_t first_byte(HvbeSnapRing* ring, uint32_t tick) {
    size_t n = 0;
    const uint8_t* p = hvbe_snap_ring_peek(ring, tick, &n);
    return p && n ? p[0] : 0;
}

TEST(SnapRing, DepthIsOneTo512AndZeroGivesForty) {
    struct Case {
        uint32_t asked, depth;
        bool made;
    };
    // Asking for 0 selects the default of 40; requests above 512 are clamped rather than refused,
    // so 513 and 1000 both still yield a ring.
    for (const Case c : {Case{0, 40, true}, Case{1, 1, true}, Case{512, 512, true}, Case{513, 512, true},
                         Case{1000, 512, true}}) {
        HvbeSnapRing* ring = hvbe_snap_ring_create(c.asked);
        EXPECT_EQ(ring != nullptr, c.made) << c.asked;
        EXPECT_EQ(hvbe_snap_ring_depth(ring), c.depth);
        EXPECT_EQ(hvbe_snap_ring_count(ring), 0u);
        hvbe_snap_ring_destroy(ring);
    }
}

TEST(SnapRing, FilesByTickAndReusesTheSpareBuffer) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(3);
    Capture c;
    // Three ticks exactly fill the depth of 3, each in a newly allocated buffer, so nothing has
    // been displaced when the loop ends.
    for (uint32_t tick = 10; tick < 13; ++tick) {
        c.value = uint8_t(tick);
        ASSERT_EQ(hvbe_snap_ring_capture(ring, tick, capture, &c), 1);
        EXPECT_EQ(c.handed, nullptr) << "no spare yet: every slot was free";
    }
    size_t n = 0;
    const uint8_t* oldest = hvbe_snap_ring_peek(ring, 10, &n);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(n, 16u);

    c.value = 13;
    // The callback runs before the new image is filed, so this capture still gets no spare. Filing
    // it then displaces tick 10, whose buffer becomes the spare that tick 14 is handed.
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 13, capture, &c), 1);
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 10, &n), nullptr) << "the lowest tick made room";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(first_byte(ring, 13), 13);

    c.value = 14;
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 14, capture, &c), 1);
    // Only the address is compared; tick 10's bytes must not be read through this pointer any
    // more, as its buffer now holds tick 14.
    EXPECT_EQ(c.handed, oldest) << "the displaced image's buffer is the next capture's spare";

    c.value = 99;
    // Replacing tick 12 swaps buffers instead of overwriting in place: the new image goes into the
    // spare left by tick 11, and the old buffer of 12 becomes the next spare, which tick 15 is
    // handed below.
    const uint8_t* before = hvbe_snap_ring_peek(ring, 12, &n);
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 12, capture, &c), 1);
    EXPECT_EQ(first_byte(ring, 12), 99) << "the same tick is replaced";
    EXPECT_NE(first_byte(ring, 13), 0);
    EXPECT_NE(first_byte(ring, 14), 0);
    c.value = 7;
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 15, capture, &c), 1);
    EXPECT_EQ(c.handed, before);
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, FailedCapturesFileNothingAndKeepTheGrownBuffer) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(2);
    Capture c;
    c.fail = true;
    c.length = 1000;
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 1, capture, &c), 0);
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 1, nullptr), nullptr);
    c.fail = false;
    // The callback itself returns 1 here, so the refusal comes from the ring's own check of the
    // length.
    c.length = 0;
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 1, capture, &c), 0) << "an empty image is a failure";
    EXPECT_NE(c.handed, nullptr) << "the buffer the failed capture grew is the spare";
    c.length = 8;
    c.value = 5;
    // This is the 1000-byte buffer from the first failure. It went through the empty capture as
    // well and has to come back a third time, now for an image of 8 bytes.
    uint8_t* spare = c.handed;
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 1, capture, &c), 1);
    EXPECT_EQ(c.handed, spare);
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 1, nullptr, &c), 0);
    EXPECT_EQ(hvbe_snap_ring_capture(nullptr, 1, capture, &c), 0);
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, DropsAndClear) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(8);
    Capture c;
    for (uint32_t tick = 1; tick <= 6; ++tick) {
        c.value = uint8_t(tick);
        ASSERT_EQ(hvbe_snap_ring_capture(ring, tick, capture, &c), 1);
    }
    hvbe_snap_ring_drop_tick(ring, 2);
    // The bound is exclusive: 5 and 6 go while 4 stays. With 2 dropped just before, that leaves 1,
    // 3 and 4.
    hvbe_snap_ring_drop_after(ring, 4);
    std::vector<uint32_t> kept;
    for (uint32_t tick = 1; tick <= 6; ++tick)
        if (hvbe_snap_ring_peek(ring, tick, nullptr)) kept.push_back(tick);
    EXPECT_EQ(kept, (std::vector<uint32_t>{1, 3, 4}));
    hvbe_snap_ring_clear(ring);
    for (uint32_t tick = 1; tick <= 6; ++tick) EXPECT_EQ(hvbe_snap_ring_peek(ring, tick, nullptr), nullptr);
    c.value = 1;
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 9, capture, &c), 1) << "still usable";
    EXPECT_EQ(c.handed, nullptr) << "the clear freed the spare too";
    hvbe_snap_ring_destroy(ring);
    hvbe_snap_ring_destroy(nullptr);
}

// Captures `value` under each tick of `ticks`.
void capture_all(HvbeSnapRing* ring, Capture& c, std::initializer_list<uint32_t> ticks) {
    for (uint32_t t : ticks) {
        c.value = uint8_t(t);
        // A fatal failure returns from this helper only, not from the calling test, which carries
        // on with its next statement. The stored value is the low byte of the tick, so 500 is
        // filed as 244.
        ASSERT_EQ(hvbe_snap_ring_capture(ring, t, capture, &c), 1) << t;
        EXPECT_EQ(c.tick, t) << "the callback is told the tick";
    }
}

TEST(SnapRing, FullRingEvictsTheSmallestTickWhateverTheOrder) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(40);
    Capture c;
    // 40 ticks in a scrambled order (100..139 without 120), the smallest (3) in the middle.
    for (uint32_t i = 0; i < 40; ++i) {
        // 7 and 40 share no factor, so i * 7 % 40 hits each remainder once: 100, 107, 114 and so
        // on, with i = 6 wrapping to 102. At i = 20 the remainder would be 20, which is why 120 is
        // the tick left out for 3.
        const uint32_t t = i == 20 ? 3 : 100 + (i * 7) % 40;
        c.value = uint8_t(t);
        ASSERT_EQ(hvbe_snap_ring_capture(ring, t, capture, &c), 1);
    }
    ASSERT_EQ(hvbe_snap_ring_count(ring), 40u);
    EXPECT_EQ(hvbe_snap_ring_oldest_tick(ring), 3u);
    capture_all(ring, c, {500});
    EXPECT_EQ(hvbe_snap_ring_count(ring), 40u);
    EXPECT_FALSE(hvbe_snap_ring_has(ring, 3)) << "the 41st tick evicted the smallest";
    EXPECT_TRUE(hvbe_snap_ring_has(ring, 500));
    // A smaller tick captured after larger ones is itself the next victim.
    capture_all(ring, c, {50, 501});
    // The victim is chosen among the ticks already held, not counting the newcomer: 50 displaces
    // 100 although 50 is smaller. Tick 501 then finds 50 as the smallest, leaving 101 as the
    // oldest.
    EXPECT_FALSE(hvbe_snap_ring_has(ring, 100)) << "50 took the place of the smallest tick";
    EXPECT_FALSE(hvbe_snap_ring_has(ring, 50)) << "and was the next victim";
    EXPECT_EQ(hvbe_snap_ring_oldest_tick(ring), 101u);
    EXPECT_EQ(hvbe_snap_ring_newest_tick(ring), 501u);
    // The same tick again is replaced in place.
    c.value = 0xEE;
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 130, capture, &c), 1);
    EXPECT_EQ(hvbe_snap_ring_count(ring), 40u);
    EXPECT_EQ(first_byte(ring, 130), 0xEE);
    EXPECT_TRUE(hvbe_snap_ring_has(ring, 101)) << "replacing evicts nothing";
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, DropAfterAndDropAll) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(8);
    Capture c;
    capture_all(ring, c, {4, 9, 2, 7, 11});
    // Ticks 9 and 11 lie above 7, hence 2. The return value is the number of snapshots dropped,
    // and the filing order 4, 9, 2, 7, 11 plays no part.
    EXPECT_EQ(hvbe_snap_ring_drop_after(ring, 7), 2);
    EXPECT_EQ(hvbe_snap_ring_newest_tick(ring), 7u);
    EXPECT_EQ(hvbe_snap_ring_count(ring), 3u);
    EXPECT_EQ(hvbe_snap_ring_drop_tick(ring, 9), 0) << "already gone";
    EXPECT_EQ(hvbe_snap_ring_drop_tick(ring, 4), 1);
    EXPECT_EQ(hvbe_snap_ring_count(ring), 2u);
    // Both remaining ticks, 2 and 7, are above 0, so this empties the ring.
    EXPECT_EQ(hvbe_snap_ring_drop_after(ring, 0), 2);
    EXPECT_EQ(hvbe_snap_ring_count(ring), 0u);
    // An empty ring reports 0 for oldest and newest, which is also a valid tick, so the count is
    // needed to tell the two cases apart.
    EXPECT_EQ(hvbe_snap_ring_oldest_tick(ring), 0u);
    EXPECT_EQ(hvbe_snap_ring_newest_tick(ring), 0u);
    // Starts at a nonzero value so that the zero written on a miss can be seen.
    size_t n = 99;
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 7, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // The freed entries are found again from the cursor.
    capture_all(ring, c, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(hvbe_snap_ring_count(ring), 8u);
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, OversizedCaptureStoresNothing) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(4);
    Capture c;
    capture_all(ring, c, {1});
    c.overstate = true;
    c.value = 0x77;
    // The reported length is one more than the capacity, so the ring refuses it. Tick 1 survives
    // because its replacement was written to a separate buffer, not over the held image.
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 1, capture, &c), 0);
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 2, capture, &c), 0);
    EXPECT_EQ(first_byte(ring, 1), 1) << "the entry is untouched";
    EXPECT_FALSE(hvbe_snap_ring_has(ring, 2));
    EXPECT_EQ(hvbe_snap_ring_count(ring), 1u);
    hvbe_snap_ring_destroy(ring);
}

// State behind the save and load callbacks: what the last load was given, and a switch that makes
// save report a size of 0.
struct Io {
    int saves = 0;
    uint32_t loaded_tick = 0;
    uint8_t loaded_first = 0;
    size_t loaded_size = 0;
    bool produce_empty = false;
};

TEST(SnapRing, StoreSaveAndLoadThroughCallbacks) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(2);
    Io io_state;
    HvbeSnapRingIo io{};
    io.user = &io_state;
    // The lambdas capture nothing and reach their state through the user pointer. Save hands over
    // a malloc'd blob, which belongs to the ring from then on; load only borrows the blob for the
    // call.
    io.save = [](void* u, uint32_t tick, uint8_t** blob, size_t* size) {
        auto* s = static_cast<Io*>(u);
        ++s->saves;
        *blob = static_cast<uint8_t*>(std::malloc(6));
        std::memset(*blob, int(tick), 6);
        *size = s->produce_empty ? 0 : 6;
        return 1;
    };
    io.load = [](void* u, uint32_t tick, const uint8_t* blob, size_t size) {
        auto* s = static_cast<Io*>(u);
        s->loaded_tick = tick;
        s->loaded_first = blob[0];
        s->loaded_size = size;
        return 1;
    };
    ASSERT_EQ(hvbe_snap_ring_save(ring, 30, &io), 1);
    ASSERT_EQ(hvbe_snap_ring_load(ring, 30, &io), 1);
    EXPECT_EQ(io_state.loaded_tick, 30u);
    EXPECT_EQ(io_state.loaded_first, 30);
    EXPECT_EQ(io_state.loaded_size, 6u);
    EXPECT_TRUE(hvbe_snap_ring_has(ring, 30)) << "a load keeps the snapshot";
    EXPECT_EQ(hvbe_snap_ring_load(ring, 31, &io), 0);
    io_state.produce_empty = true;
    EXPECT_EQ(hvbe_snap_ring_save(ring, 32, &io), 0) << "an empty snapshot is not stored (nor leaked)";
    HvbeSnapRingIo none{};
    // Callbacks left null by the value initialisation make save and load return 0, even for tick
    // 30, which is held.
    EXPECT_EQ(hvbe_snap_ring_save(ring, 33, &none), 0);
    EXPECT_EQ(hvbe_snap_ring_load(ring, 30, &none), 0);
    EXPECT_EQ(hvbe_snap_ring_save(ring, 33, nullptr), 0);

    // A successful store takes ownership of the blob, so this one and the next two are not freed
    // here. A refused store leaves it with the caller, which is why the last blob is.
    auto* blob = static_cast<uint8_t*>(std::malloc(3));
    blob[0] = 0x42;
    ASSERT_EQ(hvbe_snap_ring_store(ring, 30, blob, 3), 1) << "replaces tick 30's snapshot";
    EXPECT_EQ(first_byte(ring, 30), 0x42);
    auto* blob2 = static_cast<uint8_t*>(std::malloc(3));
    blob2[0] = 0x43;
    ASSERT_EQ(hvbe_snap_ring_store(ring, 40, blob2, 3), 1);
    auto* blob3 = static_cast<uint8_t*>(std::malloc(3));
    blob3[0] = 0x44;
    ASSERT_EQ(hvbe_snap_ring_store(ring, 41, blob3, 3), 1) << "a full ring evicts tick 30";
    EXPECT_FALSE(hvbe_snap_ring_has(ring, 30));
    auto* kept = static_cast<uint8_t*>(std::malloc(3));
    EXPECT_EQ(hvbe_snap_ring_store(ring, 50, kept, 0), 0) << "a zero size leaves the blob with the caller";
    std::free(kept);
    EXPECT_EQ(hvbe_snap_ring_store(ring, 50, nullptr, 3), 0);
    EXPECT_EQ(hvbe_snap_ring_count(nullptr), 0u);
    EXPECT_EQ(hvbe_snap_ring_has(nullptr, 1), 0);
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, SteadyCapturesAllocateNothing) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(8);
    Capture c;
    c.length = 4096;
    // Ticks 0 to 7 fill the eight slots and tick 8 needs a ninth buffer, then displaces tick 0.
    // From there nine buffers circulate: eight held and one spare.
    for (uint32_t t = 0; t < 9; ++t) {  // fill the ring and grow the spare once
        c.value = uint8_t(t);
        ASSERT_EQ(hvbe_snap_ring_capture(ring, t, capture, &c), 1);
    }
    const int reallocs = c.reallocs;
    const uint64_t before = hvnt_test::allocations();
    int filed = 0;
    // Results are summed and checked after the allocation count is read, so the measured stretch
    // holds just the captures. Ticks 9 to 199 make 191.
    for (uint32_t t = 9; t < 200; ++t) filed += hvbe_snap_ring_capture(ring, t, capture, &c);
    const uint64_t allocated = hvnt_test::allocations() - before;
    EXPECT_EQ(filed, 191);
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(c.reallocs, reallocs) << "every capture wrote into a displaced snapshot's buffer";
    EXPECT_EQ(hvbe_snap_ring_oldest_tick(ring), 192u);
    // Rollbacks: the ticks after a load dropped, then captured again as they are resimulated.
    for (uint32_t load = 193; load < 199; ++load) {
        const uint64_t at = hvnt_test::allocations();
        // The ring holds 192 to 199. For load = 193 this drops the six ticks 194 to 199, and the
        // next line drops 193 itself; seven captures then refill exactly the seven free slots, so
        // 192 is never evicted.
        ASSERT_EQ(hvbe_snap_ring_drop_after(ring, load), int(199 - load));
        ASSERT_EQ(hvbe_snap_ring_drop_tick(ring, load), 1);
        for (uint32_t t = load; t < 200; ++t) filed += hvbe_snap_ring_capture(ring, t, capture, &c);
        EXPECT_EQ(hvnt_test::allocations() - at, 0u) << "load " << load;
    }
    EXPECT_EQ(c.reallocs, reallocs) << "a dropped snapshot's buffer is written again";
    EXPECT_EQ(hvbe_snap_ring_count(ring), 8u);
    EXPECT_EQ(hvbe_snap_ring_oldest_tick(ring), 192u);
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, ReservedBuffersServeTheFirstLapAndLeaveSnapshotsAlone) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(4);
    Capture c;
    c.length = 4096;
    capture_all(ring, c, {1});
    const uint8_t* held = hvbe_snap_ring_peek(ring, 1, nullptr);
    ASSERT_EQ(hvbe_snap_ring_reserve(ring, 4096), 1);
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 1, nullptr), held);
    EXPECT_EQ(first_byte(ring, 1), 1) << "a snapshot in use is left as it is";
    const int reallocs = c.reallocs;
    const uint64_t before = hvnt_test::allocations();
    // Ticks 2, 3 and 4 fill the free slots, and 5 needs one more buffer before it displaces tick
    // 1. The reserve must therefore cover the spare as well as the empty slots; tick 6 then reuses
    // the buffer of tick 1.
    capture_all(ring, c, {2, 3, 4, 5, 6});
    EXPECT_EQ(hvnt_test::allocations() - before, 0u);
    EXPECT_EQ(c.reallocs, reallocs) << "every capture found a reserved buffer";
    EXPECT_EQ(hvbe_snap_ring_reserve(ring, 4096), 1) << "nothing more to give";
    // Still measured from before the five captures, so it covers the second reserve too.
    EXPECT_EQ(hvnt_test::allocations() - before, 0u);
    EXPECT_EQ(hvbe_snap_ring_reserve(nullptr, 4096), 0);
    // Memory that cannot be had: 0, and the ring goes on as before.
    EXPECT_EQ(hvbe_snap_ring_reserve(ring, SIZE_MAX / 2), 0);
    EXPECT_EQ(first_byte(ring, 6), 6);
    EXPECT_EQ(hvbe_snap_ring_count(ring), 4u);
    // The ring holds 3 to 6 at this point, so tick 7 evicts 3 and shows that captures still work
    // after the refused reserve.
    capture_all(ring, c, {7});
    EXPECT_EQ(first_byte(ring, 7), 7);
    hvbe_snap_ring_destroy(ring);
}

TEST(SnapRing, MonotonicMillisecondsNeverGoBack) {
    const int64_t a = hvbe_mono_ms();
    const int64_t b = hvbe_mono_ms();
    EXPECT_GT(a, 0);
    // Two calls can fall within the same millisecond, so equal readings are accepted.
    EXPECT_GE(b, a);
}

}  // namespace
