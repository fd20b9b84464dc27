// The SPU's state sections: both forms round-trip to the same output, the clock tail restores the
// sample in progress, bad lengths and out-of-range fields are refused with nothing changed, a
// short form clears mod claims, the part digests ignore the output ring, and the SPU-CD section.
#include <cstring>
#include <vector>

#include "runtime/state/crc32.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

class SpuSnapshot : public SpuFixture {
  protected:
    // The size is asked for first because it depends on whether private voices are in use. EXPECT
    // is needed here: ASSERT cannot be used in a function that returns a value.
    static std::vector<uint8_t> section() {
        std::vector<uint8_t> s(spu_snapshot_bytes());
        EXPECT_EQ(spu_snapshot_write(s.data(), uint32_t(s.size())), s.size());
        return s;
    }
    // The section does not hold the sound RAM, so a test that replays output has to save and
    // restore it separately.
    static std::vector<uint8_t> ram() {
        return std::vector<uint8_t>(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    }
    // A busy machine: two looping voices (one with pitch modulation and noise), reverb writing,
    // CD audio queued, and optionally a private voice.
    void busy(bool private_voice) {
        upload_port(0x1000, adpcm_encode(sine(280, 7, 20000), true));
        setup_voice(0, 0x1000, 0x1000, 0x2867, 0x1FCA);
        setup_voice(1, 0x1000, 0x0C00, 0x000F, 0x1FC0);
        // Bit 1 makes voice 1 follow voice 0's output, so the replay also depends on that link
        // between voices.
        w(kPmonLo, 0x2);
        w(kEonLo, 0x3);
        w(kRevStart, 0xC000);
        for (uint32_t off = 0x1C0; off < 0x200; off += 2) w(off, uint16_t(0x20 + off));
        w(kRevOutL, 0x3000);
        w(kRevOutR, 0x3000);
        w(kCtrl, kCtrlEnable | kCtrlRevWrite | kCtrlCd | 0x0300);
        // 10,000 stereo frames cover the 3000 rendered here and the 5000 a test renders next, so
        // the CD queue does not run dry before the comparison.
        std::vector<int16_t> cd(20000, 1500);
        spu_cd_audio_push(cd.data(), 10000);
        if (private_voice) {
            const auto tone = adpcm_encode(sine(280, 3, 10000), true);
            ASSERT_EQ(spu_register_sample_bank(1, tone.data(), uint32_t(tone.size())), 1);
            const SpuPrivateVoiceParams p{0x2000, 0x2000, 0x0800, 0, 0x000F, 0x1FC0, 0, 0};
            // The claim has to come first, since the play call below names 0x77 as the owner of
            // voice 0.
            ASSERT_EQ(spu_private_voice_claim(0x77, 0x1), 1);
            ASSERT_EQ(spu_private_voice_play_owned(0x77, 0, 1, &p, 3), 1);
        }
        key_on(0x3);
        render(3000);
        psx_cycle_count += 300;  // a sample in progress
    }
};

TEST_F(SpuSnapshot, BothFormsReplayTheSameOutput) {
    for (const bool private_voice : {false, true}) {
        SCOPED_TRACE(private_voice);
        SetUp();
        busy(private_voice);
        const auto sec = section();
        // The long form adds 3336 bytes: 24 private voices of 139 bytes, placed before the 4-byte
        // clock tail.
        EXPECT_EQ(sec.size(), private_voice ? 6652u : 3316u);
        const auto sound = ram();
        std::vector<uint8_t> cd(spu_cd_snapshot_bytes());
        spu_cd_snapshot_write(cd.data(), uint32_t(cd.size()));
        const auto first = render(5000);

        psx_cycle_count += 12345;  // a later time: only the tail ties the clock
        // Sound RAM goes back by hand before the second render; the first one changed it through
        // the reverb and the capture buffers.
        std::memcpy(spu_get_ram_ptr(), sound.data(), sound.size());
        ASSERT_EQ(spu_snapshot_read(sec.data(), uint32_t(sec.size())), 1);
        ASSERT_EQ(spu_cd_snapshot_read(cd.data(), uint32_t(cd.size())), 1);
        EXPECT_EQ(spu_output_available(), 0u);  // the output ring is emptied
        psx_cycle_count -= 300;  // render() moves whole periods; put the pending part back in step
        const auto second = render(5000);
        EXPECT_EQ(second, first);
        EXPECT_EQ(spu_private_voice_owner(0), private_voice ? 0x77u : 0u);
    }
}

TEST_F(SpuSnapshot, ClockTailRestoresTheSampleInProgress) {
    struct Case {
        bool with_tail;
        uint32_t tail;
        uint64_t cycles_to_first_sample;
    };
    // A sample lasts 768 cycles and the tail counts cycles already spent, modulo that period: 1000
    // leaves 232, so 536 remain, and 767 leaves 1. Without a tail a full period starts at the
    // restore.
    for (const Case c : {Case{false, 0, 768}, Case{true, 0, 768}, Case{true, 1000, 536}, Case{true, 767, 1}}) {
        SCOPED_TRACE(c.tail);
        SetUp();
        auto sec = section();
        // The tail is written in each case; the length passed to the read decides whether it is
        // seen.
        std::memcpy(sec.data() + kSpuSectionShort, &c.tail, 4);
        psx_cycle_count = 100000;
        ASSERT_EQ(spu_snapshot_read(sec.data(), c.with_tail ? kSpuSectionShort + 4 : kSpuSectionShort), 1);
        // Stops one cycle short, where no sample may appear yet; the single cycle added below must
        // then produce exactly one.
        psx_cycle_count += c.cycles_to_first_sample - 1;
        spu_catch_up();
        EXPECT_EQ(spu_output_available(), 0u);
        psx_cycle_count += 1;
        spu_catch_up();
        EXPECT_EQ(spu_output_available(), 1u);
    }
}

TEST_F(SpuSnapshot, BadSectionsAreRefusedWithNothingChanged) {
    // Each form is accepted with or without its 4-byte tail: 3312 or 3316, 6648 or 6652.
    for (const uint32_t len : {3312u, 3316u, 6648u, 6652u}) EXPECT_EQ(spu_snapshot_len_ok(len), 1) << len;
    for (const uint32_t len : {0u, 3311u, 3313u, 3320u, 6644u, 6656u}) EXPECT_EQ(spu_snapshot_len_ok(len), 0) << len;

    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        uint32_t width;
        bool long_form;
    };
    // The registers take 512 bytes and the 24 voices 114 each, which ends at 3248, the transfer
    // address. A private entry is 25 bytes followed by the same voice layout, so the bank lies at
    // +12 in both.
    constexpr uint32_t V0 = 512, V23 = 512 + 23 * 114, P0 = 3312;
    const Case cases[] = {
        {"bank above 31", V0 + 12, 32, 4, false},
        {"next bank above 31", V23 + 16, 40, 4, false},
        {"sample index 32", V0 + 82, 32, 4, false},
        {"sample index -1", V0 + 82, 0xFFFFFFFF, 4, false},
        {"phase above 12 bits", V23 + 86, 0x1000, 4, false},
        {"envelope phase 4", V0 + 101, 4, 1, false},
        {"odd capture cursor", 3296, 1, 4, false},
        {"capture cursor past the buffer", 3296, 0x400, 4, false},
        {"transfer address past sound RAM", 3248, 0x80000, 4, false},
        {"private mode 4", P0 + 16, 4, 1, true},
        {"private voice bank 99", P0 + 25 + 12, 99, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The private offsets only exist in the long form, so those cases need a private voice in
        // use.
        busy(c.long_form);
        const auto before = section();
        auto bad = before;
        std::memcpy(bad.data() + c.offset, &c.value, c.width);
        // Registers differ too, so a half-restored section would show.
        bad[0] ^= 0xFF;
        EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(section(), before);
    }
    // The length is a valid one, so the null pointer alone is the ground for refusal.
    EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
}

TEST_F(SpuSnapshot, ShortFormClearsModClaims) {
    const auto short_form = section();
    ASSERT_EQ(short_form.size(), 3316u);
    // A claim is enough to switch the section to its long form, even with no private voice
    // playing.
    ASSERT_EQ(spu_private_voice_claim(0x99, 0xFF), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 6652u);
    ASSERT_EQ(spu_snapshot_read(short_form.data(), uint32_t(short_form.size())), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(spu_private_voice_owner(v), 0u);
}

TEST_F(SpuSnapshot, PartDigestsCoverTheSectionNotTheOutputRing) {
    busy(false);
    SpuPartDigests a{}, b{};
    spu_snapshot_part_digests(&a);
    // The flush changes only the output ring, which busy() left filled, so equal digests show that
    // the ring is not covered.
    spu_output_flush();
    spu_snapshot_part_digests(&b);
    EXPECT_EQ(a.regs, b.regs);
    EXPECT_EQ(a.voices, b.voices);
    EXPECT_EQ(a.rest, b.rest);
    const auto sec = section();
    EXPECT_EQ(a.regs, crc32_compute(sec.data(), 512));
    // Each part changes with its own fields.
    w(kCdL, 0x1234);
    spu_snapshot_part_digests(&b);
    EXPECT_NE(a.regs, b.regs);
    EXPECT_EQ(a.voices, b.voices);
    // One sample is enough to move both the voices and the remaining state, such as the capture
    // cursor.
    render(1);
    spu_snapshot_part_digests(&b);
    EXPECT_NE(a.voices, b.voices);
    EXPECT_NE(a.rest, b.rest);
}

TEST_F(SpuSnapshot, CdSectionChecksItsCount) {
    // Three stereo frames take 12 bytes behind a 4-byte count, hence the 16 below.
    std::vector<int16_t> cd = {1, 2, 3, 4, 5, 6};
    spu_cd_audio_push(cd.data(), 3);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    ASSERT_EQ(sec.size(), 16u);
    spu_cd_snapshot_write(sec.data(), uint32_t(sec.size()));
    struct Case {
        std::vector<uint8_t> bytes;
        int ok;
        uint32_t count_after;
    };
    // The count says two frames but the data holds one, so the section must be refused.
    std::vector<uint8_t> eight = {2, 0, 0, 0, 1, 0, 1, 0};
    std::vector<uint8_t> huge = {0x21, 0x62, 0x05, 0, 0, 0, 0, 0};  // 352,801
    // The order matters: the empty section clears the queue, the bad ones are refused, and `sec`
    // comes last so that the final write can be compared with it.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1, 0}, {eight, 0, 0}, {{1, 0, 0}, 0, 0}, {huge, 0, 0}, {sec, 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spu_cd_snapshot_read(c.bytes.data(), uint32_t(c.bytes.size())), c.ok);
        SpuDebugInfo info;
        spu_debug_info(&info);
        if (c.ok) {
            EXPECT_EQ(info.cd_frame_count, c.count_after);
        }
    }
    std::vector<uint8_t> again(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(again.data(), uint32_t(again.size()));
    EXPECT_EQ(again, sec);
}

}  // namespace
