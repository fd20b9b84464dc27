// The read stream: when sectors arrive at each speed, what an unacknowledged interrupt does to the
// next sector, the accelerated drive's wait for a slow guest, what the data FIFO and DMA channel 3
// hand over, and the sector layouts of the whole-sector mode.
#include "tests/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

using CdromStreamBase = CdromHarness;

// LBA 16 (00:02:16), the primary volume descriptor.
constexpr uint8_t kPvdMin = 0x00, kPvdSec = 0x02, kPvdSect = 0x16;
// The Setloc bytes above are BCD, so 0x16 is sector 16: 2 * 75 + 16 - 150 = 16.
constexpr uint32_t kPvdLba = 16;

// Copies one sector out of the cooked image; `lba` must lie inside it, as nothing is checked here.
Bytes user_data(uint32_t lba) {
    const Bytes& iso = disc_fixtures::iso_image();
    return Bytes(iso.begin() + lba * 2048, iso.begin() + (lba + 1) * 2048);
}

// Holds the two ways to begin a read. They differ in when ReadN's first answer is acknowledged,
// which matters for an accelerated drive because its first delay counts from that moment.
class CdromStream : public CdromStreamBase {
protected:
    // Setmode, Setloc to the volume descriptor, ReadN; the cycle ReadN issued.
    uint64_t start(uint8_t mode) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(exchange(0x0E, {mode}).irq, 3);
        EXPECT_EQ(exchange(0x02, {kPvdMin, kPvdSec, kPvdSect}).irq, 3);
        const uint64_t issued = issue_cycle(command(0x06), 0);
        const Answer a = next_answer();
        EXPECT_EQ(a.irq, 3);
        EXPECT_EQ(a.bytes, (Bytes{0x42})) << "seeking to the Setloc target";
        return issued;
    }
    // As `start`, but the guest polls the flag and acknowledges ReadN's first answer the moment it
    // is posted, at the issue: an accelerated drive then has nothing to wait for.
    uint64_t start_polling(uint8_t mode) {
        EXPECT_EQ(exchange(0x0E, {mode}).irq, 3);
        EXPECT_EQ(exchange(0x02, {kPvdMin, kPvdSec, kPvdSect}).irq, 3);
        const uint64_t issued = issue_cycle(command(0x06), 0);
        // Advances to the exact issue cycle and acknowledges there, without waiting the 5000
        // cycles until the interrupt is raised. Expected times can then be written as `issued`
        // plus a delay.
        run(issued - now());
        EXPECT_EQ(flag() & 7, 3);
        EXPECT_EQ(answer(), (Bytes{0x42}));
        ack();
        return issued;
    }
    // The cycle each INT1 was posted, from the timing records.
    static uint64_t posted_of(uint64_t seq) {
        // `seq` counts records since before the read: a test saves `cdrom_timing_total()` first,
        // and that value is the number of the next record to be written.
        CdromTimingRecord r{};
        EXPECT_EQ(cdrom_timing_record(seq, &r), 1);
        return r.int1_posted;
    }
};

TEST_F(CdromStream, SectorsArriveAtTheSpeedOfTheDrive) {
    struct Case {
        const char* name;
        uint8_t mode;
        int divisor;
        int rate;
        uint64_t first, period;
    };
    // The clock runs at 33,868,800 cycles a second and single speed reads 75 sectors, so a period
    // is 451,584 cycles. Double speed halves it and the divisor divides it further: 225,792 / 4 =
    // 56,448. The first sector takes two periods.
    const Case cases[] = {
        {"single speed", 0x00, 1, 32, 903168, 451584},
        {"double speed", 0x80, 1, 32, 451584, 225792},
        {"divisor 4, double speed", 0x80, 4, 32, 112896, 56448},
        {"divisor 2, single speed", 0x00, 2, 32, 451584, 225792},
        {"XA filter ignores the divisor", 0x88, 4, 32, 451584, 225792},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot_iso();
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        // Read before ReadN, so `seq0` is the record of the first sector.
        const uint64_t seq0 = cdrom_timing_total();
        const uint64_t issued = start_polling(c.mode);
        std::vector<uint64_t> rose;
        for (int i = 0; i < 3; ++i) {
            const Answer a = next_answer();
            ASSERT_EQ(a.irq, 1);
            rose.push_back(a.rose);
        }
        EXPECT_EQ(posted_of(seq0), issued + c.first);
        EXPECT_EQ(rose[0], issued + c.first + 5000) << "raised 5000 cycles after the post";
        // Each sector is due one period after the previous one was read.
        for (uint64_t i = 1; i < 3; ++i) {
            // Compares the due time with the previous sector's actual time. The interrupts
            // themselves may come later on an accelerated drive, which waits for the guest.
            CdromTimingRecord prev{}, next{};
            ASSERT_EQ(cdrom_timing_record(seq0 + i - 1, &prev), 1);
            ASSERT_EQ(cdrom_timing_record(seq0 + i, &next), 1);
            EXPECT_EQ(next.scheduled - prev.actual, c.period) << i;
        }
        // At native speed nothing waits for the guest: the interrupts come exactly a period apart.
        if (c.divisor == 1 || (c.mode & 0x48)) {
            // Mode bits 0x40 and 0x08 keep the drive at native speed whatever the divisor; among
            // these cases that is mode 0x88.
            EXPECT_EQ(rose[1] - rose[0], c.period);
            EXPECT_EQ(rose[2] - rose[1], c.period);
        }
    }
}

