// The lid (its INT5, the two-second close, the shell-open bit shown once), the disc roster of a
// multi-disc game (selection, disc scope, the state loader's mount and its undo) and the mod
// runtime's resident reads, which act only while the drive is at rest.
#include <string>

#include "runtime/state/savestate_store.h"
#include "tests/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

// Checks the emulated drive from the guest's side: a test boots a disc image, sends commands,
// advances the cycle clock and compares interrupts and answer bytes with fixed expectations. The
// lid tests open the tray and count cycles until it closes. The roster tests change discs either
// by that same tray cycle or by the restore mount, which swaps the image at once. The resident
// tests start a read and then hand the drive sectors directly, so the drive has to verify
// position, data and pending answers itself. Deadlines are measured from a saved `now()`, because
// exchanges use up cycles too.
constexpr uint64_t kLid = 67737600;

using CdromLid = CdromHarness;

CdromDebugSnapshot snap() {
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    return s;
}

// The disc is gone as soon as the lid opens, but INT5 cannot replace an INT3 that is still
// unacknowledged. The flag must stay 3 through 100,000 cycles and turn to 5 after `ack()`.
TEST_F(CdromLid, OpenWithAnUnacknowledgedInterruptPostsAfterTheAcknowledge) {
    boot_iso();
    command(0x01);
    ASSERT_NE(run_to_rise(), 0u);  // INT3, not acknowledged
    debug_force_cd_reinsert();
    EXPECT_EQ(flag() & 7, 3) << "the lid's INT5 waits";
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(100000);
    EXPECT_EQ(flag() & 7, 3);
    ack();
    const Answer a = next_answer(100000);
    EXPECT_EQ(a.irq, 5);
    EXPECT_EQ(a.bytes, (Bytes{0x11, 0x08}));
    EXPECT_EQ(snap().stat_reg, 0x11);
}

TEST_F(CdromLid, ClosesTwoSecondsLaterAndShowsTheShellOnce) {
    boot_iso();
    run(1000);
    // Taken before the lid opens, so that the cycles spent in the exchanges below count towards
    // the two seconds.
    const uint64_t opened = now();
    debug_force_cd_reinsert();
    const Answer a = next_answer(100000);
    ASSERT_EQ(a.irq, 5) << "posted at once";
    EXPECT_EQ(a.bytes, (Bytes{0x11, 0x08}));
    EXPECT_EQ(exchange(0x06).bytes, (Bytes{0x11})) << "no disc while the lid is open";
    // Stops one cycle short of the deadline; the single cycle run afterwards must be the one that
    // closes the lid.
    run(opened + kLid - 1 - now());
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // The first status read after the close still carries bit 0x10 beside the motor bit 0x02,
    // giving 0x12. Reading it clears the bit, so an identical second command gets 0x02.
    EXPECT_EQ(exchange(0x01).bytes, (Bytes{0x12})) << "motor on, shell open";
    EXPECT_EQ(exchange(0x01).bytes, (Bytes{0x02}));
}

TEST_F(CdromLid, OpeningStopsTheStream) {
    boot_iso();
    ASSERT_EQ(exchange(0x02, {0x00, 0x02, 0x16}).irq, 3);
    ASSERT_EQ(exchange(0x06).irq, 3);
    debug_force_cd_reinsert();
    const CdromDebugSnapshot s = snap();
    EXPECT_EQ(s.reading, 0);
    EXPECT_EQ(s.stat_reg, 0x11);
    const CdromTraceRecord* t = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&t);
    bool traced = false;
    // The trace also holds records of other events, so the whole of it is searched for one 'O'
    // record carrying the closing delay.
    for (uint64_t i = 0; i < n; ++i) traced |= t[i].kind == 'O' && t[i].value == int32_t(kLid);
    EXPECT_TRUE(traced);
}

// ---- Roster --------------------------------------------------------------------------------------

