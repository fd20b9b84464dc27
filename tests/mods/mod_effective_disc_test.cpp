// The effective disc (appended sectors, audio tracks, guarded sector writes and overlays) and the
// disc files for mods over it, driven through the runtime record as plugin activation leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/debug/fntrace.h"
#include "runtime/devices/image_reader.h"
#include "runtime/mods/mod_disc_files.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_record.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

using namespace VessikV4;
using disc_fixtures::Bytes;

namespace {

// Hands out the one shared record by reference, so whatever a test changes here stays changed
// until the fixture's reset() puts it back.
RuntimeMods& rt() { return mod_runtime_state(); }

// One 2336-byte record: subheader `sub` twice, data bytes `fill` (the first four give the sector's
// index), EDC and ECC left zero.
void put_record(uint8_t* r, uint32_t index, uint8_t fill, bool repeat_subheader = true) {
    // The third byte is the submode: 0x08 marks data and leaves bit 0x20 clear, which makes the
    // record Form 1 with 2048 user bytes.
    const uint8_t sub[4] = {0x01, 0x00, 0x08, 0x00};
    std::memcpy(r, sub, 4);
    std::memcpy(r + 4, sub, 4);
    // Byte 6 is the submode in the second copy, so 0x09 against 0x08 makes the two copies differ
    // by a single bit.
    if (!repeat_subheader) r[6] = 0x09;
    std::memset(r + 8, fill, 2048);
    // Written after the fill, because it takes over the first four data bytes. A test copies them
    // back into a uint32_t to learn which record a read returned.
    std::memcpy(r + 8, &index, 4);
}

// Lays the records end to end, so record i starts at byte i * 2336. Record 3, for example, starts
// at 7008, the offset a test passes to append from the fourth record on.
Bytes records(uint32_t count, uint8_t fill) {
    Bytes out(size_t(count) * 2336, 0);
    for (uint32_t i = 0; i < count; ++i) put_record(out.data() + size_t(i) * 2336, i, fill);
    return out;
}

// Puts the shared record into the state that activation leaves, without running an activation.
// Tests then fill in the plan, the extents or the resources directly and call the runtime
// functions that read them.
class EffectiveDisc : public ::testing::Test {
protected:
    // Resets first, so that the state a test starts from does not depend on what ran earlier in
    // the process. After this the plan counts as active and disc patches are on, but the
    // activation window is still closed.
    void SetUp() override {
        reset();
        rt().initialized = true;
        rt().plan.ok = true;
        // The rejection message prints this text, and
        // AFailedGuardAppliesNothingAndHandsOnTheStockSector compares that message word for word.
        rt().plan.fingerprint = "plan-id";
        rt().plan.plugins = {{"test.disc", "pkg", "f"}};
        rt().disc_patches_enabled = true;
    }
    void TearDown() override { reset(); }
    // Runs both before and after each test. The plan is emptied before build_disc_index, so that
    // the index is rebuilt from an empty plan and holds no sector of the last test.
    static void reset() {
        clear_disc_additions(rt());
        rt().plan = ModResolution();
        build_disc_index(rt());
        rt().initialized = rt().activating = rt().disc_patches_enabled = rt().disc_overlay_disabled = false;
        // current_plugin may point into the plugin list of the plan that was replaced above, so it
        // has to be cleared along with the plan.
        rt().current_plugin = nullptr;
        rt().stock_disc_path.clear();
        rt().effective_disc_path.clear();
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    }
    // Opens the activation window as the plugin with a resource "r" of these bytes.
    void activate_with(const Bytes& bytes) {
        // Package "pkg" and feature "f" are those of the plugin set in SetUp, which ties the
        // resource to it. make_shared copies the bytes, so a later change to the caller's vector
        // does not reach the resource.
        rt().plan.resources = {{"pkg", "f", "r", "/mods/r.bin", "", "", std::make_shared<const Bytes>(bytes)}};
        rt().activating = true;
        // Points at the element inside the plan, not at a copy. It holds as long as the plugin
        // list is left alone, and one test compares this very address.
        rt().current_plugin = &rt().plan.plugins[0];
    }
    // Keeps the image bytes in iso_ as well as on disk, so tests can work out the sector count as
    // iso_.size() / 2048 without opening the file.
    void use_iso() {
        iso_ = disc_fixtures::iso_image();
        rt().stock_disc_path = dir_.write_bytes("disc.iso", iso_);
    }
    // Replaces both lists, then rebuilds the index. Sector patching looks entries up through that
    // index, so changing the lists without the rebuild would leave it describing the old plan.
    void plan(std::vector<ModResolution::Write> writes, std::vector<ModResolution::Overlay> overlays = {}) {
        rt().plan.writes = std::move(writes);
        rt().plan.overlays = std::move(overlays);
        build_disc_index(rt());
    }
    TempDir dir_{"effective-disc"};
    Bytes iso_;
};

// The offset counts user bytes from the start of the disc, 2048 to a sector: 20 * 2048 + 100 is
// byte 100 of sector 20. `expected` is the guard that must match before `replace` is written.
ModResolution::Write user_write(uint64_t offset, std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    w.address = offset;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    return w;
}

// An overlay has no expected bytes and so no guard of its own. The unit of its offset follows the
// target: 2048 bytes to a sector for disc_user, 2352 for disc_raw.
ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, std::vector<uint8_t> bytes) {
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    o.bytes = std::move(bytes);
    return o;
}