// Any unacknowledged answer means the guest is not taking sectors, ReadN's own first answer too:
// an accelerated drive counts its first delay only from the acknowledge; a native one does not wait.
TEST_F(CdromStream, AcceleratedDriveWaitsForTheFirstAnswerToBeTaken) {
    struct Case {
        const char* name;
        int divisor;
        uint64_t first;
        bool from_ack;
    };
    const Case cases[] = {
        {"native", 1, 451584, false},
        {"divisor 4", 4, 112896, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot_iso();
        cdrom_set_speed(c.divisor);
        ASSERT_EQ(exchange(0x0E, {0x80}).irq, 3);
        ASSERT_EQ(exchange(0x02, {kPvdMin, kPvdSec, kPvdSect}).irq, 3);
        const uint64_t seq0 = cdrom_timing_total();
        const uint64_t issued = issue_cycle(command(0x06), 0);
        // 100,000 cycles is less than either first delay, 112,896 being the shorter, so no sector
        // can be due while the answer is left waiting.
        run(issued + 100000 - now());
        ASSERT_EQ(flag() & 7, 3) << "the first answer still unacknowledged";
        const uint64_t acked = now();
        ack();
        ASSERT_EQ(next_answer().irq, 1);
        // With divisor 4 the sector is posted 112,896 cycles after the acknowledge, 212,896 after
        // the issue. The native drive keeps to 451,584 after the issue.
        EXPECT_EQ(posted_of(seq0), (c.from_ack ? acked : issued) + c.first);
    }
}

TEST_F(CdromStream, InstantLoadsTakeFiveHundredCyclesASector) {
    boot_iso();
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);  // 564480 / 4096 = 137, raised to the 500-cycle floor
    const uint64_t seq0 = cdrom_timing_total();
    // The early acknowledge is needed here: waiting for the interrupt to rise would take 5000
    // cycles, ten times the delay being measured.
    const uint64_t issued = start_polling(0x00);
    const Answer a = next_answer();
    ASSERT_EQ(a.irq, 1);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_record(seq0, &r), 1);
    EXPECT_EQ(r.actual, issued + 500);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_LE(s.read_delay, 500);
    // The rate is clamped to 1 to 4096 rather than refused.
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(5000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
}

TEST_F(CdromStream, UnacknowledgedInterruptHoldsTheNextSector) {
    boot_iso();
    const uint64_t issued = start(0x00);
    const uint64_t first = run_to_rise();
    ASSERT_EQ(first, issued + 903168 + 5000);
    // The second sector arrives while INT1 waits: it is held.
    run(issued + 903168 + 451584 + 10 - now());
    // Ten cycles after the second sector is due. The drive holds it because INT1 is still pending,
    // and nothing is lost yet.
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.dataready_held, 1);
    EXPECT_EQ(s.int1_held, 1u);
    EXPECT_EQ(s.int1_lost, 0u);
    const uint64_t acked = now();
    ack();
    // The held sector does not wait for another period: 500 cycles to the post, then the usual
    // 5000 until the interrupt is raised.
    EXPECT_EQ(run_to_rise(), acked + 500 + 5000) << "posted 500 cycles after the acknowledge";
    EXPECT_EQ(flag() & 7, 1);
    ack();

    // A third sector arriving before the acknowledge replaces the held one.
    boot_iso();
    const uint64_t again = start(0x00);
    ASSERT_NE(run_to_rise(), 0u);
    // Two periods after the first sector: LBA 17 was held after one period and LBA 18 has now
    // taken its place. Two sectors were held and one was lost.
    run(again + 903168 + 2 * 451584 + 10 - now());
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_held, 2u);
    EXPECT_EQ(s.int1_lost, 1u);
    ack();
    const Answer held = next_answer();
    EXPECT_EQ(held.irq, 1);
    // LBA 18 is delivered, so the newest sector survives and LBA 17 is skipped.
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kPvdLba + 2));
}