// Two discs of different sizes: the test ISO, and a raw disc padded to 1,100 sectors whose padding
// sectors hold their own LBA.
struct TwoDiscs {
    TempDir dir;
    std::filesystem::path a, b;
    Bytes b_cooked;
    // Disc A is a plain 2048-byte image and disc B a raw one with the same leading sectors. B's
    // length of 1,100 sectors lets `cdrom_mounted_sector_count()` tell which disc is mounted.
    TwoDiscs() {
        a = disc_fixtures::write_bytes(dir / "a.iso", disc_fixtures::iso_image());
        b_cooked = disc_fixtures::iso_image();
        const size_t first = b_cooked.size() / 2048;
        b_cooked.resize(1100 * 2048);
        // Neighbouring padding sectors differ in every byte: LBA 1001 starts with 1001 mod 256 =
        // 233, LBA 1002 with 234. The pattern repeats after 256 sectors, so a test of wrong data
        // must not compare sectors that far apart.
        for (size_t lba = first; lba < 1100; ++lba)
            for (size_t i = 0; i < 2048; ++i) b_cooked[lba * 2048 + i] = uint8_t(lba + i * 7);
        b = disc_fixtures::write_bytes(dir / "b.bin", disc_fixtures::wrap_raw(b_cooked, disc_fixtures::RawMode::mode2_form1));
    }
    // Points into `b_cooked` without a bounds check: `lba` must stay below 1,100.
    const uint8_t* user(uint32_t lba) const { return b_cooked.data() + size_t(lba) * 2048; }
};
const TwoDiscs& two_discs() {
    // Built on the first call and shared by the tests that follow, so the images must not be
    // modified. The temporary directory lasts until the program exits.
    static const TwoDiscs d;
    return d;
}

using CdromRoster = CdromHarness;