// Builds a full 2352-byte sector whose 2048 user bytes all hold `fill`, so a test can choose
// whether a guard finds the byte it expects.
std::vector<uint8_t> raw_sector(uint32_t lba, disc_fixtures::RawMode mode, uint8_t fill) {
    std::vector<uint8_t> user(2048, fill), raw(2352);
    disc_fixtures::make_raw_sector(raw.data(), lba, user.data(), mode);
    return raw;
}

TEST_F(EffectiveDisc, WithoutAppendedSectorsTheImageIsUnchanged) {
    // With no extents the start is 0, standing for "none", and the sector count is handed back as
    // it was given.
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
    EXPECT_EQ(mod_runtime_disc_sector_count(1234), 1234u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
    uint8_t buf[2352];
    // The second argument picks the form of the read: 1 asks for a raw sector of 2352 bytes, 0 for
    // the 2048 user bytes.
    EXPECT_EQ(mod_runtime_read_disc_extent(20, 1, buf, sizeof buf), 0);
}

TEST_F(EffectiveDisc, ExtentsFollowTheImageAndStopAtTheEndOfTheDataArea) {
    use_iso();
    // The image's sector count is also the first LBA past it, which is where the first extent has
    // to land.
    const uint32_t n = uint32_t(iso_.size() / 2048);
    Bytes bytes = records(5, 0x11);
    // Starts at a value no call here should return, so the 0 checked below shows that a refused
    // call clears the output.
    uint32_t lba = 99;
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 3, &lba), 0) << "outside activation";
    EXPECT_EQ(lba, 0u);
    activate_with(bytes);
    // Five records from offset 2336 would end at 6 * 2336 = 14016, while the resource has 5 * 2336
    // = 11680 bytes.
    EXPECT_EQ(psx_mod_append_disc_extent("r", 2336, 5, &lba), 0) << "the resource is short";
    EXPECT_EQ(psx_mod_append_disc_extent("none", 0, 1, &lba), 0);
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 0, &lba), 0);
    ASSERT_EQ(psx_mod_append_disc_extent("r", 0, 3, &lba), 1);
    EXPECT_EQ(lba, n) << "the first extent starts at the image's sector count";
    // Takes records 3 and 4 of the resource. The two extents together then hold records 0 to 4 in
    // order, so the sector at n + i carries index i.
    ASSERT_EQ(psx_mod_append_disc_extent("r", 3 * 2336, 2, &lba), 1);
    EXPECT_EQ(lba, n + 3) << "the second exactly at the end of the first";
    EXPECT_EQ(mod_runtime_disc_extent_start(), n);
    EXPECT_EQ(mod_runtime_disc_sector_count(n), n + 5);

    uint8_t user[2048];
    // LBA n + 4 is the second sector of the second extent. Index 4 comes back if both the extent's
    // place on the disc and its offset in the resource are counted.
    ASSERT_EQ(mod_runtime_read_disc_extent(n + 4, 0, user, sizeof user), 1);
    uint32_t index = 0;
    std::memcpy(&index, user, 4);
    EXPECT_EQ(index, 4u) << "the fifth record";
    EXPECT_EQ(mod_runtime_read_disc_extent(n + 5, 0, user, sizeof user), 0) << "past the last extent";
    EXPECT_EQ(mod_runtime_read_disc_extent(n, 0, user, 2047), 0) << "capacity";

    // The last allowed sector is LBA 449849 (plus 150 it is 449999).
    rt().disc_extents.push_back({n + 5, 449840 - (n + 5), bytes.data()});
    // The extent pushed by hand ends at 449840, so two appends of five sectors reach 449845 and
    // then 449850 exactly. It claims far more sectors than `bytes` holds and serves the LBA
    // arithmetic alone, so its data must not be read here.
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 5, &lba), 1) << "ends at 449845";
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 5, &lba), 1) << "ends at 449850";
    // Taken after the last append that fits, to show that the refused one leaves no entry behind.
    const size_t count = rt().disc_extents.size();
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 1, &lba), 0) << "would end at 449851";
    EXPECT_EQ(lba, 0u);
    EXPECT_EQ(rt().disc_extents.size(), count);

    // The extents stay in the list. The switch alone hides them, so start, count and read must
    // each look at it.
    rt().disc_patches_enabled = false;
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u) << "the drive sees the plain image";
    EXPECT_EQ(mod_runtime_disc_sector_count(n), n);
    EXPECT_EQ(mod_runtime_read_disc_extent(n, 0, user, sizeof user), 0);
}

TEST_F(EffectiveDisc, RecordsMustRepeatTheirSubheader) {
    use_iso();
    Bytes bytes = records(3, 0x22);
    // Rewrites the last record with differing subheader copies. The two before it stay valid, so
    // the refusal below has to come from looking past the first record.
    put_record(bytes.data() + 2 * 2336, 2, 0x22, false);
    activate_with(bytes);
    uint32_t lba = 1;
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 3, &lba), 0) << "the third record differs";
    EXPECT_TRUE(rt().disc_extents.empty());
    // The same resource is accepted when the range stops short of the bad record, and the earlier
    // refusal left nothing in the way.
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 2, &lba), 1);
}

