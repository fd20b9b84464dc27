// The sample generator against digests taken from its sample-by-sample form: each script drives
// the SPU through register writes between renders of assorted lengths (single samples, short runs,
// whole 2048-sample blocks), and the output, the state section, the sound RAM, the event log, the
// interrupt line and the audio shadow's tap must hash to the recorded value. The scripts cover what
// a faster generator could get wrong: all voices with reverb, pitch modulation, noise, every sweep
// and envelope form, voices that play what the capture buffers and the reverb write in the same
// block (also through a repeat address that no loop-start flag replaced), the sound-RAM interrupt from a block fetch, the capture and the reverb, the end of sound
// RAM, banks and private voices, the CD input, a switched-off SPU and the shadow's tap.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/devices/spu_shadow.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

// Deterministic test tones without the C library's rounding of sines: a triangle with a little
// noise from a fixed generator.
std::vector<int16_t> triangle(uint32_t samples, uint32_t period, int amplitude, uint32_t seed) {
    // The period must be at least 2: anything smaller makes `half` zero, and the slopes below
    // divide by it.
    std::vector<int16_t> s(samples);
    uint32_t x = seed;
    for (uint32_t i = 0; i < samples; ++i) {
        const int phase = int(i % period), half = int(period / 2);
        // The wave climbs from -amplitude at phase 0 to +amplitude at half a period, then falls
        // back. With period 40 and amplitude 20000, phase 0 gives -20000, phase 10 gives 0, phase
        // 20 gives 20000 and phase 30 gives 0 again.
        const int tri = phase < half ? -amplitude + 2 * amplitude * phase / half
                                     : amplitude - 2 * amplitude * (phase - half) / half;
        // Unsigned arithmetic wraps modulo 2^32, so one seed gives the same sequence everywhere.
        // Bits 16 to 25 become a noise term of -512 to 511, and the clamp keeps a near-full-scale
        // amplitude from overflowing 16 bits.
        x = x * 1664525u + 1013904223u;
        s[i] = int16_t(std::clamp(tri + int((x >> 16) & 0x3FF) - 512, -32768, 32767));
    }
    return s;
}

// A running 64-bit hash. Lengths are not mixed in, so two calls give the same result as one call
// over the joined bytes.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<const uint8_t*>(p)[i];
            h *= 1099511628211ull;
        }
    }
    // Takes the object's bytes as they lie in memory, so T should be a plain integer of fixed
    // width; padding would bring in undefined bytes.
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
};

// Scripts are plain function pointers outside the class, so the using-declarations make the
// fixture's helpers public for them. They cannot capture anything and tell their moments apart by
// the step number.
class SpuRender : public SpuFixture {
  public:
    using SpuFixture::key_on;
    using SpuFixture::setup_voice;
    using SpuFixture::upload_port;
    using SpuFixture::voice_w;
    using SpuFixture::w;
    using Script = void (*)(SpuRender&, int step);

    // Byte addresses above the low 4 KiB, which the capture buffers overwrite. At 28 samples to a
    // 16-byte block, the 2800 samples at kLong take 1600 bytes, 0x5000 to 0x563F.
    static constexpr uint32_t kLoop = 0x1000, kShot = 0x3000, kLong = 0x5000;