TEST_F(CdromStream, AcceleratedDriveWaitsForASlowGuest) {
    boot_iso();
    cdrom_set_speed(8);
    const uint64_t seq0 = cdrom_timing_total();
    start(0x00);
    ASSERT_NE(run_to_rise(), 0u);
    // Eight native periods with INT1 left unacknowledged. At divisor 8 an unrestrained drive would
    // read a sector every 56,448 cycles.
    run(8 * 451584);  // the guest never takes its data
    const uint64_t total = cdrom_timing_total();
    ASSERT_GE(total - seq0, 4u);
    // Starts at the second record, since each step compares a sector with the one before it.
    for (uint64_t s = seq0 + 1; s < total; ++s) {
        CdromTimingRecord a{}, b{};
        ASSERT_EQ(cdrom_timing_record(s - 1, &a), 1);
        ASSERT_EQ(cdrom_timing_record(s, &b), 1);
        EXPECT_GE(b.actual - a.actual, 451584u) << "never more than one native period ahead";
        // The drive may overshoot the native period by at most one accelerated period, 451,584 / 8
        // = 56,448.
        EXPECT_LE(b.actual - a.actual, 451584u + 56448u);
    }
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_GT(snap.accel_waits, 0u);
    EXPECT_GE(snap.accel_wait_cycles, 451584u);
}

TEST_F(CdromStream, DataPortDeliversTheUserData) {
    boot_iso();
    start(0x80);
    ASSERT_EQ(next_answer().irq, 1);
    const Bytes got = port_sector();
    ASSERT_EQ(got.size(), 2048u);
    EXPECT_EQ(got, user_data(kPvdLba));
    // An ISO 9660 volume descriptor has its type in byte 0 and this identifier in bytes 1 to 5.
    EXPECT_EQ(std::string(got.begin() + 1, got.begin() + 6), "CD001");
    EXPECT_EQ(read(kReg2), 0) << "an empty FIFO reads 0";
}

TEST_F(CdromStream, WholeSectorMode) {
    {
        SCOPED_TRACE("raw image: 2340 bytes from the header on");
        boot_raw();
        start(0xA0);
        ASSERT_EQ(next_answer().irq, 1);
        const Bytes got = port_sector();
        // A raw sector of 2352 bytes loses its 12 sync bytes, which leaves 2340. The expected
        // bytes are built separately from the mounted image and cut at the same place.
        ASSERT_EQ(got.size(), 2340u);
        Bytes raw(2352);
        disc_fixtures::make_raw_sector(raw.data(), kPvdLba, user_data(kPvdLba).data(), disc_fixtures::RawMode::mode2_form1);
        EXPECT_EQ(got, Bytes(raw.begin() + 12, raw.end()));
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x00, 0x02, 0x16, 0x02}));
    }
    {
        SCOPED_TRACE("2048-byte image: 2060 bytes with a made-up header");
        boot_iso();
        start(0xA0);
        ASSERT_EQ(next_answer().irq, 1);
        const Bytes got = port_sector();
        ASSERT_EQ(got.size(), 2060u);
        // The image stores no header, so the drive supplies the position in BCD, mode 2 and eight
        // zero subheader bytes: 12 + 2048 = 2060.
        Bytes want = {0x00, 0x02, 0x16, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
        const Bytes user = user_data(kPvdLba);
        want.insert(want.end(), user.begin(), user.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(CdromStream, DmaWordsAndTheSameSectorAgain) {
    boot_iso();
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512);
    ASSERT_EQ(exchange(0x0E, {0x20}).irq, 3);
    // With nothing in the FIFO the count comes from the mode: 2340 / 4 = 585 words. The default
    // gives 2048 / 4 = 512.
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585) << "whole sectors, empty FIFO";
    start(0x80);
    ASSERT_EQ(next_answer().irq, 1);
    // The interrupt alone does not fill the FIFO. Until bit 0x80 is written to the request
    // register, DMA is not ready and reads 0.
    EXPECT_EQ(cdrom_dma_ready(), 0) << "data not requested";
    EXPECT_EQ(cdrom_dma_read(), 0u);
    write(kReg3, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512);
    const Bytes user = user_data(kPvdLba);
    // The second pass must give the same words: draining the FIFO does not discard the sector, and
    // the request at the end of the first pass loads it again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        for (int w = 0; w < 512; ++w) {
            ASSERT_EQ(cdrom_dma_ready(), 1) << w;
            // Bytes are packed with the lowest address in the lowest bits.
            const uint32_t want = uint32_t(user[4 * w]) | uint32_t(user[4 * w + 1]) << 8 |
                                  uint32_t(user[4 * w + 2]) << 16 | uint32_t(user[4 * w + 3]) << 24;
            ASSERT_EQ(cdrom_dma_read(), want) << w;
        }
        EXPECT_EQ(cdrom_dma_ready(), 0);
        EXPECT_EQ(cdrom_dma_read(), 0u);
        write(kReg3, 0x80);  // asking again loads the same sector
    }
}