TEST_F(EffectiveDisc, ARawReadOfAnAppendedSectorGetsASyncAndHeader) {
    Bytes bytes = records(1, 0x33);
    // Places the extent by hand, with no image file. LBA 4500 plus 150 is 4650, which is 62 * 75
    // frames, so the header address comes out as 01:02:00.
    rt().disc_extents.push_back({4500, 1, bytes.data()});
    rt().stock_sector_count = 4500;
    uint8_t raw[2352];
    ASSERT_EQ(mod_runtime_read_disc_extent(4500, 1, raw, sizeof raw), 1);
    const uint8_t head[16] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x02, 0x00, 2};
    EXPECT_EQ(std::memcmp(raw, head, 16), 0) << "minute 1, second 2, frame 0 of LBA 4650; mode 2";
    // The rest of the raw sector is the stored record unchanged: 16 bytes of sync and header plus
    // 2336 make 2352.
    EXPECT_EQ(std::memcmp(raw + 16, bytes.data(), 2336), 0);
    EXPECT_EQ(mod_runtime_read_disc_extent(4500, 1, raw, 2351), 0);
    uint8_t user[2048];
    ASSERT_EQ(mod_runtime_read_disc_extent(4500, 0, user, sizeof user), 1);
    // A user read skips the 8 subheader bytes and starts at the record's data.
    EXPECT_EQ(std::memcmp(user, bytes.data() + 8, 2048), 0);
}

TEST_F(EffectiveDisc, AudioTracksStartAt150AndAreAddedAllOrNothing) {
    const disc_fixtures::DiscSet set = disc_fixtures::write_disc_set(dir_.path());
    rt().stock_disc_path = set.cue;
    Bytes frames(98 * 2352);
    // Every byte of a frame holds the frame's number plus one, from 1 for frame 0 to 98 for frame
    // 97, so one byte of a read tells which frame it came from.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i / 2352 + 1);
    activate_with(frames);

    uint32_t starts[98], counts[98];
    // The first entry takes three frames from the resource at offset 0. The second has no resource
    // and names disc track 2 instead, whose length is worked out from the disc.
    const VUDEdeCddaTrack two[2] = {{"r", 0, 3, 0}, {nullptr, 0, 0, 2}};
    // Tracks are laid one after another from 150: three frames put the second at 153, and its 20
    // sectors put the lead-out at 173.
    ASSERT_EQ(psx_mod_append_cdda_tracks(two, 2, starts, counts), 1);
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(starts[1], 153u);
    EXPECT_EQ(counts[1], 20u) << "disc track 2 up to the pregap of track 3";
    EXPECT_EQ(mod_runtime_cdda_track_count(), 3);
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 173u) << "lead-out";
    EXPECT_EQ(mod_runtime_cdda_track_start(1), 0u) << "the data track";
    EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
    EXPECT_EQ(mod_runtime_cdda_track_start(3), 153u);
    EXPECT_EQ(mod_runtime_cdda_track_start(4), 0u);

    uint8_t audio[2352];
    uint32_t image_lba = 0;
    // Sector 151 is one past the start of the first added track, so it reads frame 1, whose bytes
    // are 2. The answer 1 means the audio was copied into the buffer.
    ASSERT_EQ(mod_runtime_read_cdda_sector(151, audio, sizeof audio, &image_lba), 1);
    EXPECT_EQ(audio[0], 2) << "the second frame of the resource";
    // The answer 2 means the sector lies on the disc image, at the LBA handed back. 155 is two
    // sectors into the track that starts at 153, hence the + 2 below.
    ASSERT_EQ(mod_runtime_read_cdda_sector(155, audio, sizeof audio, &image_lba), 2);
    holvan_image::ImageReader reader;
    ASSERT_TRUE(reader.Open(set.cue.string()));
    EXPECT_EQ(image_lba, reader.TrackStartLBA(2) + 2);
    EXPECT_EQ(mod_runtime_read_cdda_sector(173, audio, sizeof audio, &image_lba), 0);

    // The third entry is bad (track 1 is data): nothing is added, both arrays are zero.
    const VUDEdeCddaTrack bad[3] = {{"r", 0, 1, 0}, {"r", 2352, 1, 0}, {nullptr, 0, 0, 1}};
    // Filled with non-zero values so that the zeros checked below must have been written by the
    // refused call.
    starts[0] = counts[0] = 7;
    EXPECT_EQ(psx_mod_append_cdda_tracks(bad, 3, starts, counts), 0);
    EXPECT_EQ(rt().cdda_tracks.size(), 2u);
    // Or-ing the two values tests both at once, since the result is 0 just when start and count
    // are both 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(starts[i] | counts[i], 0u) << i;
    // Two frames from frame 97 would need a 99th, and the resource has 98.
    const VUDEdeCddaTrack short_resource{"r", 97 * 2352, 2, 0};
    EXPECT_EQ(psx_mod_append_cdda_tracks(&short_resource, 1, starts, counts), 0);

    // 96 more make 98; a 99th is refused.
    std::vector<VUDEdeCddaTrack> many;
    // One frame for each track. With the two already added this makes 98 audio tracks, and the
    // data track brings the count to 99.
    for (uint64_t i = 0; i < 96; ++i) many.push_back({"r", i * 2352, 1, 0});
    ASSERT_EQ(psx_mod_append_cdda_tracks(many.data(), 96, starts, counts), 1);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 99);
    EXPECT_EQ(psx_mod_append_cdda_tracks(many.data(), 1, starts, counts), 0);
    EXPECT_EQ(psx_mod_append_cdda_tracks(many.data(), 99, starts, counts), 0) << "more than 98 at once";
    rt().activating = false;
    // Drops the added tracks. The count then falls to 0, not to 1, because the data track is
    // counted only beside added ones.
    clear_disc_additions(rt());
    EXPECT_EQ(psx_mod_append_cdda_tracks(two, 1, starts, counts), 0) << "outside activation";
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
}

