// The SPU's voices and sample clock: ADPCM tones uploaded through the data port and through DMA
// play at the pitch asked with the envelope phases in order; the clock makes one sample per 768
// cycles in blocks of at most 2048; the interpolation table keeps its constraints; and the voice
// edge cases (volumes, pitch limits, block addressing, header limits, banks, ENDX, disabled SPU).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/devices/spu_gauss.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

// Rising crossings of the left channel through ±threshold (hysteresis), per second.
double tone_hz(const std::vector<int16_t>& frames, size_t first, size_t last, int threshold) {
    int crossings = 0;
    bool low = false;
    size_t first_cross = 0, last_cross = 0;
    for (size_t i = first; i < last; ++i) {
        const int s = frames[2 * i];
        if (s < -threshold) low = true;
        if (low && s > threshold) {
            low = false;
            if (crossings == 0) first_cross = i;
            last_cross = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * 44100.0 / double(last_cross - first_cross);
}

std::vector<uint8_t> tone_blocks() { return adpcm_encode(sine(280, 7, 20000), true); }  // 1102.5 Hz at pitch 1.0

class SpuVoices : public SpuFixture {};

TEST_F(SpuVoices, TonePlaysAtItsPitchWithEnvelopePhasesInOrder) {
    struct Case {
        bool dma;
        uint16_t pitch;
    };
    // Attack rate 0x28, decay shift 6 to sustain level 7, sustain held, linear release shift 10.
    constexpr uint16_t kAdsrLo = 0x2867, kAdsrHi = (0x7F << 6) | 10;
    for (const Case c : {Case{false, 0x1000}, Case{true, 0x0800}, Case{false, 0x1800}, Case{true, 0x1000}}) {
        SCOPED_TRACE(std::string(c.dma ? "dma" : "port") + " pitch " + std::to_string(c.pitch));
        SetUp();
        const uint32_t address = 0x1000;
        const auto blocks = tone_blocks();
        if (c.dma)
            upload_dma(address, blocks);
        else
            upload_port(address, blocks);
        std::vector<uint8_t> ram(blocks.size());
        spu_ram_peek(address, ram.data(), uint32_t(ram.size()));
        ASSERT_EQ(ram, blocks);

        setup_voice(5, address, c.pitch, kAdsrLo, kAdsrHi);
        key_on(1u << 5);
        std::vector<int> phases;
        std::vector<int16_t> out;
        for (int chunk = 0; chunk < 44100 / 16; ++chunk) {
            const auto part = render(16);
            out.insert(out.end(), part.begin(), part.end());
            SpuVoiceState st;
            spu_get_voice_state(5, &st);
            if (phases.empty() || phases.back() != st.env_phase) phases.push_back(st.env_phase);
        }
        EXPECT_EQ(phases, (std::vector<int>{0, 1, 2}));
        const double want = 44100.0 * 7 / 280 * c.pitch / 4096.0;
        const double got = tone_hz(out, 8000, out.size() / 2, 2000);
        EXPECT_NEAR(got, want, want * 0.01);

        w(kKoffLo, 1u << 5);
        SpuVoiceState st;
        spu_get_voice_state(5, &st);
        EXPECT_EQ(st.env_phase, 3);
        render(2048);
        spu_get_voice_state(5, &st);
        EXPECT_EQ(st.active, 0);
        EXPECT_EQ(st.env, 0);
    }
}

// Block sizes seen by the PCM overlay, which is called once per block.
std::vector<uint32_t> g_blocks;
void note_block(int16_t*, uint32_t count) { g_blocks.push_back(count); }

TEST_F(SpuVoices, ClockMakesOneSamplePer768CyclesInBlocksOf2048) {
    struct Case {
        uint64_t cycles;
        std::vector<uint32_t> blocks;
    };
    const Case cases[] = {
        {767, {}},
        {768, {1}},
        {768 * 2 + 767, {2}},
        {5000ull * 768, {2048, 2048, 904}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        SetUp();
        g_blocks.clear();
        spu_set_pcm_overlay(note_block);
        psx_cycle_count += c.cycles;
        spu_catch_up();
        EXPECT_EQ(g_blocks, c.blocks);
        EXPECT_EQ(g_spu_render_blocks, c.blocks.size());
        EXPECT_EQ(spu_output_available(), c.cycles / 768);
    }
    // The remainder stays pending: one more cycle after 767 completes the sample.
    SetUp();
    psx_cycle_count += 767;
    spu_catch_up();
    psx_cycle_count += 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
    // Guest time that goes back resets the clock without producing samples.
    psx_cycle_count -= 500;
    spu_catch_up();
    psx_cycle_count += 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
    psx_cycle_count += 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 2u);
}

TEST(SpuGauss, GeneratedTableKeepsTheConsoleConstraints) {
    const auto& g = spu_gauss_table;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g[i], -1) << i;
    const int16_t known[] = {3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495, 4557, 4619, 4681,
                             4744, 4807, 4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332, 5399, 5468, 5536, 5606,
                             5676, 5746, 5817, 5888};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(g[240 + i], known[i]) << 240 + i;
    const int16_t top[] = {22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927,
                           22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g[496 + i], top[i]) << 496 + i;
    for (int i = 0; i < 511; ++i) EXPECT_LE(g[i], g[i + 1]) << i;
    for (int i = 0; i < 256; ++i) {
        const int sum = g[255 - i] + g[511 - i] + g[256 + i] + g[i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

TEST_F(SpuVoices, VolumeRegistersSetLevelsOrSweep) {
    struct Case {
        uint16_t value;
        int16_t level_after;  // current volume read at 0x1E00
        uint16_t read_back;
    };
    for (const Case c : {Case{0x3FFF, 0x7FFE, 0x3FFF}, Case{0x4000, -0x8000, 0x4000}, Case{0x1234, 0x2468, 0x1234}}) {
        SCOPED_TRACE(c.value);
        SetUp();
        voice_w(0, 0, c.value);
        EXPECT_EQ(int16_t(spu_read(kBase + 0x200)), c.level_after);
        EXPECT_EQ(r(0), c.read_back);
        // Sweep mode keeps the level; the register then reads the level.
        voice_w(0, 0, 0x8000);
        EXPECT_EQ(int16_t(spu_read(kBase + 0x200)), c.level_after);
        EXPECT_EQ(int16_t(r(0)), c.level_after);
    }
    // A linear increasing sweep at rate 0x7F never fires; at rate 0 it climbs to full level.
    SetUp();
    w(kCtrl, kCtrlEnable);
    voice_w(2, 1, 0);
    voice_w(2, 1, 0x8000 | 0x0000);  // increase, rate 0: +7 << 11 each sample
    advance(10);
    EXPECT_EQ(int16_t(spu_read(kBase + 0x20A)), 0x7FFF);
    voice_w(2, 1, 0x8000 | 0x2000 | 0x7F);  // decrease, never fires
    advance(100);
    EXPECT_EQ(int16_t(spu_read(kBase + 0x20A)), 0x7FFF);
}

TEST_F(SpuVoices, PitchAddressingAndHeaderEdgeCases) {
    // A block of known samples: filter 0, shift 0, nibbles 1..7 repeated (4096 × n).
    std::vector<uint8_t> blk(16, 0);
    for (int k = 0; k < 28; ++k) blk[2 + k / 2] |= uint8_t(((k % 7) + 1) << ((k & 1) * 4));
    struct Case {
        const char* name;
        uint16_t pitch;
        int samples;
        int expect_idx;  // sample_idx after `samples` output samples
    };
    for (const Case c : {Case{"pitch 0 stays on sample 0", 0, 20, 0}, Case{"pitch 0xFFFF steps 4", 0xFFFF, 5, 20},
                         Case{"pitch 0x1000 steps 1", 0x1000, 5, 5}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        upload_port(0x2000, blk);
        setup_voice(0, 0x2000, c.pitch, 0x7F00, 0);
        key_on(1);
        advance(uint64_t(c.samples));
        SpuVoiceState st;
        spu_get_voice_state(0, &st);
        EXPECT_EQ(st.sample_idx, c.expect_idx);
        EXPECT_EQ(st.cur_addr, 0x2010u);
    }
    // The block at 0x7FFF0 is followed by the one at 0.
    SetUp();
    upload_port(0x7FFF0, blk);
    setup_voice(0, 0x7FFF0, 0x4000, 0x7F00, 0);
    key_on(1);
    advance(1);
    SpuVoiceState st;
    spu_get_voice_state(0, &st);
    EXPECT_EQ(st.cur_addr, 0x80000u);  // ends exactly at the end of sound RAM
    advance(7);
    spu_get_voice_state(0, &st);
    EXPECT_EQ(st.cur_addr, 16u);

    // Header 0x5C (filter 5, shift 12) and 0x0F (shift 15) both decode as shift 12 without filter:
    // nibble 7 gives 7 and nibble -8 gives -8.
    for (const uint8_t header : {uint8_t(0x5C), uint8_t(0x0F), uint8_t(0x4C)}) {
        SCOPED_TRACE(int(header));
        SetUp();
        std::vector<uint8_t> b(16, 0);
        b[0] = header;
        for (int i = 2; i < 16; ++i) b[i] = 0x87;  // 7, -8, 7, -8 ...
        upload_port(0x3000, b);
        setup_voice(0, 0x3000, 0, 0x7F00, 0);
        key_on(1);
        advance(1);
        std::vector<uint8_t> snap(spu_snapshot_bytes());
        spu_snapshot_write(snap.data(), uint32_t(snap.size()));
        int16_t samples[28];
        std::memcpy(samples, snap.data() + 512 + 20, sizeof samples);
        if (header == 0x4C) {
            // Filter 4 (122, -60) is in force below 0x50: the second sample already carries history.
            EXPECT_EQ(samples[0], 7);
            EXPECT_NE(samples[1], -8);
        } else {
            for (int k = 0; k < 28; ++k) EXPECT_EQ(samples[k], (k & 1) ? -8 : 7) << k;
        }
    }
}

TEST_F(SpuVoices, EndFlagsBanksAndEndx) {
    // A voice on unregistered bank 5 plays the silent end block: ENDX set, inactive at the next fetch.
    ASSERT_EQ(spu_bind_next_voice_bank(3, 5), 0);  // refused: bank 5 is empty
    std::vector<uint8_t> bank(32, 0);
    bank[1] = 0;
    ASSERT_EQ(spu_register_sample_bank(5, bank.data(), 32), 1);
    ASSERT_EQ(spu_bind_next_voice_bank(3, 5), 1);
    setup_voice(3, 0x100, 0x4000, 0x7F00, 0);  // start 0x100 lies beyond the 32-byte bank
    key_on(1u << 3);
    advance(1);
    EXPECT_EQ(r(kEndxLo) & (1u << 3), 1u << 3);
    SpuVoiceState st;
    spu_get_voice_state(3, &st);
    EXPECT_EQ(st.bank, 5u);
    EXPECT_EQ(st.next_bank, 0u);
    EXPECT_EQ(st.active, 1);
    advance(7);  // 28 samples at 4 a sample: the next fetch meets the end flag without repeat
    spu_get_voice_state(3, &st);
    EXPECT_EQ(st.active, 0);
    // Writing ENDX changes nothing; a key-on clears the voice's bit.
    w(kEndxLo, 0);
    EXPECT_EQ(r(kEndxLo) & (1u << 3), 1u << 3);
    key_on(1u << 3);
    EXPECT_EQ(r(kEndxLo) & (1u << 3), 0u);
    SpuEvent ev[8];
    const uint32_t n = spu_event_get(ev, 8);
    ASSERT_GE(n, 3u);
    EXPECT_EQ(ev[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(ev[1].kind, SPU_EV_END_STOP);
    EXPECT_EQ(ev[2].kind, SPU_EV_KEYON);
}

TEST_F(SpuVoices, DisabledSpuIsSilentAndCdFramesAccumulate) {
    upload_port(0x1000, tone_blocks());
    setup_voice(0, 0x1000, 0x1000, 0x000F, 0x1FC0);
    key_on(1);
    w(kCtrl, 0);  // disabled
    std::vector<int16_t> cd(200, 1000);
    spu_cd_audio_push(cd.data(), 100);
    const auto out = render(500);
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, 100u);
    SpuVoiceState st;
    spu_get_voice_state(0, &st);
    EXPECT_EQ(st.env, 0);  // nothing advanced
    EXPECT_EQ(st.sample_idx, 28);
    w(kCtrl, kCtrlEnable);
    render(10);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, 90u);
    EXPECT_GT(info.nonzero_frames, 0u);
}

}  // namespace

namespace {

// The voice stage passes over voices that no sample can change (off, pitch 0, inside their block):
// each case renders the same register script with the skip on and off, and the output, the state
// section, the sound RAM and the event log must match.
struct SkipRun {
    std::vector<int16_t> out;
    std::vector<uint8_t> state, ram;
    std::vector<SpuEvent> events;
};

class SpuVoiceSkip : public SpuFixture {
  public:
    using SpuFixture::key_on;
    using SpuFixture::render;
    using SpuFixture::setup_voice;
    using SpuFixture::upload_port;
    using SpuFixture::voice_w;
    using SpuFixture::w;
    using Script = void (*)(SpuVoiceSkip&, int step);  // register writes before each of the renders

    SkipRun run(Script script, bool skip) {
        SetUp();
        spu_voice_skip_set(skip ? 1 : 0);
        spu_event_reset();
        upload_port(0x1000, adpcm_encode(sine(280, 7, 20000), true));   // looping tone
        upload_port(0x2000, adpcm_encode(sine(112, 3, 16000), false));  // one-shot tone
        SkipRun r;
        for (int step = 0; step < 6; ++step) {
            script(*this, step);
            const auto part = render(step % 2 ? 700 : 2500);  // blocks of 2048 and shorter
            r.out.insert(r.out.end(), part.begin(), part.end());
        }
        r.state.resize(spu_snapshot_bytes());
        spu_snapshot_write(r.state.data(), uint32_t(r.state.size()));
        r.ram.resize(spu_get_ram_bytes());
        spu_ram_peek(0, r.ram.data(), uint32_t(r.ram.size()));
        r.events.resize(64);
        r.events.resize(spu_event_get(r.events.data(), 64));
        spu_voice_skip_set(1);
        return r;
    }
};

constexpr uint16_t kLoopAdsrLo = 0x000F, kLoopAdsrHi = 0x1FC0;

struct SkipCase {
    const char* name;
    SpuVoiceSkip::Script script;
};

const SkipCase kSkipCases[] = {
    {"four looping voices, the rest never keyed, sweeps on two",
     [](SpuVoiceSkip& t, int step) {
         if (step == 0) {
             for (uint32_t v : {0u, 3u, 9u, 23u}) t.setup_voice(v, 0x1000, uint16_t(0x0800 + v * 0x100), kLoopAdsrLo, kLoopAdsrHi);
             t.voice_w(3, 0, 0x8000 | 0x4000 | 0x20);  // exponential increase
             t.voice_w(9, 1, 0x8000 | 0x2000 | 0x10);  // linear decrease
             t.voice_w(15, 0, 0x8000 | 0x08);          // a sweep on a voice that never plays
             t.key_on((1u << 0) | (1u << 3) | (1u << 9) | (1u << 23));
         }
         if (step == 3) t.w(kKoffLo, 1u << 3);
     }},
    {"one-shot voices end and stay off, at their pitch or at pitch 0",
     [](SpuVoiceSkip& t, int step) {
         if (step == 0) {
             t.setup_voice(1, 0x2000, 0x1000, kLoopAdsrLo, kLoopAdsrHi);
             t.setup_voice(2, 0x2000, 0x2000, kLoopAdsrLo, kLoopAdsrHi);
             t.key_on(6);
         }
         if (step == 2) t.voice_w(2, 2, 0);  // ended, now at pitch 0 inside its block
         if (step == 1) {
             t.setup_voice(8, 0x2000, 0x4000, kLoopAdsrLo, kLoopAdsrHi);  // four samples a step
             t.key_on(1u << 8);
         }
         if (step == 3) {
             // Ended, and stopped at pitch 0 just before its next block: it still fetches it.
             SpuVoiceState st;
             for (int i = 0; i < 28 && spu_get_voice_state(8, &st)->sample_idx != 28; ++i) t.render(1);
             ASSERT_EQ(st.active, 0);
             ASSERT_EQ(st.sample_idx, 28);
             t.voice_w(8, 2, 0);
         }
         if (step == 4) {
             t.voice_w(4, 2, 0);
             t.key_on(1u << 4);  // keyed at pitch 0: it still fetches its first block
         }
     }},
    {"pitch modulation after a passed-over voice, noise, reverb, capture and the interrupt",
     [](SpuVoiceSkip& t, int step) {
         if (step == 0) {
             t.setup_voice(6, 0x1000, 0x1000, kLoopAdsrLo, kLoopAdsrHi);  // voice 5 before it stays at pitch 0
             t.setup_voice(7, 0x1000, 0x0C00, kLoopAdsrLo, kLoopAdsrHi);
             t.setup_voice(12, 0x1000, 0x0400, kLoopAdsrLo, kLoopAdsrHi);
             t.w(kPmonLo, (1u << 6) | (1u << 7) | (1u << 12));  // 12 after passed-over 8-11
             t.w(kNonLo, 1u << 12);
             t.w(kEonLo, (1u << 6) | (1u << 7));
             t.w(kRevStart, 0xE000);
             t.w(kRevOutL, 0x3000);
             t.w(kRevOutR, 0x3000);
             for (uint32_t off = 0x1C0; off < 0x200; off += 2) t.w(off, uint16_t(0x0100 + off * 3));
             t.w(kIrqAddr, 0x1000 / 8 + 20);
             t.w(kCtrl, kCtrlEnable | kCtrlRevWrite | kCtrlIrq);
             t.key_on((1u << 6) | (1u << 7) | (1u << 12));
         }
         if (step == 3) t.w(kPmonLo, 1u << 7);
     }},
};

TEST_F(SpuVoiceSkip, PassingOverUnchangeableVoicesChangesNothing) {
    for (const SkipCase& c : kSkipCases) {
        SCOPED_TRACE(c.name);
        const SkipRun fast = run(c.script, true), slow = run(c.script, false);
        ASSERT_EQ(fast.out.size(), slow.out.size());
        EXPECT_TRUE(fast.out == slow.out);
        EXPECT_TRUE(std::any_of(slow.out.begin(), slow.out.end(), [](int16_t s) { return s != 0; }));
        EXPECT_TRUE(fast.state == slow.state);
        EXPECT_TRUE(fast.ram == slow.ram);
        ASSERT_EQ(fast.events.size(), slow.events.size());
        for (size_t i = 0; i < fast.events.size(); ++i) {
            EXPECT_EQ(fast.events[i].kind, slow.events[i].kind);
            EXPECT_EQ(fast.events[i].voice, slow.events[i].voice);
            EXPECT_EQ(fast.events[i].value, slow.events[i].value);
        }
    }
}

}  // namespace