TEST_F(CdromStream, ReadNAtTheRunningPositionKeepsTheStream) {
    boot_iso();
    start(0x80);
    ASSERT_EQ(next_answer().irq, 1);
    const uint64_t generation = cdrom_get_stream_generation();
    const Answer again = exchange(0x06);
    EXPECT_EQ(again.irq, 3);
    // A new seek would answer 0x42, as in `start`, and would deliver LBA 16 again. Here the status
    // says reading, and LBA 17 follows in the same stream generation.
    EXPECT_EQ(again.bytes, (Bytes{0x22})) << "reading, no new seek";
    ASSERT_EQ(next_answer().irq, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kPvdLba + 1)) << "the stream went on";
    EXPECT_EQ(cdrom_get_stream_generation(), generation);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 1);
}

TEST_F(CdromStream, GetlocLAfterASector) {
    boot_raw();
    start(0x80);
    ASSERT_EQ(next_answer().irq, 1);
    const Answer a = exchange(0x10);
    EXPECT_EQ(a.irq, 3);
    // 00:02:16, header mode 2, then the Mode 2 Form 1 subheader of the test disc.
    Bytes raw(2352);
    disc_fixtures::make_raw_sector(raw.data(), kPvdLba, user_data(kPvdLba).data(), disc_fixtures::RawMode::mode2_form1);
    // In the raw sector the header is at bytes 12 to 15 and the first subheader copy at 16 to 19;
    // GetlocL returns those eight bytes.
    EXPECT_EQ(a.bytes, (Bytes{0x00, 0x02, 0x16, 0x02, raw[16], raw[17], raw[18], raw[19]}));
    ASSERT_EQ(exchange(0x0A).irq, 3);  // Init forgets the header
    // Init answers twice, INT3 and then INT2. Both must be taken before GetlocL can show its
    // error.
    ASSERT_EQ(next_answer().irq, 2);
    EXPECT_EQ(exchange(0x10).irq, 5);
}

TEST_F(CdromStream, ReadsPastTheEndGiveZeros) {
    boot_iso();
    ASSERT_EQ(exchange(0x0E, {0x80}).irq, 3);
    // 70:00:00 is LBA 70 * 4500 - 150 = 314,850, far past the image. The read still gives INT1,
    // with a sector of zeros.
    ASSERT_EQ(exchange(0x02, {0x70, 0x00, 0x00}).irq, 3);
    ASSERT_EQ(exchange(0x06).irq, 3);
    ASSERT_EQ(next_answer().irq, 1);
    EXPECT_EQ(port_sector(), Bytes(2048, 0));
}