TEST_F(EffectiveDisc, AFailedGuardAppliesNothingAndHandsOnTheStockSector) {
    // Sector 20: a raw overlay and a good guarded user write come before a failing user guard.
    const uint64_t user = 20 * 2048;
    // The sector is filled with 0xAA, so the guard at byte 8 holds and the one at byte 100, which
    // expects 0x55, fails. The raw overlay at 2200 lies past the user data, which ends at 24 +
    // 2048 = 2072, so it cannot disturb either guard.
    plan({user_write(user + 8, {0xAA, 0xAA}, {1, 2}), user_write(user + 100, {0x55}, {9})},
         {overlay(ModPatchTarget::disc_raw, 20 * 2352 + 2200, {7, 7, 7}),
          overlay(ModPatchTarget::disc_user, 21 * 2048, {4})});
    const std::vector<uint8_t> stock = raw_sector(20, disc_fixtures::RawMode::mode2_form1, 0xAA);
    std::vector<uint8_t> buf = stock;
    testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(20, 1, buf.data(), 2352);
    const std::string err = testing::internal::GetCapturedStderr();
    // The position is given as the LBA and the byte within the sector's user data, here 20 and
    // 100.
    EXPECT_EQ(err,
              "vessik: disc mod plan plan-id rejected at LBA 20+100 (expected-byte guard failed; disc overlay "
              "disabled)\n");
    EXPECT_EQ(buf, stock) << "neither write, nor the raw overlay before them, reaches the caller";
    EXPECT_TRUE(rt().disc_overlay_disabled);

    std::vector<uint8_t> next = raw_sector(21, disc_fixtures::RawMode::mode2_form1, 0);
    const std::vector<uint8_t> next_stock = next;
    testing::internal::CaptureStderr();
    // Sector 21 has an overlay that needs no guard, so its staying unchanged shows that the
    // failure switched off the whole plan and not just sector 20.
    mod_runtime_patch_disc_sector(21, 1, next.data(), 2352);
    mod_runtime_patch_disc_sector(20, 1, buf.data(), 2352);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
    EXPECT_EQ(next, next_stock) << "later reads get no patches";
    EXPECT_EQ(buf, stock);
}