TEST_F(CdromRoster, RosterKeepsUsablePathsInOrder) {
    const std::string a = "a.cue", b = "b.cue", huge(1024, 'x');
    // Of the four entries the null one and the 1,024-character one are dropped. The remaining two
    // close up and are numbered from 1, so "b.cue" is disc 2 although it was passed fourth.
    const char* paths[] = {a.c_str(), nullptr, huge.c_str(), b.c_str()};
    cdrom_disc_roster_set(paths, 4, 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_EQ(std::string(cdrom_disc_roster_path(1)), a);
    EXPECT_EQ(std::string(cdrom_disc_roster_path(2)), b);
    EXPECT_EQ(cdrom_disc_roster_path(3), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    // The selection is checked against the two discs kept, not the four paths passed, so 3 is out
    // of range.
    cdrom_disc_roster_set(paths, 4, 3);
    EXPECT_EQ(cdrom_disc_selected(), 0) << "a selection past the roster is dropped";
    cdrom_disc_roster_set(nullptr, 4, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
}

TEST_F(CdromRoster, SelectionSetsTheDiscScope) {
    const TwoDiscs& d = two_discs();
    struct Case {
        const char* name;
        int discs;
        std::vector<int32_t> tokens;
        int select;
        int scope;
    };
    // A disc's scope is its token if that is not 0. Otherwise it is the disc number when the
    // roster has several discs, and 0 when it has one.
    const Case cases[] = {
        {"tokens {0, 7}: disc 2 files under 7", 2, {0, 7}, 2, 7},
        {"no tokens: the disc number", 2, {}, 2, 2},
        {"token 0: the disc number", 2, {0, 7}, 1, 1},
        {"one disc: scope 0", 1, {}, 1, 0},
        {"one disc with its token", 1, {5}, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot_iso();
        const char* paths[] = {d.a.c_str(), d.b.c_str()};
        cdrom_disc_roster_set(paths, c.discs, 1);
        cdrom_disc_scope_tokens_set(c.tokens.empty() ? nullptr : c.tokens.data(), int(c.tokens.size()));
        // No case expects 99, so a selection that left the scope untouched would show up.
        savestate_set_disc_scope(99);
        ASSERT_EQ(cdrom_disc_select(c.select), 1);
        EXPECT_EQ(savestate_disc_scope(), c.scope);
        EXPECT_EQ(cdrom_disc_selected(), c.select);
        EXPECT_EQ(cdrom_get_setloc_lba(), -1);
        EXPECT_EQ(cdrom_has_disc(), 0) << "the tray cycles";
        run(kLid + 1000);
        EXPECT_EQ(cdrom_has_disc(), 1);
        EXPECT_EQ(cdrom_mounted_sector_count(), c.select == 2 ? 1100 : int(disc_fixtures::iso_image().size() / 2048));
    }
    // The roster left by the last case holds one disc, so 3 names none.
    EXPECT_EQ(cdrom_disc_select(3), 0);
}

TEST_F(CdromRoster, SelectingAMissingDiscLeavesTheDriveEmpty) {
    const TwoDiscs& d = two_discs();
    boot_iso();
    // Kept in a named string because `paths` holds a pointer into it.
    const std::string missing = (d.dir / "missing.cue").string();
    const char* paths[] = {d.a.c_str(), missing.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    EXPECT_EQ(cdrom_disc_select(2), 0);
    // A failed selection does not fall back to disc 1: the number becomes 0, the tray still
    // cycles, and it closes on an empty drive.
    EXPECT_EQ(cdrom_disc_selected(), 0);
    EXPECT_EQ(next_answer(100000).irq, 5) << "the tray opened";
    run(kLid + 1000);
    EXPECT_EQ(cdrom_has_disc(), 0);
    // Shell-open bit without the motor bit; with a disc the same read gives 0x12.
    EXPECT_EQ(exchange(0x01).bytes, (Bytes{0x10}));
}

TEST_F(CdromRoster, RestoreMountAndItsUndo) {
    const TwoDiscs& d = two_discs();
    const int a_sectors = int(disc_fixtures::iso_image().size() / 2048);
    boot(&d.a);
    const char* paths[] = {d.a.c_str(), d.b.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    EXPECT_EQ(cdrom_disc_restore_end(0), 0) << "without an open restore: the commit flag";
    ASSERT_EQ(cdrom_disc_restore_begin(2), 1);
    EXPECT_EQ(cdrom_disc_restore_begin(1), 0) << "one at a time";
    EXPECT_EQ(cdrom_mounted_sector_count(), 1100);
    EXPECT_EQ(cdrom_has_disc(), 1) << "no tray cycle";
    // Ending with 0 brings back both the image and the selected number from before the restore;
    // ending with 1, further down, keeps the new ones.
    cdrom_disc_restore_end(0);
    EXPECT_EQ(cdrom_mounted_sector_count(), a_sectors);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    ASSERT_EQ(cdrom_disc_restore_begin(2), 1);
    cdrom_disc_restore_end(1);
    EXPECT_EQ(cdrom_mounted_sector_count(), 1100);
    EXPECT_EQ(cdrom_disc_selected(), 2);
}

// ---- Resident reads ------------------------------------------------------------------------------

class CdromResident : public CdromHarness {
protected:
    // The disc (B unless said) mounted, double speed (and whole sectors with mode 0xA0), Setloc to
    // `lba` and ReadN; its first answer read.
    void start_at(uint32_t lba, const std::filesystem::path* disc = nullptr, uint8_t mode = 0x80) {
        boot(disc ? disc : &two_discs().b);
        // A failed ASSERT leaves this helper but not the test that called it, so later failures in
        // that test may only follow from one here.
        ASSERT_EQ(exchange(0x0E, {mode}).irq, 3);
        // Setloc takes minute, second and sector in BCD, and LBA 0 lies at 00:02:00, hence the
        // 150. LBA 1000 becomes 1150, which is 00:15:25, sent as 0x00, 0x15, 0x25.
        const uint32_t a = lba + 150;
        const auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); };
        ASSERT_EQ(exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)}).irq, 3);
        ASSERT_EQ(exchange(0x06).irq, 3);
    }
};

TEST_F(CdromResident, FeedWaitsForTheAnswerToBeRead) {
    const TwoDiscs& d = two_discs();
    start_at(1000);
    ASSERT_NE(run_to_rise(), 0u);  // INT1 for LBA 1000
    ASSERT_EQ(flag() & 7, 1);
    ack();  // acknowledged, but its answer byte is still unread
    EXPECT_EQ(cdrom_resident_feed_sector(1001, d.user(1001)), 0);
    EXPECT_EQ(answer(), (Bytes{0x22}));
    // The refused calls must leave the read position alone, since LBA 1001 is still expected to be
    // accepted after them.
    EXPECT_EQ(cdrom_resident_feed_sector(1002, d.user(1002)), 0) << "not the read position";
    EXPECT_EQ(cdrom_resident_feed_sector(1001, d.user(1002)), 0) << "not the disc's data";
    ASSERT_EQ(cdrom_resident_feed_sector(1001, d.user(1001)), 1);
    EXPECT_EQ(flag() & 7, 1) << "delivered as a drive read";
    EXPECT_EQ(cdrom_get_delivered_lba(), 1001);
    EXPECT_EQ(cdrom_resident_feed_sector(1002, d.user(1002)), 0) << "its INT1 is pending";
}

TEST_F(CdromResident, CompletionOfTenSectors) {
    const TwoDiscs& d = two_discs();
    start_at(1000);
    int calls = 0;
    // Captures nothing, so it converts to a plain function pointer; the counter travels through
    // the `user` argument. Returning 1 lets the completion go ahead.
    const CdromResidentCallback count_call = [](void* user) {
        ++*static_cast<int*>(user);
        return 1;
    };
    // Ten sectors from 1000 end at 1009. Both mismatches are refused before the callback runs,
    // which the count of 0 confirms.
    EXPECT_EQ(cdrom_resident_complete_read(1000, 10, d.user(1008), count_call, &calls), 0) << "not the last sector";
    EXPECT_EQ(cdrom_resident_complete_read(1001, 10, d.user(1010), count_call, &calls), 0) << "not the Setloc target";
    EXPECT_EQ(calls, 0);
    // A callback that returns 0 cancels the completion, and the same request must still succeed
    // afterwards.
    const CdromResidentCallback refuse = [](void*) { return 0; };
    EXPECT_EQ(cdrom_resident_complete_read(1000, 10, d.user(1009), refuse, nullptr), 0);
    ASSERT_EQ(cdrom_resident_complete_read(1000, 10, d.user(1009), count_call, &calls), 1);
    EXPECT_EQ(calls, 1);
    const Bytes s = section();
    // Ten sectors pass through a ring of eight slots, so both indexes end at 10 mod 8 = 2.
    EXPECT_EQ(le32(s, 4939), 2) << "ring read index";
    EXPECT_EQ(le32(s, 4943), 2) << "ring write index";
    const CdromDebugSnapshot snap_after = snap();
    // The snapshot's position is plain binary, not BCD. It must name the sector after the last
    // one, 1010, stored as 00:15:35.
    EXPECT_EQ((snap_after.read_min * 60 + snap_after.read_sec) * 75 + snap_after.read_sect - 150, 1010);
    // Position equal to size means the last sector counts as fully read out of the FIFO.
    EXPECT_EQ(snap_after.fifo_pos, 2048);
    EXPECT_EQ(snap_after.fifo_size, 2048);
    EXPECT_EQ(snap_after.request_reg & 0x80, 0x80);
    EXPECT_EQ(snap_after.reading, 0);
    EXPECT_EQ(cdrom_get_delivered_lba(), 1009);
    EXPECT_EQ(flag() & 7, 0) << "no interrupt";
    Bytes last(2048);
    ASSERT_EQ(cdrom_debug_copy_last_sector(0, 2048, last.data(), nullptr), 2048u);
    EXPECT_EQ(last, Bytes(d.user(1009), d.user(1009) + 2048));
}

// An image of 2048-byte sectors holds no headers: its user data are what both entry points compare,
// and a whole-sector read gets the header the drive makes up for such a sector (mode 2, no
// subheader), as when the drive reads it itself.
TEST_F(CdromResident, AnImageOf2048ByteSectorsIsAnsweredFromItsUserData) {
    const TwoDiscs& d = two_discs();
    const uint8_t* cooked = disc_fixtures::iso_image().data();
    const auto user = [&](uint32_t lba) { return cooked + size_t(lba) * 2048; };
    const auto last_sector = [] {
        // Asks for the largest sector and shrinks to the count returned, so a wrong length fails
        // the comparison too.
        Bytes b(2340);
        b.resize(cdrom_debug_copy_last_sector(0, 2340, b.data(), nullptr));
        return b;
    };
    for (const uint8_t mode : {uint8_t(0x80), uint8_t(0xA0)}) {
        SCOPED_TRACE(mode == 0xA0 ? "whole sectors" : "user data");
        // The header the drive makes up, then the user data.
        const auto as_read = [&](uint32_t lba) {
            Bytes b;
            // Adding to 0x16 gives valid BCD for LBA 16 to 19 only; LBA 20 would come out as 0x1A
            // instead of 0x20.
            if (mode == 0xA0) b = {0x00, 0x02, uint8_t(0x16 + lba - 16), 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
            b.insert(b.end(), user(lba), user(lba) + 2048);
            return b;
        };
        start_at(16, &d.a, mode);
        EXPECT_EQ(cdrom_resident_feed_sector(16, user(17)), 0) << "not the disc's data";
        ASSERT_EQ(cdrom_resident_feed_sector(16, user(16)), 1);
        EXPECT_EQ(flag() & 7, 1) << "delivered as a drive read";
        EXPECT_EQ(cdrom_get_delivered_lba(), 16);
        EXPECT_EQ(last_sector(), as_read(16));

        // Booted afresh because the accepted sector has moved the read position past 16.
        start_at(16, &d.a, mode);
        const CdromResidentCallback done = [](void*) { return 1; };
        EXPECT_EQ(cdrom_resident_complete_read(16, 3, user(17), done, nullptr), 0) << "not the last sector";
        ASSERT_EQ(cdrom_resident_complete_read(16, 3, user(18), done, nullptr), 1);
        EXPECT_EQ(cdrom_get_delivered_lba(), 18);
        // Whole sectors add 4 header and 8 subheader bytes: 12 + 2048 = 2060.
        EXPECT_EQ(snap().fifo_size, mode == 0xA0 ? 2060 : 2048);
        EXPECT_EQ(last_sector(), as_read(18));
    }
}

}  // namespace
}  // namespace cdrom_test