    uint64_t run(Script script, bool shadow = false) {
        // One gtest case runs the whole table, so the fixture is set up again by hand; otherwise a
        // script would start from what the last one left, and its digest would depend on the
        // table's order.
        SetUp();
        spu_shadow_set_enabled(shadow ? 1 : 0);
        spu_event_reset();
        upload_port(kLoop, adpcm_encode(triangle(280, 40, 20000, 1), true));
        upload_port(kShot, adpcm_encode(triangle(112, 16, 16000, 2), false));
        upload_port(kLong, adpcm_encode(triangle(2800, 350, 24000, 3), true));
        Digest d;
        // The script runs before each render, so a step acts at the sum of the lengths before it:
        // step 2 at sample 3200, step 5 at 3239, step 9 at 9717, with 11,764 samples in all.
        // Changing a length moves the register writes and with them the digests.
        static const uint32_t kLengths[] = {2500, 700, 1, 1, 37, 2048, 4096, 333, 1, 2047};
        uint32_t step = 0;
        for (uint32_t n : kLengths) {
            script(*this, int(step++));
            const std::vector<int16_t> out = render(n);
            d.bytes(out.data(), out.size() * 2);
            if (shadow && spu_shadow_tap_count())
                d.bytes(spu_shadow_tap_buffer(), sizeof(SpuShadowTapFrame) * spu_shadow_tap_count());
            // Hashed after each render and not just at the end, so an interrupt that arrives in
            // the wrong render shows even if the final state agrees.
            d.value(i_stat);
        }
        // The size is asked for only now because the section is longer once private voices are in
        // use.
        std::vector<uint8_t> state(spu_snapshot_bytes());
        spu_snapshot_write(state.data(), static_cast<uint32_t>(state.size()));
        d.bytes(state.data(), state.size());
        std::vector<uint8_t> ram(spu_get_ram_bytes());
        spu_ram_peek(0, ram.data(), uint32_t(ram.size()));
        d.bytes(ram.data(), ram.size());
        std::vector<SpuEvent> events(4096);
        events.resize(spu_event_get(events.data(), uint32_t(events.size())));
        // Hashed field by field, so padding inside the struct stays out.
        for (const SpuEvent& e : events) {
            d.value(e.kind);
            d.value(e.voice);
            d.value(e.value);
            d.value(e.pitch);
            d.value(e.adsr);
            d.value(e.vol_l);
            d.value(e.vol_r);
        }
        // Widened to 64 bits so the digest does not depend on the size of size_t.
        d.value(uint64_t(events.size()));
        spu_shadow_set_enabled(0);
        return d.h;
    }

    // A 24-bit voice mask into the register pair at `lo`.
    void mask(uint32_t lo, uint32_t bits) {
        // Both halves are written, so the new mask replaces the old one whole. Bit 20 goes out as
        // 0x0000 and then 0x0010.
        w(lo, uint16_t(bits));
        w(lo + 2, uint16_t(bits >> 16));
    }

    void reverb(uint16_t start, bool write) {
        // The start is in 8-byte units: 0x8000 is byte 0x40000.
        w(kRevStart, start);
        w(kRevOutL, 0x3000);
        w(kRevOutR, 0x2800);
        // Gives the registers different values, 0x0640 up to 0x06FA, so mixing up two addresses
        // would show. The four writes below override single entries and must follow the loop.
        for (uint32_t off = 0x1C0; off < 0x200; off += 2) w(off, uint16_t(0x0100 + off * 3));
        w(0x1C4, 0x6000);
        w(0x1CE, 0x4000);
        w(0x1FC, 0x6000);
        w(0x1FE, 0x6000);
        // Sets the whole control register, so a script that also needs the interrupt bit has to
        // write kCtrl again after this call.
        w(kCtrl, uint16_t(kCtrlEnable | (write ? kCtrlRevWrite : 0)));
    }
};

// Fastest attack, sustain level at the top and the slowest sustain rate: the voice stays at full
// level until it is keyed off, which keeps the envelope out of scripts that test something else.
constexpr uint16_t kLoopLo = 0x000F, kLoopHi = 0x1FC0;

struct RenderCase {
    const char* name;
    SpuRender::Script script;
    bool shadow;
    uint64_t digest;
};