TEST_F(EffectiveDisc, UserPatchesReachRawReadsOfMode2Form1Only) {
    // The guard expects 0x10, which is also the fill of the sectors below. Where the byte stays
    // unpatched, the kind of sector is the reason and not a failed guard.
    plan({user_write(30 * 2048 + 4, {0x10}, {0x99})});
    struct Case {
        disc_fixtures::RawMode mode;
        bool form2;
        bool patched;
    } cases[] = {{disc_fixtures::RawMode::mode2_form1, false, true},
                 {disc_fixtures::RawMode::mode1, false, false},
                 {disc_fixtures::RawMode::mode2_form1, true, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = raw_sector(30, c.mode, 0x10);
        // Bytes 18 and 22 are the submode in the two subheader copies, and bit 0x20 marks Form 2.
        // Both are set so that the copies still agree.
        if (c.form2) buf[18] |= 0x20, buf[22] |= 0x20;
        mod_runtime_patch_disc_sector(30, 1, buf.data(), 2352);
        // User data follows the 16-byte header directly in Mode 1. In Mode 2 the 8 subheader bytes
        // come between, so it starts at 24.
        const size_t data = c.mode == disc_fixtures::RawMode::mode1 ? 16 : 24;
        EXPECT_EQ(buf[data + 4], c.patched ? 0x99 : 0x10) << int(c.mode) << c.form2;
    }
    std::vector<uint8_t> user(2048, 0x10);
    mod_runtime_patch_disc_sector(30, 0, user.data(), 2048);
    EXPECT_EQ(user[4], 0x99) << "a user read";
    // Passing over a sector of another kind is not a guard failure and leaves the plan in force.
    EXPECT_FALSE(rt().disc_overlay_disabled);
}

TEST_F(EffectiveDisc, AnOverlayOverThreeSectorsAndAWriteAcrossTwo) {
    std::vector<uint8_t> bytes(2048 + 100);
    // The pattern repeats after 256 bytes, so a piece copied from a slightly wrong source offset
    // would not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
    const uint64_t at = 5 * 2048 + 2000;
    // The overlay starts at byte 2000 of sector 5, so its 2148 bytes split into 48, 2048 and 52.
    // The write starts at byte 2046 of sector 9 and has two bytes on each side of the boundary.
    // Its guard would match the zeros there.
    plan({user_write(9 * 2048 + 2046, {0, 0, 0, 0}, {1, 1, 1, 1})}, {overlay(ModPatchTarget::disc_user, at, bytes)});
    std::vector<uint8_t> s5(2048, 0), s6(2048, 0), s7(2048, 0), s9(2048, 0), s10(2048, 0);
    mod_runtime_patch_disc_sector(5, 0, s5.data(), 2048);
    mod_runtime_patch_disc_sector(6, 0, s6.data(), 2048);
    mod_runtime_patch_disc_sector(7, 0, s7.data(), 2048);
    EXPECT_EQ(std::memcmp(s5.data() + 2000, bytes.data(), 48), 0);
    // The bytes just outside the overlay, here and at s7[52], show that the pieces do not spill
    // over their ends.
    EXPECT_EQ(s5[1999], 0);
    EXPECT_EQ(std::memcmp(s6.data(), bytes.data() + 48, 2048), 0);
    EXPECT_EQ(std::memcmp(s7.data(), bytes.data() + 48 + 2048, 52), 0);
    EXPECT_EQ(s7[52], 0);
    mod_runtime_patch_disc_sector(9, 0, s9.data(), 2048);
    mod_runtime_patch_disc_sector(10, 0, s10.data(), 2048);
    EXPECT_EQ(s9, std::vector<uint8_t>(2048, 0)) << "a write across a sector boundary is never applied";
    EXPECT_EQ(s10, std::vector<uint8_t>(2048, 0));
    // Takes effect at the next read with no rebuild of the index, although sector 6 is still
    // listed in it.
    rt().disc_patches_enabled = false;
    std::vector<uint8_t> off(2048, 0);
    mod_runtime_patch_disc_sector(6, 0, off.data(), 2048);
    EXPECT_EQ(off, std::vector<uint8_t>(2048, 0)) << "disc patches off: the plain image";
}

TEST_F(EffectiveDisc, APlanEmptiedInPlaceLeavesTheSectorAlone) {
    // Returning to a session without mods empties the plan in place: its sector indexes go with it,
    // so a later session that patches the disc again finds nothing of the old plan.
    plan({user_write(20 * 2048 + 8, {0xAA}, {1}), user_write(20 * 2048 + 9, {0xAA}, {2})},
         {overlay(ModPatchTarget::disc_raw, 20 * 2352 + 100, {7})});
    VessikV4::clear_session_plan(nullptr);
    // Patching is switched on explicitly, so the sector comes back unchanged because no entry is
    // left and not because patches are off.
    rt().disc_patches_enabled = true;
    // The fill meets both guards of the old plan, so an entry left in the index would show up as
    // changed bytes.
    std::vector<uint8_t> buf = raw_sector(20, disc_fixtures::RawMode::mode2_form1, 0xAA);
    const std::vector<uint8_t> stock = buf;
    mod_runtime_patch_disc_sector(20, 1, buf.data(), 2352);
    EXPECT_EQ(buf, stock);
    EXPECT_FALSE(rt().disc_overlay_disabled);
}

// The provider is a plain function pointer with no context argument, so it leaves what it saw in
// globals.
int g_provider_calls = 0;
const ModResolution::Plugin* g_provider_saw = nullptr;
// Notes which plugin is current at the moment of the call. The answer 2 and the confirm value 1
// differ from the zeros of a request that finds no provider.
int provider(int* confirm) {
    ++g_provider_calls;
    g_provider_saw = mod_runtime_state().current_plugin;
    *confirm = 1;
    return 2;
}

TEST_F(EffectiveDisc, DiscRequestsComeFromTheActivatedPluginOnly) {
    // The started flag belongs to the process and not to the fixture, so the test saves it here
    // and puts it back on its last line.
    const int started_before = fntrace_is_game_started();
    fntrace_restore_game_started(1);
    g_provider_calls = 0;
    int confirm = 5;
    // The empty resource is not used. The call is made to set the current plugin, and the window
    // is closed again right after it.
    activate_with({});
    rt().activating = false;
    psx_mod_set_disc_request_provider(provider);
    // The game counts as started here, so the 0 comes from the ignored installation, and confirm
    // is cleared from 5.
    EXPECT_EQ(mod_runtime_disc_request(&confirm), 0) << "installed outside activation: ignored";
    EXPECT_EQ(confirm, 0);
    rt().activating = true;
    rt().netplay_own_features = true;
    psx_mod_set_disc_request_provider(provider);
    rt().netplay_own_features = false;
    EXPECT_EQ(mod_runtime_disc_request(&confirm), 0) << "installed in netplay: ignored";
    psx_mod_set_disc_request_provider(provider);
    rt().activating = false;
    rt().current_plugin = nullptr;
    // A provider is installed by now, yet a request without a place for confirm answers 0. The
    // call count checked below shows that the provider was not run for it.
    EXPECT_EQ(mod_runtime_disc_request(nullptr), 0);

    fntrace_restore_game_started(0);
    EXPECT_EQ(mod_runtime_disc_request(&confirm), 0);
    EXPECT_EQ(g_provider_calls, 0) << "not before the game has started";
    fntrace_restore_game_started(1);
    EXPECT_EQ(mod_runtime_disc_request(&confirm), 2);
    EXPECT_EQ(confirm, 1);
    // current_plugin was cleared above, so the request itself must set the owner for the length of
    // the call and then put the old value back.
    EXPECT_EQ(g_provider_saw, &rt().plan.plugins[0]) << "the provider runs as its owner";
    EXPECT_EQ(rt().current_plugin, nullptr) << "context restored";

    clear_disc_additions(rt());
    g_provider_calls = 0;
    EXPECT_EQ(mod_runtime_disc_request(&confirm), 0);
    EXPECT_EQ(g_provider_calls, 0) << "the next activation forgets it";
    fntrace_restore_game_started(started_before);
}

// The resolver takes plain function pointers, so the test changes the roster's answer through this
// variable.
const char* g_roster_answer = nullptr;
const char* roster_path() { return g_roster_answer; }
int roster_index() { return 2; }

TEST_F(EffectiveDisc, TheMountedDiscIsTheRostersWithTheDerivedDiscStandingInForTheStockOne) {
    // The files really exist, since telling whether two paths mean the same file needs more than
    // their text.
    const auto stock = dir_.write("stock.iso", "s"), derived = dir_.write("derived.iso", "d"),
               other = dir_.write("disc2.iso", "o");
    rt().stock_disc_path = stock;
    EXPECT_EQ(mounted_disc_path(rt()), stock);
    EXPECT_EQ(psx_mod_mounted_disc(), 0);
    rt().effective_disc_path = derived;
    EXPECT_EQ(mounted_disc_path(rt()), derived);
    mod_runtime_set_mounted_disc_resolver(roster_path, roster_index);
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    // The extra "." makes the text differ from stock_disc_path while the file is the same, so a
    // plain string comparison would miss the match. Both strings stay alive for the test because
    // g_roster_answer points into them.
    const std::string stock_text = (dir_.path() / "." / "stock.iso").string(), other_text = other.string();
    g_roster_answer = stock_text.c_str();
    EXPECT_EQ(mounted_disc_path(rt()), derived) << "the same file as the stock disc";
    g_roster_answer = other_text.c_str();
    EXPECT_EQ(mounted_disc_path(rt()), other);
    g_roster_answer = nullptr;
    EXPECT_EQ(mounted_disc_path(rt()), derived) << "no roster entry (a single disc): the session's own";
}

// ---- Disc files ----

class ModDiscFiles : public EffectiveDisc {
protected:
    // The order matters: the base SetUp resets the record and clears stock_disc_path, which
    // use_iso then fills.
    void SetUp() override {
        EffectiveDisc::SetUp();
        use_iso();
    }
    // Reads in two calls, as a plugin would: a null buffer with capacity 0 asks for the size, then
    // the second call fills a buffer of exactly that size. Failures come back as marker texts, so
    // a test can compare them like contents.
    std::string read(const std::string& path) {
        uint32_t size = 0;
        if (psx_mod_read_disc_file(path.c_str(), nullptr, 0, &size) != 1) return "<missing>";
        std::string out(size, '\0');
        if (psx_mod_read_disc_file(path.c_str(), reinterpret_cast<uint8_t*>(out.data()), size, &size) != 1)
            return "<unreadable>";
        return out;
    }
};

TEST_F(ModDiscFiles, PathsAreLookedUpLikeTheGuestWould) {
    const Bytes big = disc_fixtures::span_file_bytes();
    const std::string want(big.begin(), big.end());
    // Letter case, either slash, doubled or leading separators and a ";1" version are accepted.
    // "." and ".." components are refused even where they would lead to the file, and so are a
    // directory and an empty path.
    struct Case {
        const char* path;
        bool found;
    } cases[] = {{"DATA/BIG.DAT", true},   {"\\data\\big.dat;1", true}, {"//Data//Big.Dat", true},
                 {"DATA/./BIG.DAT", false}, {"DATA/../DATA/BIG.DAT", false}, {"DATA", false},
                 {"/", false},              {"DATA/NONE.DAT", false},  {"", false}};
    for (const Case& c : cases) {
        const std::string got = read(c.path);
        EXPECT_TRUE(got == (c.found ? want : std::string("<missing>"))) << c.path << ": " << got.size() << " bytes";
    }
    uint32_t lba = 0, size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("data\\big.dat", &lba, &size), 1);
    EXPECT_EQ(size, disc_fixtures::kSpanBytes);
    EXPECT_EQ(psx_mod_disc_file_extent("DATA", &lba, &size), 0) << "a directory";
    EXPECT_EQ(lba | size, 0u);

    holvan_image::ImageReader reader;
    ASSERT_TRUE(reader.Open(rt().stock_disc_path.string()));
    bool dir = false;
    // The lower-level lookup does find directories and says so through `dir`. Refusing them is
    // left to the psx_mod functions.
    EXPECT_TRUE(find_effective_file(reader, "DATA", lba, size, dir, nullptr));
    EXPECT_TRUE(dir);
    EXPECT_TRUE(find_effective_file(reader, "\\/", lba, size, dir, nullptr)) << "separators alone: the root";
}

