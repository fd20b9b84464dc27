// The SPU's connections: the CD audio ring (overflow, drain, reset), the output ring (overwrite,
// pop, drop, flush, the gate), sample banks and the private voices that mods claim and play.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

class SpuIo : public SpuFixture {};

// Both channels of a frame hold its number, cut to 16 bits. Numbers above 32767 wrap, so an
// expected value needs the same cast.
std::vector<int16_t> counting_frames(int count, int from = 0) {
    std::vector<int16_t> f(size_t(count) * 2);
    for (int i = 0; i < count; ++i) f[2 * i] = f[2 * i + 1] = int16_t(from + i);
    return f;
}

// The ring holds 352,800 frames. With 1000 queued and 400,000 pushed, the push loses its oldest
// 47,200 and displaces the 1000 queued ones, 48,200 in all. With 352,000 queued, a push of 1000
// overflows by 200.
TEST_F(SpuIo, CdRingKeepsTheNewestFramesAndCountsOverflow) {
    struct Case {
        int queued, pushed;
        uint32_t count;
        uint64_t overflow;
    };
    const Case cases[] = {
        {0, 400000, 352800, 47200},
        {1000, 400000, 352800, 47200 + 1000},
        {352000, 1000, 352800, 200},
        {10, 20, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed);
        // Each case starts from an empty ring and zeroed counters.
        SetUp();
        const auto a = counting_frames(c.queued);
        spu_cd_audio_push(a.data(), c.queued);
        const auto b = counting_frames(c.pushed, 7);
        spu_cd_audio_push(b.data(), c.pushed);
        SpuDebugInfo info;
        spu_debug_info(&info);
        EXPECT_EQ(info.cd_frame_count, c.count);
        EXPECT_EQ(info.cd_overflow_frames, c.overflow);
        // One push adds at most the size of the ring to this counter: the push of 400,000 counts
        // as 352,800, although the overflow counter does include the frames cut off.
        EXPECT_EQ(info.cd_push_frames, uint64_t(std::min<int64_t>(c.queued, 352800) + std::min(c.pushed, 352800)));
        // The newest frame is last in the ring: drain it through the SPU-CD section.
        std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
        spu_cd_snapshot_write(sec.data(), uint32_t(sec.size()));
        int16_t last[2];
        std::memcpy(last, sec.data() + sec.size() - 4, 4);
        // For a push of 400,000 the last number is 400,006, which wraps to 6790 in 16 bits.
        EXPECT_EQ(last[0], int16_t(7 + c.pushed - 1));
    }
    // Empty or null pushes add nothing and trace nothing.
    SetUp();
    // Totals are taken after the reset, so the next checks see only what the two empty pushes do.
    const uint64_t tap1 = audio_trace_tap_total(1), events = audio_trace_events_total();
    int16_t f[2] = {1, 1};
    spu_cd_audio_push(f, 0);
    spu_cd_audio_push(nullptr, 5);
    EXPECT_EQ(audio_trace_tap_total(1), tap1);
    EXPECT_EQ(audio_trace_events_total(), events);
    spu_cd_audio_push(f, 1);
    EXPECT_EQ(audio_trace_tap_total(1), tap1 + 1);
    AudioTraceEvent ev;
    ASSERT_EQ(audio_trace_events_get(&ev, 1), 1u);
    EXPECT_EQ(ev.kind, AUDIO_EV_CD_PUSH);
    EXPECT_EQ(ev.b, 1u);
}

TEST_F(SpuIo, CdAudioMixesDrainsAndUnderflows) {
    w(kCtrl, kCtrlEnable | kCtrlCd);
    // The main volume is doubled when applied, which is where the 0x7FFE in the expected values
    // comes from.
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(kCdL, 0x7FFF);
    w(kCdR, 0x4000);
    std::vector<int16_t> cd = {8000, 8000, 8000, 8000};
    spu_cd_audio_push(cd.data(), 2);
    const auto out = render(4);
    // (8000 × 0x7FFF >> 15) × 0x7FFE >> 15 = 7999 − rounding; right at half volume.
    EXPECT_EQ(out[0], ((8000 * 0x7FFF >> 15) * 0x7FFE) >> 15);
    EXPECT_EQ(out[1], ((8000 * 0x4000 >> 15) * 0x7FFE) >> 15);
    // Only two CD frames were pushed for four output frames. Index 4 is the left channel of the
    // third frame, which is silent, and the last two are counted as underflow.
    EXPECT_EQ(out[4], 0);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 2u);
    spu_cd_audio_reset();
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_push_frames + info.cd_underflow_frames + info.cd_frame_count, 0u);
}

