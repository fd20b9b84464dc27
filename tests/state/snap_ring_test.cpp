// The snapshot ring: depth limits, filing by tick (same tick, free slot, oldest tick), the spare
// buffer handed to the next capture, failed captures, peeks and drops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/netplay/hvbe_snap_ring.h"

namespace {

// Writes `length` bytes of `value`, growing the buffer as a raw capture does; remembers the buffer
// it was handed.
struct Capture {
    // These fields steer the callback, except handed, which the callback sets so a test can see
    // which buffer the ring offered.
    uint8_t value = 0;
    size_t length = 16;
    bool fail = false;
    uint8_t* handed = nullptr;
};

// The ring lends its spare buffer, or null when it has none. The callback may replace it through
// the pointers, and what it leaves there belongs to the ring again, even after a failure.
int capture(void* user, uint8_t** buffer, size_t* capacity, size_t* length) {
    auto* c = static_cast<Capture*>(user);
    c->handed = *buffer;
    if (*capacity < c->length) {
        *buffer = static_cast<uint8_t*>(std::realloc(*buffer, c->length));
        *capacity = c->length;
    }
    // Fails only after growing the buffer, so a test can see that the ring keeps the larger one.
    if (c->fail) return 0;
    std::memset(*buffer, c->value, c->length);
    *length = c->length;
    return 1;
}

// Returns 0 for a tick that is not held, so the images looked up this way need a non-zero value.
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
    // Asking for 0 gives the default of 40. 513 is one too many and yields null, and a null ring
    // must still report depth 0 and accept destroy.
    for (const Case c : {Case{0, 40, true}, Case{1, 1, true}, Case{512, 512, true}, Case{513, 0, false}}) {
        HvbeSnapRing* ring = hvbe_snap_ring_create(c.asked);
        EXPECT_EQ(ring != nullptr, c.made) << c.asked;
        EXPECT_EQ(hvbe_snap_ring_depth(ring), c.depth);
        hvbe_snap_ring_destroy(ring);
    }
}

TEST(SnapRing, FilesByTickAndReusesTheSpareBuffer) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(3);
    Capture c;
    for (uint32_t tick = 10; tick < 13; ++tick) {
        c.value = uint8_t(tick);
        ASSERT_EQ(hvbe_snap_ring_capture(ring, tick, capture, &c), 1);
        EXPECT_EQ(c.handed, nullptr) << "no spare yet: every slot was free";
    }
    size_t n = 0;
    // Kept only to compare addresses later; once tick 10 is displaced, the ring may reuse this
    // memory.
    const uint8_t* oldest = hvbe_snap_ring_peek(ring, 10, &n);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(n, 16u);

    c.value = 13;
    // All three slots are taken and there is no spare, so the callback allocates. Tick 10 then
    // gives up its slot, and its buffer becomes the spare.
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 13, capture, &c), 1);
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 10, &n), nullptr) << "the lowest tick made room";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(first_byte(ring, 13), 13);

    c.value = 14;
    // This capture is written into tick 10's old buffer and displaces tick 11, whose buffer is the
    // next spare.
    ASSERT_EQ(hvbe_snap_ring_capture(ring, 14, capture, &c), 1);
    EXPECT_EQ(c.handed, oldest) << "the displaced image's buffer is the next capture's spare";

    c.value = 99;
    const uint8_t* before = hvbe_snap_ring_peek(ring, 12, &n);
    // Tick 12 is written into the spare and filed in its own slot, so 13 and 14 stay, and the
    // buffer it had before becomes the spare that tick 15 is handed.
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
    c.length = 0;
    // The callback itself returns 1 here; the ring turns the zero length into a failure.
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 1, capture, &c), 0) << "an empty image is a failure";
    EXPECT_NE(c.handed, nullptr) << "the buffer the failed capture grew is the spare";
    c.length = 8;
    c.value = 5;
    // The 8 bytes fit in the 1000 already allocated, so no realloc moves the buffer and the
    // address must stay the same.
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
    // Drops the ticks above 4 and keeps 4 itself, so 5 and 6 go and, with 2 already dropped, 1, 3
    // and 4 remain.
    hvbe_snap_ring_drop_after(ring, 4);
    std::vector<uint32_t> kept;
    for (uint32_t tick = 1; tick <= 6; ++tick)
        if (hvbe_snap_ring_peek(ring, tick, nullptr)) kept.push_back(tick);
    EXPECT_EQ(kept, (std::vector<uint32_t>{1, 3, 4}));
    hvbe_snap_ring_clear(ring);
    for (uint32_t tick = 1; tick <= 6; ++tick) EXPECT_EQ(hvbe_snap_ring_peek(ring, tick, nullptr), nullptr);
    c.value = 1;
    EXPECT_EQ(hvbe_snap_ring_capture(ring, 9, capture, &c), 1) << "still usable";
    // The drops and the clear leave no buffer to lend, so this capture starts from null as in a
    // new ring.
    EXPECT_EQ(c.handed, nullptr) << "the clear freed the spare too";
    hvbe_snap_ring_destroy(ring);
    hvbe_snap_ring_destroy(nullptr);
}

}  // namespace