TEST_F(ModDiscFiles, CapacityAndSizeLimits) {
    const uint32_t n = disc_fixtures::kSpanBytes;
    std::vector<uint8_t> buf(n);
    uint32_t size = 7;
    // The whole file must fit. With 4999 bytes of room for 5000 nothing counts as read and size
    // goes to 0, not to the size needed.
    EXPECT_EQ(psx_mod_read_disc_file("DATA/BIG.DAT", buf.data(), n - 1, &size), 0) << "one byte short";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/BIG.DAT", nullptr, 1, &size), 0);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/BIG.DAT", nullptr, 0, nullptr), 0);
    ASSERT_EQ(psx_mod_read_disc_file("DATA/BIG.DAT", nullptr, 0, &size), 1);
    EXPECT_EQ(size, n);

    std::vector<uint8_t> sectors;
    uint32_t lba = 0;
    std::string error;
    // The third argument is the largest size accepted. Unlike the plugin call above, this one
    // leaves the size it found in place when it refuses.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA/BIG.DAT", n - 1, sectors, lba, size, &error));
    EXPECT_EQ(error, "DATA/BIG.DAT: unsupported size 5000");
    EXPECT_EQ(size, n) << "the file's values stay";
    // A limit of 0 means no limit. The result comes in whole sectors: 5000 bytes take three, or
    // 6144 bytes.
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA/BIG.DAT", 0, sectors, lba, size, &error));
    EXPECT_EQ(sectors.size(), 3u * 2048);
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("NOPE", 0, sectors, lba, size, &error));
    EXPECT_EQ(error, "NOPE: not found on the disc");
    // Each cause has its own text, checked from the disc inwards: with no path or no readable
    // image, the missing file is not what gets reported.
    rt().stock_disc_path.clear();
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("NOPE", 0, sectors, lba, size, &error));
    EXPECT_EQ(error, "NOPE: no disc mounted");
    rt().stock_disc_path = dir_ / "gone.iso";
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("NOPE", 0, sectors, lba, size, &error));
    EXPECT_EQ(error, "NOPE: cannot open disc");
}