TEST_F(SpuIo, OutputRingOverwritesOldestAndPops) {
    w(kCtrl, kCtrlEnable);
    // Plain time steps are used here, since render would pop the frames and the ring would never
    // fill.
    advance(kSpuOutRingFrames);
    EXPECT_EQ(spu_output_available(), kSpuOutRingFrames);
    // The drop counter survives spu_init, so earlier tests may have raised it; the test compares
    // against this starting value.
    const uint64_t drops = spu_output_overflow_drops();
    advance(10);
    EXPECT_EQ(spu_output_available(), kSpuOutRingFrames);
    EXPECT_EQ(spu_output_overflow_drops(), drops + 10);

    std::vector<int16_t> buf(2 * (kSpuOutRingFrames + 100));
    EXPECT_EQ(spu_output_pop(buf.data(), 0), 0u);
    spu_output_drop(100);
    EXPECT_EQ(spu_output_available(), kSpuOutRingFrames - 100);
    // The request is 100 above the ring's size, but a pop returns only what is queued, here the
    // size less the 100 dropped above.
    EXPECT_EQ(spu_output_pop(buf.data(), kSpuOutRingFrames + 100), kSpuOutRingFrames - 100);
    EXPECT_EQ(spu_output_available(), 0u);
    advance(5);
    spu_output_flush();
    EXPECT_EQ(spu_output_available(), 0u);
    // spu_init keeps the drop counter.
    spu_init();
    // Still only the 10 overwritten frames: discarding frames with drop or flush does not count as
    // overflow.
    EXPECT_EQ(spu_output_overflow_drops(), drops + 10);
}

int g_gate_answer;
uint32_t g_gate_samples;
int gate(uint64_t, uint32_t samples) {
    // The samples are summed because one catch-up may ask the gate more than once.
    g_gate_samples += samples;
    return g_gate_answer;
}

// A nonzero answer keeps the frames out of the ring, while 0 lets them in. Tap 0 counts all 300 in
// both cases, so the trace does not depend on the gate.
TEST_F(SpuIo, GateHoldsBackOnlyQueueing) {
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        SetUp();
        g_gate_answer = answer;
        g_gate_samples = 0;
        spu_set_output_gate(gate);
        w(kCtrl, kCtrlEnable);
        advance(300);
        EXPECT_EQ(g_gate_samples, 300u);
        EXPECT_EQ(spu_output_available(), answer ? 0u : 300u);
        EXPECT_EQ(audio_trace_tap_total(0), 300u);  // produced either way
    }
}

TEST_F(SpuIo, SampleBanksAreCheckedAndKept) {
    std::vector<uint8_t> a(32, 0x11), b(32, 0x22);
    struct Case {
        uint32_t index;
        const uint8_t* data;
        uint32_t length;
        int ok;
    };
    // The order matters: the first case fills bank 3, and the following ones are judged against
    // its contents. Banks 1 to 31 can be registered, and every attempt on bank 4 is refused, so it
    // is still empty when the bind below tries it.
    const Case cases[] = {
        {3, a.data(), 32, 1}, {3, a.data(), 32, 1},  // identical again: accepted
        {3, b.data(), 32, 0},                        // different: refused, first data stays
        {3, a.data(), 16, 0},                        // different length
        {4, a.data(), 24, 0},                        // not a multiple of 16
        {0, a.data(), 32, 0}, {32, a.data(), 32, 0}, {4, nullptr, 32, 0}, {4, a.data(), 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(spu_register_sample_bank(c.index, c.data, c.length), c.ok) << c.index;
    EXPECT_EQ(spu_bind_next_voice_bank(0, 3), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 4), 0);  // empty
    EXPECT_EQ(spu_bind_next_voice_bank(24, 3), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 32), 0);
    // Bank 0 can be bound although it cannot be registered.
    EXPECT_EQ(spu_bind_next_voice_bank(0, 0), 1);
    // The epoch changes when the banks are emptied, which lets a user of a bank notice that its
    // data is gone. Bank 3 then accepts the contents it refused before.
    const uint32_t epoch = spu_sample_bank_epoch();
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 3), 0);  // every bank is empty again
    EXPECT_EQ(spu_register_sample_bank(3, b.data(), 32), 1);
}

