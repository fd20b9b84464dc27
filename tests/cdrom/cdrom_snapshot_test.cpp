// The drive's machine-state section: its size, a write-read-write round trip at another cycle, every
// extension level the reader accepts, the relative deadlines, the lid brought back from the status,
// and hostile sections refused or clamped.
#include <cstring>
#include <string>

#include "tests/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

constexpr uint32_t kLevelSizes[6] = {4935, 23739, 23745, 23757, 23765, 23773};

class CdromSnapshot : public CdromHarness {
protected:
    static void put32(Bytes& b, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
    // A drive in the middle of a double-speed read with a held sector, a sector in the data FIFO
    // and a command queued behind the unacknowledged INT1.
    void busy_drive() {
        boot_iso();
        ASSERT_EQ(exchange(0x0E, {0x80}).irq, 3);
        ASSERT_EQ(exchange(0x02, {0x00, 0x02, 0x16}).irq, 3);
        ASSERT_EQ(exchange(0x06).irq, 3);
        ASSERT_NE(run_to_rise(), 0u);
        write(kReg3, 0x80);  // the sector into the data FIFO
        for (int i = 0; i < 100; ++i) (void)read(kReg2);
        run(225792 + 1000);  // the next sector is held behind the INT1
        index(2);
        write(kReg2, 0x50);  // a pending volume
        index(0);
        command(0x01);
    }
};

TEST_F(CdromSnapshot, RoundTripAtAnotherCycle) {
    EXPECT_EQ(cdrom_snapshot_bytes(), 23773u);
    busy_drive();
    const Bytes a = section();
    CdromDebugSnapshot before;
    cdrom_debug_snapshot(&before);
    ASSERT_EQ(before.dataready_held, 1);
    EXPECT_EQ(le32(a, 4781), 0) << "the last sector's frame is stored as 0";
    run(12345);  // the drive moves on
    ASSERT_EQ(cdrom_snapshot_validate(a.data(), uint32_t(a.size())), 1);
    ASSERT_EQ(cdrom_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(section(), a) << "every delay kept relative to the cycle counter";
    CdromDebugSnapshot after;
    cdrom_debug_snapshot(&after);
    EXPECT_EQ(after.fifo_pos, 100);
    EXPECT_EQ(after.queued_busy, 1);
    EXPECT_EQ(after.dataready_held, 1);
    EXPECT_EQ(after.read_delay, before.read_delay);
}

TEST_F(CdromSnapshot, EveryLevelIsRead) {
    busy_drive();
    const Bytes full = section();
    for (uint32_t size : kLevelSizes) {
        SCOPED_TRACE(size);
        busy_drive();
        const Bytes part(full.begin(), full.begin() + size);
        ASSERT_EQ(cdrom_snapshot_validate(part.data(), size), 1);
        // Volumes written after the section: a level without them keeps the current ones.
        index(3);
        write(kReg1, 0x33);
        index(0);
        ASSERT_EQ(cdrom_snapshot_read(part.data(), size), 1);
        const Bytes again = section();
        if (size == 4935) {
            EXPECT_EQ(le32(again, 4939), 0) << "ring read index";
            EXPECT_EQ(le32(again, 4943), 0) << "ring write index";
            EXPECT_TRUE(std::equal(again.begin() + 65, again.begin() + 65 + 2340, again.begin() + 4955))
                << "the FIFO's sector in ring slot 0";
            EXPECT_EQ(le32(again, 4955 + 2340), le32(full, 2405)) << "with its position";
        }
        const bool volumes = size >= 23757;
        EXPECT_EQ(again[23749 + 3], volumes ? full[23749 + 3] : 0x33) << "pending right -> right";
        if (size == 23757) {
            EXPECT_EQ(le32(again, 23761), 0) << "no release due";
            EXPECT_EQ(le32(again, 23769), 0) << "no queue due";
        }
        if (size == 23773) {
            EXPECT_EQ(again, full);
        }
    }
    EXPECT_EQ(cdrom_snapshot_validate(full.data(), 23772), 0);
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, 23773), 0);
}