// A digest holds only for its exact script, the lengths in run() and the test tones; after a
// change to one of these the failing test prints the new value.
const RenderCase kScripts[] = {
    {"24 looping voices with reverb, keyed again",
     [](SpuRender& t, int step) {
         if (step == 0) {
             for (uint32_t v = 0; v < 24; ++v) {
                 // Voices 0, 3, 6 and so on loop the short tone, 1, 4, 7 the long one, and 2, 5, 8
                 // play the one-shot, which ends by itself. Pitches run from 0x0600 to 0x2880,
                 // either side of the native 0x1000.
                 const uint32_t at = v % 3 == 0 ? SpuRender::kLoop : v % 3 == 1 ? SpuRender::kLong : SpuRender::kShot;
                 t.setup_voice(v, at, uint16_t(0x0600 + v * 0x0180), uint16_t(0x3000 | (v % 8) << 4 | 0x8),
                               uint16_t((0x60 + v) << 6 | 0x0C));
             }
             t.reverb(0x8000, true);
             t.mask(kEonLo, 0xFFFFFF);
             t.key_on(0xFFFFFF);
         }
         // The voices keyed again here (4 to 7, 12 to 15) and those released at step 7 (0 to 3, 8
         // to 11) do not overlap, so both happen beside voices left alone.
         if (step == 5) t.key_on(0x00F0F0);
         if (step == 7) t.mask(kKoffLo, 0x0F0F);
     },
     false, 0xb1e62080e0c05cb5ull},
    {"pitch modulation, noise clocks and every sweep",
     [](SpuRender& t, int step) {
         if (step == 0) {
             for (uint32_t v : {2u, 3u, 4u, 6u, 9u, 10u, 11u, 20u})
                 t.setup_voice(v, v & 1 ? SpuRender::kLoop : SpuRender::kLong, uint16_t(0x0700 + v * 0x0230), kLoopLo,
                               kLoopHi);
             // A modulated voice follows the output of the voice before it. Voices 3 and 4 form a
             // chain from 2, so they must be worked out in order; 10 follows noise voice 9, and 6
             // follows voice 5, which is never keyed.
             t.mask(kPmonLo, (1u << 3) | (1u << 4) | (1u << 6) | (1u << 10) | (1u << 11));
             t.mask(kNonLo, (1u << 9) | (1u << 20));
             t.voice_w(2, 0, 0x8000 | 0x4000 | 0x20);           // exponential increase
             t.voice_w(3, 1, 0x8000 | 0x4000 | 0x2000 | 0x18);  // exponential decrease
             t.voice_w(4, 0, 0x8000 | 0x2000 | 0x10);           // linear decrease
             t.voice_w(6, 1, 0x8000 | 0x1000 | 0x0C);           // negative phase, linear increase
             t.voice_w(15, 0, 0x8000 | 0x08);                   // a sweep on a voice that never plays
             t.w(kMainL, 0x8000 | 0x4000 | 0x30);
             t.w(kMainR, 0x8000 | 0x2000 | 0x1000 | 0x28);
             t.w(kCtrl, kCtrlEnable | (0x5 << 10) | (0x2 << 8));
             t.key_on((1u << 2) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 20));
         }
         if (step == 4) t.w(kCtrl, kCtrlEnable | (0xF << 10));
         // Replaces the mask: 3, 4, 6, 10 and 11 return to plain pitch in mid-play, while voice 21
         // is marked without being keyed.
         if (step == 6) t.mask(kPmonLo, 1u << 21);
     },
     false, 0xe820adbe05bf4da3ull},
    {"envelopes, one-shots, key-off, pitch limits",
     [](SpuRender& t, int step) {
         if (step == 0) {
             t.setup_voice(0, SpuRender::kShot, 0x1000, 0x0000 | (0x20 << 8), 0x0000 | 0x1F);   // linear attack
             // Voice 1 falls exponentially in sustain (0xC000) and releases exponentially (bit 5);
             // voice 5 below does both linearly, and its pitch of 0x5000 lies above the hardware's
             // limit of 0x4000.
             t.setup_voice(1, SpuRender::kLong, 0x0800, 0x8000 | (0x30 << 8) | 0x3A, 0xC000 | (0x50 << 6) | 0x25);
             t.setup_voice(5, SpuRender::kLong, 0x5000, 0x8000 | (0x10 << 8) | 0xF5, 0x4000 | (0x40 << 6) | 0x0A);
             t.setup_voice(7, SpuRender::kLoop, 0x0000, kLoopLo, kLoopHi);  // pitch 0
             t.setup_voice(8, SpuRender::kLoop, 0x3FFF, 0x7F00 | 0x0F, 0x7FC0 | 0x3F);
             t.key_on((1u << 0) | (1u << 1) | (1u << 5) | (1u << 7) | (1u << 8));
         }
         if (step == 2) t.mask(kKoffLo, 1u << 1);
         if (step == 3) t.mask(kKoffLo, 1u << 5);
         // The one-shot's 112 samples at native pitch ran out in the first render, so this
         // restarts a finished voice.
         if (step == 4) t.key_on(1u << 0);
         // Register 2 is the pitch; the voice has stood still at 0 since key-on and now starts to
         // move.
         if (step == 6) t.voice_w(7, 2, 0x1000);
     },
     false, 0x85be6f368790b144ull},
    {"voices play the capture buffers and the CD input",
     [](SpuRender& t, int step) {
         if (step == 0) {
             t.setup_voice(1, SpuRender::kLoop, 0x0E00, kLoopLo, kLoopHi);
             t.setup_voice(3, SpuRender::kLong, 0x1300, kLoopLo, kLoopHi);
             // Captured PCM is decoded here as ADPCM, header and flag bytes included, so the
             // output depends on what the buffer held at each fetch. Capture writes and fetches
             // must therefore keep their sample order.
             t.setup_voice(5, 0x0000, 0x1000, kLoopLo, kLoopHi);  // the CD-left capture buffer
             t.setup_voice(6, 0x0800, 0x2000, kLoopLo, kLoopHi);  // voice 1's
             t.w(kCdL, 0x5000);
             t.w(kCdR, 0x4000);
             t.w(kCtrl, kCtrlEnable | kCtrlCd | 0x0004);
             t.key_on((1u << 1) | (1u << 3) | (1u << 5) | (1u << 6));
         }
         // Each step queues 3000 frames, 30,000 in all against 11,764 rendered, so the input stays
         // ahead of the output.
         std::vector<int16_t> cd(2 * 3000);
         for (size_t i = 0; i < cd.size(); ++i) cd[i] = int16_t((i * 977 + size_t(step) * 131) % 20000) - 10000;
         spu_cd_audio_push(cd.data(), 3000);
     },
     false, 0x26bcaac40f12a266ull},
    {"a stream without a loop start ends into a capture buffer",
     [](SpuRender& t, int step) {
         if (step == 0) {
             // No loop-start flag anywhere: the repeat address stays the register's, voice 1's
             // capture buffer, which the end-and-repeat flag of the last block jumps to.
             std::vector<uint8_t> stream = adpcm_encode(triangle(28 * 6, 42, 18000, 7), false);
             // The second byte of each 16-byte block holds its flags. Six blocks make 96 bytes, so
             // size - 15 is 81, the flag byte of the block at 80.
             for (size_t i = 1; i < stream.size(); i += 16) stream[i] = 0;
             stream[stream.size() - 15] = 3;
             t.upload_port(0x6000, stream);
             t.setup_voice(1, SpuRender::kLoop, 0x0E00, kLoopLo, kLoopHi);
             t.setup_voice(7, 0x6000, 0x1800, kLoopLo, kLoopHi);
             t.voice_w(7, 7, 0x0800 / 8);
             t.key_on((1u << 1) | (1u << 7));
         }
         // The 168 samples last about 112 output samples at pitch 0x1800, so voice 7 has long
         // since jumped; keying it plays the stream and makes the jump again.
         if (step == 5) t.key_on(1u << 7);
     },
     false, 0xc323cc141d616bb2ull},
    {"a voice plays the reverb's work area while it is written",
     [](SpuRender& t, int step) {
         if (step == 0) {
             // The work area starts at 0x38000 and its accesses lie 0x33E0 to 0x3770 bytes ahead
             // of a cursor that moves about a byte per sample, so they reach this sample after
             // roughly 2200 to 3100 samples.
             t.upload_port(0x3C000, adpcm_encode(triangle(560, 70, 20000, 4), true));
             t.setup_voice(2, SpuRender::kLong, 0x1100, kLoopLo, kLoopHi);
             t.setup_voice(4, 0x3C000, 0x1800, kLoopLo, kLoopHi);
             t.reverb(0x7000, true);
             t.mask(kEonLo, (1u << 2) | (1u << 4));
             t.key_on((1u << 2) | (1u << 4));
         }
     },
     false, 0x2a3f1888553fa7cull},
    {"the sound-RAM interrupt from a fetch, the capture and the reverb",
     [](SpuRender& t, int step) {
         if (step == 0) {
             t.setup_voice(0, SpuRender::kLong, 0x1000, kLoopLo, kLoopHi);
             t.setup_voice(9, SpuRender::kLoop, 0x0C00, kLoopLo, kLoopHi);
             t.reverb(0x7800, true);
             // Block 40 of the long sample, byte 0x5280. At native pitch the voice gets there
             // after about 1120 samples, within the first render. The address goes in before the
             // enable bit so that the old one is never armed.
             t.w(kIrqAddr, (SpuRender::kLong + 16 * 40) / 8);
             t.w(kCtrl, kCtrlEnable | kCtrlRevWrite | kCtrlIrq);
             t.key_on((1u << 0) | (1u << 9));
         }
         if (step == 3) {
             t.w(kCtrl, kCtrlEnable | kCtrlRevWrite);  // acknowledge
             t.w(kIrqAddr, 0x0C00 / 8 + 3);            // in voice 3's capture buffer
             t.w(kCtrl, kCtrlEnable | kCtrlRevWrite | kCtrlIrq);
         }
         if (step == 6) {
             t.w(kCtrl, kCtrlEnable | kCtrlRevWrite);
             // Byte 0x41EE0. The farthest access is 0x3770 ahead of the cursor, so it arrives once
             // the cursor is about 10,096 bytes past 0x3C000, in the last render.
             t.w(kIrqAddr, 0x83DC);  // where the reverb works a little later
             t.w(kCtrl, kCtrlEnable | kCtrlRevWrite | kCtrlIrq);
         }
     },
     false, 0xef23dbc5ad7cc7e8ull},
    {"a voice runs off the end of sound RAM",
     [](SpuRender& t, int step) {
         if (step == 0) {
             std::vector<uint8_t> tail = adpcm_encode(triangle(28 * 8, 28, 18000, 5), false);
             for (size_t i = 1; i < tail.size(); i += 16) tail[i] = 0;  // no flags: the stream goes on
             // Eight blocks are 128 bytes, so the stream starts at 0x7FF80 and, at three times
             // native pitch, passes the last byte after about 75 output samples.
             t.upload_port(0x80000 - tail.size(), tail);
             t.setup_voice(11, uint32_t(0x80000 - tail.size()), 0x3000, kLoopLo, kLoopHi);
             t.key_on(1u << 11);
         }
     },
     false, 0x7f7ffe8f7d881bfull},
    {"banks and private voices",
     [](SpuRender& t, int step) {
         static std::vector<uint8_t> bank;
         if (step == 0) {
             bank = adpcm_encode(triangle(840, 60, 22000, 6), true);
             // A failed ASSERT leaves only this lambda; run() still renders and compares the
             // digest.
             ASSERT_EQ(spu_register_sample_bank(3, bank.data(), uint32_t(bank.size())), 1);
             ASSERT_EQ(spu_bind_next_voice_bank(12, 3), 1);
             t.setup_voice(12, 0, 0x0C00, kLoopLo, kLoopHi);
             t.setup_voice(13, SpuRender::kLoop, 0x0D00, kLoopLo, kLoopHi);
             t.key_on((1u << 12) | (1u << 13));
             const SpuPrivateVoiceParams p{0x3000, 0x2000, 0x0900, 0, kLoopLo, kLoopHi, 0, 0};
             ASSERT_EQ(spu_private_voice_play(4, 3, &p, 3), 1);
             const SpuPrivateVoiceParams q{0x8000 | 0x20, 0x1000, 0x1400, 0, 0x8F00, 0x0010, 0, 0};
             ASSERT_EQ(spu_private_voice_play(17, 3, &q, 0), 1);
         }
         if (step == 5) spu_private_voice_stop(1u << 4);
     },
     false, 0x8a084eeb54100275ull},
    {"switched off and on, then idle voices",
     [](SpuRender& t, int step) {
         if (step == 0) {
             t.setup_voice(3, SpuRender::kShot, 0x1000, kLoopLo, kLoopHi);
             t.reverb(0x7000, true);
             t.key_on(1u << 3);
         }
         // Steps 2 to 4 render 39 samples switched off. Nothing is keyed after step 5 switches it
         // on again, so the long blocks that follow have only idle voices and the reverb.
         if (step == 2) t.w(kCtrl, 0);
         if (step == 5) t.w(kCtrl, kCtrlEnable | kCtrlRevWrite);
     },
     false, 0xa8a4b63e6980be1eull},
    {"the audio shadow's tap",
     [](SpuRender& t, int step) {
         if (step == 0) {
             for (uint32_t v : {0u, 1u, 5u, 16u}) t.setup_voice(v, SpuRender::kLong, uint16_t(0x0900 + v * 0x100), kLoopLo, kLoopHi);
             t.voice_w(1, 0, 0x8000 | 0x4000 | 0x20);
             t.mask(kNonLo, 1u << 16);
             t.key_on((1u << 0) | (1u << 1) | (1u << 5) | (1u << 16));
         }
     },
     true, 0xbd453f36609f7ee8ull},
};

// EXPECT rather than ASSERT lets the remaining scripts run after a mismatch, so one run shows
// which features changed.
TEST_F(SpuRender, OutputAndStateMatchTheRecordedDigests) {
    for (const RenderCase& s : kScripts) {
        const uint64_t got = run(s.script, s.shadow);
        EXPECT_EQ(got, s.digest) << s.name << ": 0x" << std::hex << got;
    }
}

}  // namespace