TEST_F(ModDiscFiles, AReplacedFileIsReadFromItsAppendedSectors) {
    const uint32_t n = uint32_t(iso_.size() / 2048);
    uint32_t old_lba = 0, size = 0;
    // Keeps the file's first place, so the end of the test can look at the old sectors directly.
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/BIG.DAT", &old_lba, &size), 1);
    const uint8_t one = 0x5A;
    uint32_t lba = 3;
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/BIG.DAT", &one, 1, &lba), 0) << "outside activation";
    EXPECT_EQ(lba, 0u);
    activate_with({});
    EXPECT_EQ(psx_mod_replace_disc_file("DATA", &one, 1, &lba), 0) << "a directory";
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/BIG.DAT", &one, 0, &lba), 0);
    // Named in lower case here and in upper case further down. Both reach the same file, so the
    // later call replaces this patch and does not add one.
    ASSERT_EQ(psx_mod_replace_disc_file("data/big.dat", &one, 1, &lba), 1);
    EXPECT_EQ(lba, n);

    // One record: subheader 00 00 08 00 twice, the byte, zeros, the EDC over bytes 0..2055, no ECC.
    ASSERT_EQ(rt().disc_extents.size(), 1u);
    const uint8_t* r = rt().disc_extents[0].records;
    const uint8_t sub[8] = {0, 0, 8, 0, 0, 0, 8, 0};
    EXPECT_EQ(std::memcmp(r, sub, 8), 0);
    EXPECT_EQ(r[8], 0x5A);
    EXPECT_EQ(std::vector<uint8_t>(r + 9, r + 2056), std::vector<uint8_t>(2047, 0));
    // The 2056 bytes are the 8 of the subheader and the 2048 of data. The result is stored lowest
    // byte first.
    const uint32_t edc = disc_fixtures::edc_compute(r, 2056);
    EXPECT_EQ(r[2056] | r[2057] << 8 | r[2058] << 16 | uint32_t(r[2059]) << 24, edc);
    // Were the EDC 0, a field left unfilled would pass the comparison above.
    EXPECT_NE(edc, 0u);
    EXPECT_EQ(std::vector<uint8_t>(r + 2060, r + 2336), std::vector<uint8_t>(276, 0));

    EXPECT_EQ(read("DATA/BIG.DAT"), std::string(1, '\x5A'));
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/BIG.DAT", &lba, &size), 1);
    EXPECT_EQ(lba, n);
    EXPECT_EQ(size, 1u);
    // The temporary vector lives until the end of the full expression, which is long enough for
    // the call to write into it.
    EXPECT_EQ(mod_runtime_read_disc_extent(n, 0, std::vector<uint8_t>(2048).data(), 2048), 1) << "the drive too";

    // Twice: the second patch replaces the first; two extents, the old one unreferenced.
    const std::string again = "second contents";
    // The first replacement keeps its one sector at n, so the new contents go to n + 1.
    ASSERT_EQ(psx_mod_replace_disc_file("DATA/BIG.DAT", again.data(), uint32_t(again.size()), &lba), 1);
    EXPECT_EQ(lba, n + 1);
    EXPECT_EQ(rt().disc_extents.size(), 2u);
    EXPECT_EQ(rt().disc_byte_patches.size(), 1u);
    EXPECT_EQ(read("DATA/BIG.DAT"), again);
    const Bytes big = disc_fixtures::span_file_bytes();
    std::vector<uint8_t> old(2048);
    holvan_image::ImageReader reader;
    ASSERT_TRUE(reader.Open(rt().stock_disc_path.string()));
    // Reads by sector number, past the directory that now points elsewhere, and finds the original
    // contents.
    ASSERT_TRUE(read_effective_user_sector(reader, old_lba, old.data()));
    EXPECT_TRUE(std::equal(old.begin(), old.end(), big.begin())) << "the old sectors are untouched";
}