TEST_F(SpuIo, PrivateVoicesFollowTheirOwners) {
    const uint64_t A = 0xA, B = 0xB;
    std::vector<uint8_t> tone = adpcm_encode(sine(280, 7, 20000), true);
    ASSERT_EQ(spu_register_sample_bank(2, tone.data(), uint32_t(tone.size())), 1);
    const SpuPrivateVoiceParams p{0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};

    // Bits of the mask are voices, so A owns voices 0 and 1. B then asks for voice 1 alone and
    // gets nothing.
    EXPECT_EQ(spu_private_voice_claim(A, 0x3), 1);
    EXPECT_EQ(spu_private_voice_claim(A, 0x3), 1);  // again, same owner
    EXPECT_EQ(spu_private_voice_claim(B, 0x2), 0);
    EXPECT_EQ(spu_private_voice_owner(1), A);
    EXPECT_EQ(spu_private_voice_play(0, 2, &p, 0), 0);  // owned by A
    struct Case {
        const char* name;
        int got;
    };
    // The calls run while this array is being filled, from top to bottom, and the loop after it
    // only compares the results. They rely on A's claim above and must leave it as it was.
    const Case refused[] = {
        {"null owner", spu_private_voice_claim(0, 1)},
        {"empty mask", spu_private_voice_claim(A, 0)},
        {"mask above 24 voices", spu_private_voice_claim(A, 0x1000000)},
        {"unregistered bank", spu_private_voice_play_owned(A, 0, 7, &p, 0)},
        {"bank 0", spu_private_voice_play_owned(A, 0, 0, &p, 0)},
        {"mode 4", spu_private_voice_play_owned(A, 0, 2, &p, 4)},
        {"no parameters", spu_private_voice_play_owned(A, 0, 2, nullptr, 0)},
        {"other owner", spu_private_voice_play_owned(B, 0, 2, &p, 0)},
        {"voice 24", spu_private_voice_play(24, 2, &p, 0)},
        {"volume of an owned voice", spu_private_voice_volume(0, 0x1000, 0x1000)},
        {"stop by another owner", spu_private_voice_stop_owned(B, 0x1)},
    };
    for (const Case& c : refused) EXPECT_EQ(c.got, 0) << c.name;

    w(kCtrl, kCtrlEnable);
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    ASSERT_EQ(spu_private_voice_play_owned(A, 0, 2, &p, 0), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    const auto out = render(2000);
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 4000);
    EXPECT_EQ(spu_snapshot_bytes(), kSpuSectionLong + 4);
    // Releasing a voice that still plays fails and keeps its owner.
    EXPECT_EQ(spu_private_voice_release(A, 0x1), 0);
    EXPECT_EQ(spu_private_voice_owner(0), A);
    EXPECT_EQ(spu_private_voice_stop_owned(A, 0x1), 1);
    // A stop starts the release of the envelope and does not silence the voice at once. Time has
    // to pass until the active mask is 0, because a voice that is still playing cannot be
    // released.
    render(4000);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_private_voice_release(A, 0x3), 1);
    EXPECT_EQ(spu_private_voice_owner(0), 0u);
    // Unowned: play, volume and stop work without an owner.
    EXPECT_EQ(spu_private_voice_play(5, 2, &p, 2), 1);
    // The left value has bit 15 set and is reported back unchanged in vol_l. The right one is a
    // fixed volume, doubled in effect from 0x1000 to 0x2000.
    EXPECT_EQ(spu_private_voice_volume(5, 0x8000, 0x1000), 1);
    SpuVoiceState st;
    ASSERT_EQ(spu_get_private_voice_state(5, &st), 1);
    EXPECT_EQ(st.vol_l, 0x8000);
    EXPECT_EQ(st.cur_vol_r, 0x2000);
    EXPECT_EQ(st.modes, 2);
    EXPECT_EQ(st.bank, 2u);
    EXPECT_EQ(spu_get_private_voice_state(24, &st), 0);
    // Having no owner is not enough for a claim: voice 5 also has to be idle.
    EXPECT_EQ(spu_private_voice_claim(B, 1u << 5), 0);  // unowned and playing
    spu_private_voice_stop(1u << 5);
    SpuEvent ev;
    ASSERT_EQ(spu_event_get(&ev, 1), 1u);
    EXPECT_EQ(ev.kind, SPU_EV_KEYOFF);
    // In the event log private voices are numbered from 24 on, after the 24 voices 0 to 23, so
    // private voice 5 appears as 29.
    EXPECT_EQ(ev.voice, 24 + 5);
    EXPECT_EQ(ev.vol_l, 0x8000);
}

}  // namespace