TEST_F(CdromSnapshot, QueuedCommandKeepsItsDelay) {
    boot_iso();
    const uint64_t written = command(0x01);
    run(written + 22315 - 100 - now());
    const Bytes a = section();
    EXPECT_EQ(le32(a, 23769), 101);
    boot_iso();
    run(777);
    const uint64_t restored = now();
    ASSERT_EQ(cdrom_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(run_to_rise(), restored + 100 + 5000) << "issued 100 cycles after the restore";
}

TEST_F(CdromSnapshot, OpenTrayComesBackFromTheStatus) {
    boot_iso();
    Bytes a = section();
    a[1] = 0x11;
    run(1000);
    const uint64_t restored = now();
    ASSERT_EQ(cdrom_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(restored + 67737600 - 1 - now());
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    cdrom_resync_deadlines_after_restore();
    EXPECT_EQ(cdrom_has_disc(), 1);
}

// Hostile sections: the counts that index the 16-byte FIFOs, the read index, the last size, the
// positions and the extension's bounds are refused at every level; the register index, the instant
// rate and the XA history are clamped.
TEST_F(CdromSnapshot, HostileSectionsAreRefusedOrClamped) {
    boot_iso();
    const Bytes good = section();
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
        bool byte;
        bool accepted;
    };
    const Case cases[] = {
        {"parameter count -1", 37, -1, false, false},
        {"parameter count 17", 37, 17, false, false},
        {"parameter count 1000", 37, 1000, false, false},
        {"answer count 17", 61, 17, false, false},
        {"answer count -1", 61, -1, false, false},
        {"answer read index past its count", 57, 1, false, false},
        {"queued count 17", 4925, 17, false, false},
        {"queued count -1", 4925, -1, false, false},
        {"last size 100,000", 4761, 100000, false, false},
        {"seek minute 100", 4792, 100, true, false},
        {"seek second 60", 4793, 60, true, false},
        {"read position negative", 4807, -1, false, false},
        {"read second 60", 4811, 60, false, false},
        {"read sector 75", 4815, 75, false, false},
        {"read minute 10,000", 4807, 10000, false, false},
        {"wrong CDF2 tag", 4938, '3', true, false},
        {"wrong CDF7 tag", 23768, '8', true, false},
        {"ring index 8", 4939, 8, false, false},
        {"held presentation 502", 4951, 502, false, false},
        {"slot position above its size", 4955 + 2340, 3000, false, false},
        {"release due 5,002", 23761, 5002, false, false},
        {"queue due 51,357", 23769, 51357, false, false},
        {"instant rate 0: clamped", 4891, 0, false, true},
        {"register index 0xFF: masked", 0, 0xFF, true, true},
        {"XA history 100,000: clamped", 4860, 100000, false, true},
        {"data FIFO size 5,000: emptied", 2413, 5000, false, true},
    };
    for (const Case& c : cases) {
        for (uint32_t size : {4935u, 23773u}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            if (c.offset + 4 > size) continue;
            Bytes b(good.begin(), good.begin() + size);
            if (c.byte) {
                b[c.offset] = uint8_t(c.value);
            } else {
                put32(b, c.offset, c.value);
            }
            boot_iso();
            EXPECT_EQ(cdrom_snapshot_validate(b.data(), size), c.accepted ? 1 : 0);
            EXPECT_EQ(cdrom_snapshot_read(b.data(), size), c.accepted ? 1 : 0);
            if (!c.accepted) continue;
            const Bytes again = section();
            EXPECT_EQ(cdrom_get_instant_rate() >= 1 && cdrom_get_instant_rate() <= 4096, true);
            EXPECT_LE(again[0], 3);
            EXPECT_LE(le32(again, 4860), 32767);
            EXPECT_LE(le32(again, 2413), 2340);
            // The drive runs on from the clamped state.
            run(2'000'000);
            (void)read(kReg1);
            (void)read(kReg2);
        }
    }
}

// CD audio fields at their extremes play on without overflow (clean under the sanitizers): the
// last track number there is, at a sector past the disc, ends at once with INT4.
TEST_F(CdromSnapshot, CdAudioAtTheLastTrackNumberEnds) {
    boot_iso();
    Bytes b = section();
    put32(b, 4828, 1);           // playing
    put32(b, 4832, INT32_MAX);   // track
    put32(b, 4836, 1'000'000);   // next sector, past the disc
    put32(b, 4840, INT32_MIN);   // long overdue
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    const Answer a = next_answer(100000);
    EXPECT_EQ(a.irq, 4);
    const Bytes after = section();
    EXPECT_EQ(le32(after, 4828), 0) << "stopped";
    EXPECT_EQ(le32(after, 4832), 0);
}

}  // namespace
}  // namespace cdrom_test