TEST_F(ModDiscFiles, ReadsAfterAFailedGuardStillSucceedUnpatched) {
    // On 2048-byte sectors, and on raw Mode 1 sectors where a raw overlay is laid before the user
    // guard fails.
    const auto raw_image = dir_.write_bytes("raw.bin", disc_fixtures::wrap_raw(iso_, disc_fixtures::RawMode::mode1));
    // The braces copy both paths, so assigning stock_disc_path inside the loop does not change
    // `image`.
    for (const std::filesystem::path& image : {rt().stock_disc_path, raw_image}) {
        SCOPED_TRACE(image.filename().string());
        rt().stock_disc_path = image;
        // The failed guard of the first round leaves this flag set. Without clearing it the second
        // round would apply no patches and no guard would fail.
        rt().disc_overlay_disabled = false;
        holvan_image::ImageReader reader;
        ASSERT_TRUE(reader.Open(image.string()));
        uint32_t lba = 0, size = 0;
        bool dir = false;
        ASSERT_TRUE(find_effective_file(reader, "DATA/BIG.DAT", lba, size, dir, nullptr));
        const Bytes big = disc_fixtures::span_file_bytes();
        // A byte xor 0xFF differs from itself whatever its value, so this guard cannot match. The
        // raw overlay at 16 + 10 falls on user byte 10 of a Mode 1 sector, where a leftover would
        // show in the comparison.
        plan({user_write(uint64_t(lba) * 2048, {uint8_t(big[0] ^ 0xFF)}, {0})},
             {overlay(ModPatchTarget::disc_user, uint64_t(lba + 1) * 2048, {0xEE}),
              overlay(ModPatchTarget::disc_raw, uint64_t(lba) * 2352 + 16 + 10, {0xEE, 0xEE})});
        std::vector<uint8_t> sector(2048);
        testing::internal::CaptureStderr();
        // The result is false even though the buffer holds the sector's stock bytes, so a caller
        // cannot take false to mean an untouched buffer.
        EXPECT_FALSE(read_effective_user_sector(reader, lba, sector.data())) << "the read whose guard failed";
        EXPECT_NE(testing::internal::GetCapturedStderr().find("expected-byte guard failed"), std::string::npos);
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), big.begin())) << "its stock bytes";
        const std::string want(big.begin(), big.end());
        EXPECT_TRUE(read("DATA/BIG.DAT") == want) << "later reads succeed, without the overlays";
    }
}

TEST_F(ModDiscFiles, ASessionKeepsOneReaderPerThread) {
    holvan_image::ImageReader fallback;
    const std::string path = rt().stock_disc_path.string();
    // Outside a session nothing is cached and the caller's own reader is the one handed back.
    EXPECT_EQ(mod_disc_read_reader(path, fallback), &fallback) << "without a session";
    holvan_image::ImageReader* cached = nullptr;
    {
        ModDiscReadSession session;
        cached = mod_disc_read_reader(path, fallback);
        ASSERT_NE(cached, nullptr);
        EXPECT_NE(cached, &fallback);
        {
            // Sessions nest by depth, so the end of the inner one leaves the reader to the outer
            // one.
            ModDiscReadSession nested;
            EXPECT_EQ(mod_disc_read_reader(path, fallback), cached);
        }
        EXPECT_EQ(mod_disc_read_session_state().reader, cached) << "kept until the outer session ends";
        holvan_image::ImageReader* other = nullptr;
        // The session state is kept per thread. That thread's reader goes with its session, so
        // after the join `other` is good for comparing addresses but not for use.
        std::thread([&] {
            ModDiscReadSession theirs;
            holvan_image::ImageReader their_fallback;
            other = mod_disc_read_reader(path, their_fallback);
        }).join();
        EXPECT_NE(other, nullptr);
        EXPECT_NE(other, cached) << "another thread's session opens a reader of its own";
        EXPECT_EQ(mod_disc_read_session_state().reader, cached);
        // The cache holds one reader at a time. Asking for another path gives up the one held, so
        // `cached` must not be used after this.
        EXPECT_EQ(mod_disc_read_reader((dir_ / "none.iso").string(), fallback), nullptr);
        EXPECT_EQ(mod_disc_read_session_state().reader, nullptr) << "a failed open leaves the cache empty";
    }
    // Each session, the nested one included, has taken back its step, so the next lookup on this
    // thread is outside a session again.
    EXPECT_EQ(mod_disc_read_session_state().depth, 0);
}

} // namespace