// End-of-file sectors: the submode's end-of-file and audio bits end an XA file; with auto-pause the
// stream stops there. A real-time audio sector stays out of the ring while the XA filter is on.
TEST_F(CdromStream, EndOfFileSectors) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t filter_file, filter_channel;
        uint8_t submode;  // of LBA 18; file 1, channel 2
        uint8_t irq;      // the answer for LBA 18, 0 none
        bool to_ring, reading_after;
    };
    // Submode bit 0x80 is end of file, 0x04 audio, 0x40 real time and 0x08 data. INT4 needs both
    // 0x80 and 0x04, so 0x80 or 0x88 gives an ordinary INT1. In the mode, 0x02 is auto-pause and
    // 0x08 the XA filter, so 0x8A sets both.
    const Case cases[] = {
        {"end of file, auto-pause", 0x82, 0, 0, 0x84, 4, true, false},
        {"end of file, no auto-pause", 0x80, 0, 0, 0x84, 4, true, true},
        {"end of file without audio bit", 0x82, 0, 0, 0x80, 1, true, true},
        {"real-time audio, filter matches", 0x8A, 1, 2, 0xE4, 4, false, false},
        {"real-time audio, filter differs", 0x8A, 3, 4, 0xE4, 0, false, true},
        {"data sector, filter differs", 0x8A, 3, 4, 0x88, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1);
        const uint8_t sub[4] = {1, 2, c.submode, 0};
        // The subheader is stored twice, at bytes 16 to 19 and 20 to 23 of the raw sector; `i % 4`
        // writes the same values to both copies.
        for (int i = 0; i < 8; ++i) image[18 * 2352 + 16 + size_t(i)] = sub[i % 4];
        TempDir dir;
        const auto path = disc_fixtures::write_bytes(dir / "eof.bin", image);
        boot(&path);
        ASSERT_EQ(exchange(0x0D, {c.filter_file, c.filter_channel}).irq, 3);
        ASSERT_EQ(exchange(0x0E, {c.mode}).irq, 3);
        ASSERT_EQ(exchange(0x02, {kPvdMin, kPvdSec, kPvdSect}).irq, 3);
        ASSERT_EQ(exchange(0x06).irq, 3);
        ASSERT_EQ(next_answer().irq, 1);  // LBA 16
        ASSERT_EQ(next_answer().irq, 1);  // LBA 17
        // Two double-speed periods, so that when LBA 18 causes no interrupt the wait reaches LBA
        // 19.
        const Answer a = next_answer(2 * 225792);
        const CdromSectorRecord* h = nullptr;
        const uint64_t n = cdrom_debug_get_sector_history(&h);
        ASSERT_GE(n, 3u);
        // The history begins with the first sector read after the boot, LBA 16, so entry 2 is LBA
        // 18. It is recorded even when the sector raises no interrupt.
        EXPECT_EQ(h[2].lba, 18);
        EXPECT_EQ(h[2].to_ring, c.to_ring ? 1 : 0);
        EXPECT_EQ(h[2].submode, c.submode);
        if (c.irq == 0) {
            EXPECT_EQ(a.irq, 1) << "nothing for LBA 18; LBA 19 follows";
            EXPECT_EQ(cdrom_get_delivered_lba(), 19);
        } else {
            EXPECT_EQ(a.irq, c.irq);
        }
        CdromDebugSnapshot s;
        cdrom_debug_snapshot(&s);
        EXPECT_EQ(s.reading, c.reading_after ? 1 : 0);
    }
}

TEST_F(CdromStream, StreamQueriesFollowTheMode) {
    struct Case {
        uint8_t mode;
        int fmv, data_now, xa_mode;
    };
    // Any of the mode bits 0x20, 0x40 and 0x08 makes the read count as a video stream. Only 0x40
    // turns on XA mode, and it also stops the read from counting as a data load.
    const Case cases[] = {
        {0x80, 0, 1, 0},
        {0xA0, 1, 1, 0},
        {0xC0, 1, 0, 1},
        {0x88, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        boot_iso();
        EXPECT_EQ(cdrom_mounted_sector_count(), int(disc_fixtures::iso_image().size() / 2048));
        EXPECT_EQ(cdrom_mounted_track_count(), 1);
        EXPECT_EQ(cdrom_data_read_active(), 0);
        EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
        start(c.mode);
        EXPECT_EQ(cdrom_fmv_stream_pending(), c.fmv);
        EXPECT_EQ(cdrom_data_load_read_now(), c.data_now);
        EXPECT_EQ(cdrom_xa_mode_enabled(), c.xa_mode);
        EXPECT_EQ(cdrom_data_read_active(), 1);
        EXPECT_EQ(cdrom_load_in_progress(), 1);
        EXPECT_EQ(cdrom_get_stream_start_lba(), int32_t(kPvdLba));
    }
    // Without a disc the counts fall to 0 instead of keeping the last image's values.
    boot(nullptr);
    EXPECT_EQ(cdrom_mounted_sector_count(), 0);
    EXPECT_EQ(cdrom_mounted_track_count(), 0);
}

TEST_F(CdromStream, DeadlinesFollowTheStream) {
    boot_iso();
    start(0x80);
    // The argument is a mask of interrupts: 4 selects bit 2, the drive's, and 0 selects none,
    // which gives `kNone` below. `start` has already used part of the first delay, so 451,584 is
    // an upper bound.
    const uint32_t d = cdrom_cycles_to_irq(4);
    EXPECT_GT(d, 0u);
    EXPECT_LE(d, 451584u);
    EXPECT_EQ(cdrom_cycles_to_irq(0), kNone) << "even while a stream runs";
    // No cycles pass between the two queries, so with one stream event ahead they must agree
    // exactly.
    EXPECT_EQ(cdrom_cycles_to_internal_event(), d);
}

}  // namespace
}  // namespace cdrom_test
