// spu.cpp — the SPU's register file, sample clock, sample generator and voices (see spu.h).
//
// Sections: state · envelopes and sweeps · voices (block fetch, sample, step) · one block of
// samples · the clock · registers · start-up.
//
// The generator produces samples only inside `spu_catch_up`, in blocks of at most 2048, each block
// with the control, CD volume and reverb-send registers as they stood when it began (no register
// can change inside a catch-up). A block in which no voice has work skips the voice stage: the
// result is the same as stepping the idle voices.
//
// Inside a block the voices are run one after another over all its samples, each voice's state in
// registers, and mixed into per-sample sums; then the samples are finished one by one (CD input,
// capture, reverb, main volume). The console steps all voices sample by sample; the two orders
// give the same result because a voice depends only on its own state, the constant registers, the
// noise generator (clocked ahead for the block) and, under pitch modulation, the voice before it
// (run first). What a block fetch does besides decoding (block-end events, the sound-RAM interrupt
// check) is replayed in the console's order when its sample is finished. Only a voice that may
// fetch from sound RAM that the capture or the reverb writes in the same block needs the samples
// interleaved: such a block runs one sample at a time.
#include "runtime/devices/spu.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu_gauss.h"
#include "runtime/devices/spu_internal.h"
#include "runtime/devices/spu_shadow.h"

namespace spu_internal {
Spu g_spu;
uint8_t spu_ram[kRamBytes];
}  // namespace spu_internal

uint64_t g_spu_render_blocks;

using namespace spu_internal;

namespace {

// ---- State ---------------------------------------------------------------------------------------
int16_t s_block[kBlockMax * 2];
int16_t s_dry[kBlockMax * 2];  // the voice mix of the block's enabled samples (trace tap 3)

// The block's per-sample sums of the voice stage (of the voices sent to the reverb, and of the
// others), the two voices the capture records, the noise generator's value at each sample and two
// voice outputs (one voice's, the one before's).
int32_t s_plain_l[kBlockMax], s_plain_r[kBlockMax], s_send_l[kBlockMax], s_send_r[kBlockMax];
int32_t s_cap1[kBlockMax], s_cap3[kBlockMax];
int32_t s_out_a[kBlockMax], s_out_b[kBlockMax];
int16_t s_noise[kBlockMax];

// What a block fetch does besides decoding, kept to be replayed when its sample is finished: a
// block-end event (kind 0: none) and the sound-RAM interrupt check of the block (when armed).
// `sample` counts from the first sample of the run of samples the voices went through.
struct FetchNote {
    uint16_t sample;
    uint8_t voice;
    uint8_t kind;
    uint32_t value;
    uint32_t check;  // the block's address, or kNoCheck
};
constexpr uint32_t kNoCheck = ~0u;
// A voice fetches at most one block per 7 samples (pitch 4.0) plus the one it may start with.
constexpr uint32_t kFetchNotesMax = kAllVoices * (kBlockMax * 4 / 28 + 2);
FetchNote s_notes[kFetchNotesMax], s_notes_sorted[kFetchNotesMax];
uint32_t s_note_count;
uint16_t s_notes_at[kBlockMax + 1];  // start of each sample's notes in s_notes_sorted

// Decoded blocks, found by where the block lies: a looping voice decodes the same 16 bytes from the
// same two samples of history over and over. An entry keeps the bytes and the history it was
// decoded from and is used only when both are the same again, so it gives exactly what decoding
// would, whatever wrote the memory in between; nothing needs to forget it.
struct DecodedBlock {
    uint64_t bytes[2];
    int16_t hist_new, hist_old;
    bool valid;
    int16_t samples[28];
};
constexpr uint32_t kDecodedBlocks = 4096;
DecodedBlock s_decoded[kDecodedBlocks];

constexpr int32_t kCoef1[16] = {0, 60, 115, 98, 122};
constexpr int32_t kCoef2[16] = {0, 0, -52, -55, -60};
constexpr uint8_t kSilentEnd[16] = {0, 1};

// ---- Envelopes and sweeps ------------------------------------------------------------------------
// A rate-driven level (attack, decay, sustain, release, volume sweeps): each step adds `inc` to a
// counter and, when its bit 15 sets, moves the level by `step` (in the exponential decrease,
// scaled by the level). An exponential increase moves more slowly from level 0x6000 on (`step_hi`,
// `inc_hi`). `rate_of` works the step out once for a rate, `rate_step` takes one step.
struct Rate {
    int32_t step, inc, step_hi, inc_hi;
    bool decrease, exponential;
};

// `never` is the rate that never fires (127; 124 for release, whose rates are multiples of 4).
constexpr Rate rate_of(uint32_t rate, bool decrease, bool exponential, uint32_t never) {
    const uint32_t shift = rate >> 2, index = rate & 3;
    int32_t step = decrease ? int32_t(index) - 8 : 7 - int32_t(index);
    int32_t inc = 0x8000;
    if (shift < 11)
        step *= 1 << (11 - shift);
    else if (shift > 11)
        inc = 0x8000 >> (shift - 11);
    int32_t step_hi = step, inc_hi = inc;
    if (exponential && !decrease) {
        if (shift < 10) {
            step_hi >>= 2;
        } else if (shift == 10) {
            step_hi >>= 1;
            inc_hi = 0x4000;
        } else if (shift == 11) {
            inc_hi = 0x2000;
        } else {
            inc_hi >>= 2;
        }
    }
    if (inc == 0 && rate != never) inc = 1;
    if (inc_hi == 0 && rate != never) inc_hi = 1;
    return Rate{step, inc, step_hi, inc_hi, decrease, exponential};
}

// How many steps of `inc` the counter takes before one carries: all of them for a rate that never
// moves (0). The increments are powers of two, so the count is a shift.
inline int32_t steps_before_carry(int32_t counter, int32_t inc) {
    if (inc <= 0) return INT32_MAX;
    const int32_t room = 0x7FFF - counter;
    if (room <= 0) return 0;
    return (inc & (inc - 1)) == 0 ? room >> std::countr_zero(uint32_t(inc)) : room / inc;
}

inline void rate_step(const Rate& p, int32_t& level, int32_t& counter) {
    const bool hi = level >= 0x6000;
    int32_t step = hi ? p.step_hi : p.step;
    const int32_t inc = hi ? p.inc_hi : p.inc;
    if (p.exponential && p.decrease) step = (step * level) >> 15;
    const int32_t c = counter + inc;
    if (c & 0x8000) {
        counter = 0;
        int32_t next = (level + step) & 0xFFFF;
        if (next & 0x8000) next = p.decrease ? 0 : 0x7FFF;
        level = next;
    } else {
        counter = c;
    }
}

// A volume register in sweep mode: bit 14 exponential, 13 decrease, 12 negative phase, 0-6 rate.
inline Rate sweep_rate(uint16_t r) { return rate_of(r & 0x7F, r & 0x2000, r & 0x4000, 127); }

inline void sweep_env_step(Sweep& s, uint16_t r, const Rate& rate) {
    const bool negative = r & 0x1000;
    int32_t magnitude = negative ? -int32_t(s.level) : s.level;
    magnitude = std::clamp(magnitude, 0, 0x7FFF);
    int32_t counter = s.counter;
    rate_step(rate, magnitude, counter);
    magnitude = std::clamp(magnitude, 0, 0x7FFF);
    s.level = int16_t(negative ? -magnitude : magnitude);
    s.counter = counter;
}

// The four phase rates of a voice's envelope registers (lo: attack, decay, sustain level; hi:
// sustain and release) and its sustain level; the decay is an exponential decrease by its shift.
struct Envelope {
    Rate attack, decay, sustain, release;
    int32_t sustain_level;
};

inline Envelope envelope_of(const uint16_t* r) {
    const uint16_t lo = r[4], hi = r[5];
    return Envelope{rate_of((lo >> 8) & 0x7F, false, lo & 0x8000, 127), rate_of(((lo >> 4) & 0xF) * 4, true, true, 127),
                    rate_of((hi >> 6) & 0x7F, hi & 0x4000, hi & 0x8000, 127), rate_of((hi & 0x1F) * 4, true, hi & 0x20, 124),
                    int32_t(((lo & 0xF) + 1) << 11)};
}

// ---- Voices --------------------------------------------------------------------------------------
void fetch_block(uint32_t v, Voice& vc, uint16_t ctrl, uint32_t sample) {
    const bool console = v < kVoices;
    uint8_t kind = 0;
    uint32_t value = 0;
    if (vc.flags & 1) {
        vc.cur_addr = vc.repeat_addr & kRamMask;
        if (vc.active) {
            value = vc.repeat_addr;
            if (vc.flags & 2) {
                kind = SPU_EV_END_LOOP;
            } else {
                kind = SPU_EV_END_STOP;
                vc.env_phase = kRelease;
                vc.env = 0;
                vc.env_counter = 0;
            }
        }
    }
    uint32_t s = vc.cur_addr & kRamMask, next = s + 16;
    if (s + 16 > kRamBytes) {
        s = 0;
        next = 16;
    }
    const uint8_t* src = kSilentEnd;
    uint32_t check = kNoCheck;
    if (vc.bank == 0) {
        src = &spu_ram[s];
        if (irq_armed(ctrl)) check = s;
    } else if (vc.bank > 0 && uint32_t(vc.bank) < kBanks) {
        uint32_t length = 0;
        const uint8_t* bank = bank_data(uint32_t(vc.bank), length);
        if (bank && s <= length - 16) src = bank + s;
    }
    const uint8_t flags = src[1];
    vc.window[0] = vc.window[28];
    vc.window[1] = vc.window[29];
    vc.window[2] = vc.window[30];
    uint64_t bytes[2];
    std::memcpy(bytes, src, 16);
    // Found by the block's place and its history: a loop played again from another history, or
    // two voices on one sample, keep an entry each.
    const uint32_t key = uint32_t(reinterpret_cast<uintptr_t>(src) >> 4) ^
                         (uint32_t(uint16_t(vc.hist_new)) * 0x9E37u + uint32_t(uint16_t(vc.hist_old)) * 0x85EBu);
    DecodedBlock& d = s_decoded[(key ^ (key >> 12)) & (kDecodedBlocks - 1)];
    if (d.valid && d.bytes[0] == bytes[0] && d.bytes[1] == bytes[1] && d.hist_new == vc.hist_new &&
        d.hist_old == vc.hist_old) {
        std::memcpy(&vc.window[3], d.samples, sizeof d.samples);
    } else {
        d.bytes[0] = bytes[0];
        d.bytes[1] = bytes[1];
        d.hist_new = vc.hist_new;
        d.hist_old = vc.hist_old;
        d.valid = true;
        const uint8_t header = src[0];
        const uint32_t shift = std::min<uint32_t>(header & 0xF, 12);
        const int32_t c1 = header < 0x50 ? kCoef1[header >> 4] : 0;
        const int32_t c2 = header < 0x50 ? kCoef2[header >> 4] : 0;
        // The nibbles scaled first; then the filter, whose chain from one sample to the next is the
        // cost of a block, so the rare clamp is a branch rather than part of that chain.
        int32_t raw[28];
        for (int k = 0; k < 28; ++k) {
            const uint32_t nibble = (src[2 + (k >> 1)] >> ((k & 1) * 4)) & 0xF;
            raw[k] = int32_t(int16_t(uint16_t(nibble << 12))) >> shift;
        }
        int32_t newest = vc.hist_new, older = vc.hist_old;
        for (int k = 0; k < 28; ++k) {
            int32_t sample = raw[k] + ((newest * c1 + older * c2 + 32) >> 6);
            if (uint32_t(sample + 0x8000) > 0xFFFF) [[unlikely]]
                sample = clamp16(sample);
            older = newest;
            newest = sample;
            d.samples[k] = int16_t(sample);
        }
        std::memcpy(&vc.window[3], d.samples, sizeof d.samples);
    }
    vc.hist_new = vc.window[30];
    vc.hist_old = vc.window[29];
    if (flags & 4) {
        vc.repeat_addr = s;
        if (console) g_spu.spu_regs[v * 8 + 7] = uint16_t(s >> 3);
    }
    vc.flags = flags;
    vc.cur_addr = next;
    if ((flags & 1) && console) g_spu.endx_latch |= 1u << v;
    vc.sample_idx -= 28;
    if (kind || check != kNoCheck) s_notes[s_note_count++] = FetchNote{uint16_t(sample), uint8_t(v), kind, value, check};
}

// The notes in sample order, and within a sample in voice order (the order they were made in, as
// the voices run in ascending order): a counting sort over the block's samples.
void sort_notes(uint32_t count) {
    std::fill(s_notes_at, s_notes_at + count + 1, uint16_t(0));
    for (uint32_t k = 0; k < s_note_count; ++k) ++s_notes_at[s_notes[k].sample + 1];
    for (uint32_t i = 0; i < count; ++i) s_notes_at[i + 1] = uint16_t(s_notes_at[i + 1] + s_notes_at[i]);
    uint16_t fill[kBlockMax];
    std::copy(s_notes_at, s_notes_at + count, fill);
    for (uint32_t k = 0; k < s_note_count; ++k) s_notes_sorted[fill[s_notes[k].sample]++] = s_notes[k];
}

// Replays the fetch notes of sample i as the console's fetch made them.
void replay_notes(uint32_t i) {
    for (uint32_t k = s_notes_at[i]; k < s_notes_at[i + 1]; ++k) {
        const FetchNote& n = s_notes_sorted[k];
        if (n.kind) spu_event_record(n.kind, n.voice, n.value);
        if (n.check != kNoCheck) spu_irq_check(n.check, 16);
    }
}

// Off by `spu_voice_skip_set(0)`, so that a test can compare the block with every voice stepped.
bool s_voice_skip = true;

// The console voices a sample of this block can change: the rest are off, at pitch 0 (pitch
// modulation scales the pitch register, so it stays 0 too) and inside their decoded block, so a
// step gives 0 and leaves them as they were (the phase is always below 0x1000). None can join
// during the block: only a key-on (a register write, never inside a catch-up) makes a voice active
// and only a write sets its pitch.
uint32_t live_voices() {
    if (!s_voice_skip) return (1u << kVoices) - 1;
    uint32_t live = 0;
    for (uint32_t v = 0; v < kVoices; ++v) {
        const Voice& vc = g_spu.voices[v];
        if (vc.active || g_spu.spu_regs[v * 8 + 2] != 0 || vc.sample_idx > 27) live |= 1u << v;
    }
    return live;
}

bool voices_idle() {
    for (uint32_t v = 0; v < kAllVoices; ++v)
        if (g_spu.voices[v].active) return false;
    for (uint32_t v = 0; v < kVoices; ++v)
        if (g_spu.spu_regs[v * 8 + 2] != 0 || g_spu.voices[v].sample_idx > 27) return false;
    return true;
}

// ---- One block of samples ------------------------------------------------------------------------
// What every voice of the block reads that stays fixed through it.
struct BlockVoices {
    uint16_t ctrl;
    uint32_t eon, pmon, non;
    SpuShadowTapFrame* tap;
};

// The four-tap interpolation: taps `g` against samples `w`, summed (in 32 bits, as the console).
inline int32_t gauss_sum(const int16_t* g, const int16_t* w) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i p = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
    return _mm_cvtsi128_si32(_mm_add_epi32(p, _mm_shuffle_epi32(p, 1)));
#else
    return g[0] * w[0] + g[1] * w[1] + g[2] * w[2] + g[3] * w[3];
#endif
}

#if defined(__SSE2__) || defined(_M_X64)
inline __m128i load_taps(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Four samples' interpolations from `phase` and `idx` on, each as gauss_sum makes it and shifted
// as the console does; `whole` is how many of them lie in the decoded block (at least the first).
// A group that runs past the block is made whole all the same, its samples past the block from
// the block's last place (they are written over once the next block is fetched), so that the
// block's last samples need no loop of their own.
inline __m128i interpolate4(uint32_t phase, int32_t idx, uint32_t pitch, const int16_t* window, uint32_t& whole) {
    auto weights = [](uint32_t c) { return load_taps(spu_gauss_by_fraction[(c >> 4) & 0xFF].data()); };
    const uint32_t c1 = phase + pitch, c2 = c1 + pitch, c3 = c2 + pitch;
    const int32_t i1 = idx + int32_t(c1 >> 12), i2 = idx + int32_t(c2 >> 12), i3 = idx + int32_t(c3 >> 12);
    whole = 1u + (i1 < 28) + (i2 < 28) + (i3 < 28);
    const __m128i p01 = _mm_madd_epi16(_mm_unpacklo_epi64(weights(phase), weights(c1)),
                                       _mm_unpacklo_epi64(load_taps(window + idx), load_taps(window + std::min(i1, 27))));
    const __m128i p23 = _mm_madd_epi16(_mm_unpacklo_epi64(weights(c2), weights(c3)),
                                       _mm_unpacklo_epi64(load_taps(window + std::min(i2, 27)),
                                                          load_taps(window + std::min(i3, 27))));
    // Each sample's two pair sums are one even and one odd lane.
    const __m128 a = _mm_castsi128_ps(p01), b = _mm_castsi128_ps(p23);
    const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm_srai_epi32(sum, 15);
}

// The four outputs of interpolated values times the level (in every lane): the product in 32 bits,
// the shift and the clamp of the output (the saturating pack), as voice_output makes them.
inline void store_outputs4(__m128i value, __m128i level, int32_t* out) {
    // The low 32 bits of the products, whatever the signs.
    const __m128i even = _mm_mul_epu32(value, level), odd = _mm_mul_epu32(_mm_srli_epi64(value, 32), level);
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    const __m128i clamped = _mm_packs_epi32(_mm_srai_epi32(product, 15), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srai_epi32(_mm_unpacklo_epi16(clamped, clamped), 16));
}

// The pitch step over `steps` samples at once.
inline void pitch_steps(uint32_t& phase, int32_t& idx, uint32_t pitch, uint32_t steps) {
    const uint32_t after = phase + steps * pitch;
    phase = after & 0xFFF;
    idx += int32_t(after >> 12);
}

// The samples [i, stop) of a stretch with a constant level, four at a time to the end of the
// decoded block. Returns where it stopped; `phase` and `idx` move on with it.
inline uint32_t level_samples4(uint32_t i, uint32_t stop, uint32_t& phase, int32_t& idx, uint32_t pitch, int32_t level,
                               const int16_t* window, int32_t* out) {
    const __m128i lv = _mm_set1_epi32(level);
    while (i + 4 <= stop && idx < 28) {
        uint32_t whole;
        store_outputs4(interpolate4(phase, idx, pitch, window, whole), lv, out + i);
        pitch_steps(phase, idx, pitch, whole);
        i += whole;
    }
    return i;
}
#endif

// The rate of an envelope phase.
inline const Rate& phase_rate(const Envelope& e, uint8_t phase) {
    return phase == kAttack ? e.attack : phase == kDecay ? e.decay : phase == kSustain ? e.sustain : e.release;
}

// A playing voice's output at sample i before its envelope step: the noise generator's value or
// the interpolation of its decoded samples, times the envelope level.
template <bool Noisy>
inline int32_t voice_output(uint32_t i, uint32_t phase, int32_t idx, int32_t level, const int16_t* window) {
    int32_t value;
    if constexpr (Noisy)
        value = s_noise[i];
    else
        value = gauss_sum(spu_gauss_by_fraction[(phase >> 4) & 0xFF].data(), window + idx) >> 15;
    const int32_t o = (value * level) >> 15;
    if (uint32_t(o + 0x8000) > 0xFFFF) [[unlikely]]
        return clamp16(o);
    return o;
}

// The pitch step: the phase's whole samples move the voice on through its decoded block.
inline void pitch_step(uint32_t& phase, int32_t& idx, uint32_t step) {
    const uint32_t c = phase + step;
    phase = c & 0xFFF;
    idx += int32_t(c >> 12);
}

// The counter of a rate with an increment from this one on carries within a few steps: its
// envelope is stepped in a loop of its own rather than counted ahead.
constexpr int32_t kFastInc = 0x2000;

// The steps of voice v through samples [first, first + n) of the block: the block fetch, the sample,
// the envelope and the pitch step, its output after the envelope into out[first..] (0 while it is
// idle). A private voice is stepped only while it plays (`Private`); `prev` holds the voice
// before's outputs for pitch modulation (null: it gave 0). The voice's state stays in locals through
// the run and goes back to its record around each block fetch and at the end.
template <bool Noisy, bool Modulated, bool Tap>
void step_voice(uint32_t v, bool is_private, uint32_t first, uint32_t n, const BlockVoices& b, const int32_t* prev,
                int32_t* out) {
    Voice& vc = g_spu.voices[v];
    const uint16_t* r = voice_regs(v);
    const Envelope env = envelope_of(r);
    uint32_t pitch = r[2];
    if (pitch > 0x4000) pitch = 0x4000;
    const int32_t pitch_reg = int16_t(r[2]);
    uint32_t phase = vc.phase;
    int32_t idx = vc.sample_idx, level = vc.env, counter = vc.env_counter;
    uint8_t env_phase = vc.env_phase;
    Rate rate = phase_rate(env, env_phase);
    int32_t active = vc.active;
    const int16_t* const window = vc.window;
    // Steps of the envelope still to come that only count (the level stays until the counter
    // carries), and what they add; 0 when the next step must be taken in full.
    int32_t quiet = 0, quiet_inc = 0;
    const uint32_t end = first + n;
    uint32_t i = first;
    while (i < end) {
        if (is_private && !active) break;  // it stays off for the rest of the block
        if (idx >= 28) {
            vc.sample_idx = idx;
            vc.env = int16_t(level);
            vc.env_counter = counter;
            vc.env_phase = env_phase;
            vc.active = active;
            fetch_block(v, vc, b.ctrl, i - first);
            idx = vc.sample_idx;
            // A fetch changes the envelope only when the voice stops at a block's end; otherwise
            // the steps that only count go on across it.
            if (vc.env != int16_t(level) || vc.env_counter != counter || vc.env_phase != env_phase) {
                level = vc.env;
                counter = vc.env_counter;
                env_phase = vc.env_phase;
                rate = phase_rate(env, env_phase);
                quiet = 0;
            }
        }
        if constexpr (!Modulated && !Tap) {
            // The common stretch: the voice plays, its envelope only counts and no block is
            // fetched; the same steps as below with nothing else to decide.
            if (active && quiet > 0) {
                const uint32_t stop = i + std::min<uint32_t>(end - i, uint32_t(quiet));
                const uint32_t from = i;
#if defined(__SSE2__) || defined(_M_X64)
                if constexpr (!Noisy) i = level_samples4(i, stop, phase, idx, pitch, level, window, out);
#endif
                for (; i < stop && idx < 28; ++i) {
                    out[i] = voice_output<Noisy>(i, phase, idx, level, window);
                    pitch_step(phase, idx, pitch);
                }
                quiet -= int32_t(i - from);
                counter += int32_t(i - from) * quiet_inc;
                continue;
            }
            // A fast rate: the envelope moves at every step or nearly, in the phase it is in; the
            // same steps as below until the phase may change (the attack at the top, the release
            // at 0) or has changed (the decay below the sustain level).
            if (active && quiet == 0 && quiet_inc >= kFastInc) {
                const uint32_t from = i;
                while (i < end && idx < 28 && !(env_phase == kAttack && level == 0x7FFF) &&
                       !(env_phase == kRelease && level == 0)) {
                    out[i] = voice_output<Noisy>(i, phase, idx, level, window);
                    rate_step(rate, level, counter);
                    pitch_step(phase, idx, pitch);
                    ++i;
                    if (env_phase == kDecay && level < env.sustain_level) {
                        env_phase = kSustain;
                        rate = env.sustain;
                        quiet_inc = 0;  // the next step works out the sustain's
                        break;
                    }
                }
                if (i != from) continue;
            }
        }
        int32_t o = 0;
        if (active) {
            o = voice_output<Noisy>(i, phase, idx, level, window);
            if constexpr (Tap) {
                SpuShadowVoiceTap* t = &b.tap[i].voices[v];
                for (int k = 0; k < 4; ++k) t->p[k] = vc.window[3 + std::clamp(idx - 1 + k, 0, 27)];
                t->t = float(phase) / 4096.0f;
                t->env = uint16_t(int16_t(level));
                t->active = 1;
            }
            if (quiet) {
                --quiet;
                counter += quiet_inc;
            } else {
                const bool ends = env_phase == kRelease && level == 0;
                // The envelope step: the attack ends when it has reached the top, the decay once
                // below the sustain level.
                if (env_phase == kAttack && level == 0x7FFF) {
                    env_phase = kDecay;
                    rate = env.decay;
                }
                rate_step(rate, level, counter);
                if (env_phase == kDecay && level < env.sustain_level) {
                    env_phase = kSustain;
                    rate = env.sustain;
                }
                if (ends) active = 0;
                // The steps before the counter next carries leave the level, the phase and the
                // voice as they are, unless the attack is at the top or the release at 0 (both
                // change at the next step).
                quiet_inc = rate.exponential && !rate.decrease && level >= 0x6000 ? rate.inc_hi : rate.inc;
                const bool turns = (env_phase == kAttack && level == 0x7FFF) || (env_phase == kRelease && level == 0);
                quiet = turns ? 0 : steps_before_carry(counter, quiet_inc);
            }
        }
        uint32_t st = pitch;
        if constexpr (Modulated) {
            st = uint32_t(((prev ? prev[i] : 0) + 0x8000) * pitch_reg >> 15) & 0xFFFF;
            if (st > 0x4000) st = 0x4000;
        }
        pitch_step(phase, idx, st);
        out[i++] = o;
    }
    std::fill(out + i, out + end, 0);
    vc.phase = phase;
    vc.sample_idx = idx;
    vc.env = int16_t(level);
    vc.env_counter = counter;
    vc.env_phase = env_phase;
    vc.active = active;
}

// Adds each output's products with the two volumes, shifted as the console does, to the sums of
// samples [first, first + n). Outputs and volumes are 16-bit values, so each product is a pair
// multiply-add of the output against the volume with a zero partner.
inline void mix_into(const int32_t* out, int32_t vol_l, int32_t vol_r, int32_t* sum_l, int32_t* sum_r, uint32_t first,
                     uint32_t n) {
    uint32_t i = first;
    const uint32_t end = first + n;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const __m128i vl = _mm_set1_epi32(vol_l & 0xFFFF), vr = _mm_set1_epi32(vol_r & 0xFFFF);
    for (; i + 4 <= end; i += 4) {
        const __m128i o = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)), low);
        auto* l = reinterpret_cast<__m128i*>(sum_l + i);
        auto* r = reinterpret_cast<__m128i*>(sum_r + i);
        _mm_storeu_si128(l, _mm_add_epi32(_mm_loadu_si128(l), _mm_srai_epi32(_mm_madd_epi16(o, vl), 15)));
        _mm_storeu_si128(r, _mm_add_epi32(_mm_loadu_si128(r), _mm_srai_epi32(_mm_madd_epi16(o, vr), 15)));
    }
#endif
    for (; i < end; ++i) {
        sum_l[i] += (out[i] * vol_l) >> 15;
        sum_r[i] += (out[i] * vol_r) >> 15;
    }
}

// Voice v's volumes through samples [first, first + n) (the sweeps step every sample) and, with
// its outputs `out`, its mix into the block's sums: the reverb's sends when `send`, else the
// voices that only go to the dry mix (the dry mix is the two added).
template <bool Tap>
void mix_voice(uint32_t v, uint32_t first, uint32_t n, const int32_t* out, bool send, const BlockVoices& b) {
    Spu& s = g_spu;
    const uint16_t* r = voice_regs(v);
    const bool sweep_l = r[0] & 0x8000, sweep_r = r[1] & 0x8000;
    int32_t vol_l = int16_t(uint16_t(r[0] << 1)), vol_r = int16_t(uint16_t(r[1] << 1));
    int32_t* const sum_l = send ? s_send_l : s_plain_l;
    int32_t* const sum_r = send ? s_send_r : s_plain_r;
    if (!sweep_l && !sweep_r && !Tap) {
        if (out) mix_into(out, vol_l, vol_r, sum_l, sum_r, first, n);
        return;
    }
    const Rate rate_l = sweep_rate(r[0]), rate_r = sweep_rate(r[1]);
    Sweep sw_l = s.sweep_voice_env[v][0], sw_r = s.sweep_voice_env[v][1];
    for (uint32_t i = first; i < first + n; ++i) {
        if (sweep_l) {
            sweep_env_step(sw_l, r[0], rate_l);
            vol_l = sw_l.level;
        }
        if (sweep_r) {
            sweep_env_step(sw_r, r[1], rate_r);
            vol_r = sw_r.level;
        }
        if (out) {
            sum_l[i] += (out[i] * vol_l) >> 15;
            sum_r[i] += (out[i] * vol_r) >> 15;
        }
        if constexpr (Tap) {
            b.tap[i].voices[v].vol_l_half = int16_t(vol_l >> 1);
            b.tap[i].voices[v].vol_r_half = int16_t(vol_r >> 1);
        }
    }
    s.sweep_voice_env[v][0] = sw_l;
    s.sweep_voice_env[v][1] = sw_r;
}

// One voice of the block: stepped when `step`, then mixed.
template <bool Tap>
void run_voice(uint32_t v, uint32_t first, uint32_t n, bool step, const BlockVoices& b, const int32_t* prev,
               int32_t* out) {
    const Spu& s = g_spu;
    const bool console = v < kVoices;
    const bool noisy = console ? (b.non >> v) & 1 : s.private_modes[v - kVoices] & 1;
    const bool modulated = console && v > 0 && ((b.pmon >> v) & 1);
    if (step) {
        if (noisy)
            modulated ? step_voice<true, true, Tap>(v, !console, first, n, b, prev, out)
                      : step_voice<true, false, Tap>(v, !console, first, n, b, prev, out);
        else
            modulated ? step_voice<false, true, Tap>(v, !console, first, n, b, prev, out)
                      : step_voice<false, false, Tap>(v, !console, first, n, b, prev, out);
    }
    const bool send = console ? (b.eon >> v) & 1 : (s.private_modes[v - kVoices] >> 1) & 1;
    mix_voice<Tap>(v, first, n, step ? out : nullptr, send, b);
}

// Whether the voice's fetches over `span` bytes from its current address may jump to its repeat
// address as it stands: its last block's end flag takes it there at the next fetch; otherwise only
// an end flag in the blocks ahead does, unless a loop-start flag comes first (or on that block) and
// moves the repeat address onto those blocks. The blocks ahead are read as they are: the caller
// has made sure that nothing writes them in the run.
bool repeat_may_be_reached(const Voice& vc, uint32_t span) {
    if (vc.flags & 1) return true;
    const uint32_t from = vc.cur_addr & kRamMask;
    for (uint32_t a = from; a < from + span && a + 16 <= kRamBytes; a += 16) {
        const uint8_t flags = spu_ram[a + 1];
        if (flags & 4) return false;
        if (flags & 1) return true;
    }
    return false;
}

// Whether a voice of `live` may fetch, within the next n samples, a block of sound RAM that the
// capture (the first 4 KiB, every sample) or the reverb (its work area, when it writes) writes in
// them. A voice's fetches visit at most `blocks` blocks from its current address or, after an end
// flag, from its repeat address (which only ever moves to a block it visits). A voice just keyed
// on usually has a repeat address it never goes to (0, in the capture area, until its first block
// sets it), which alone would make the whole block run one sample at a time.
bool voices_may_read_writes(uint32_t live, uint32_t n, uint16_t ctrl) {
    const uint32_t span = 16 * ((4 * n) / 28 + 2);
    const uint32_t rev_base = uint32_t(reg(kRegRevStart)) * 8;
    const bool rev = ctrl & kCtrlRevWrite;
    auto hits = [&](uint32_t a) {
        // [a, a + span) taken modulo sound RAM, against [0, 0x1000) and [rev_base, end).
        const uint32_t end = a + span;
        if (span >= kRamBytes || end > kRamBytes || a < 0x1000) return true;  // a wrap reaches the capture
        return rev && end > rev_base;
    };
    for (uint32_t m = live; m; m &= m - 1) {
        const Voice& vc = g_spu.voices[std::countr_zero(m)];
        if (vc.bank == 0 && (hits(vc.cur_addr & kRamMask) ||
                             (repeat_may_be_reached(vc, span) && hits(vc.repeat_addr & kRamMask))))
            return true;
    }
    return false;
}

// The voice stage of samples [first, first + n): the sums, the capture's two voices, the fetch
// notes.
void run_voices(uint32_t first, uint32_t n, uint32_t live, uint32_t stepped, bool skip, const BlockVoices& b) {
    std::fill(s_plain_l + first, s_plain_l + first + n, 0);
    std::fill(s_plain_r + first, s_plain_r + first + n, 0);
    std::fill(s_send_l + first, s_send_l + first + n, 0);
    std::fill(s_send_r + first, s_send_r + first + n, 0);
    std::fill(s_cap1 + first, s_cap1 + first + n, 0);
    std::fill(s_cap3 + first, s_cap3 + first + n, 0);
    auto run = b.tap ? run_voice<true> : run_voice<false>;
    const int32_t* prev = nullptr;  // the outputs of voice v - 1 when it ran, else none
    for (uint32_t v = 0; v < kVoices; ++v) {
        const bool step = !skip && ((live >> v) & 1);
        int32_t* out = nullptr;
        if (step) out = v == 1 ? s_cap1 : v == 3 ? s_cap3 : prev == s_out_a ? s_out_b : s_out_a;
        run(v, first, n, step, b, prev, out);
        prev = out;
    }
    for (uint32_t v = kVoices; v < stepped; ++v) run(v, first, n, !skip, b, nullptr, s_out_a);
}

void render_block(uint32_t count, bool suppressed) {
    Spu& s = g_spu;
    const uint16_t ctrl = reg(kRegCtrl);
    const int32_t cd_l = sreg(kRegCdL), cd_r = sreg(kRegCdR);
    const bool enabled = ctrl & kCtrlEnable;
    ++g_spu_render_blocks;
    const bool tap_on = spu_shadow_enabled();
    SpuShadowTapFrame* tap = tap_on ? spu_shadow_tap_buffer() : nullptr;
    if (tap_on) spu_shadow_tap_begin(count);
    uint32_t dry_frames = 0, block_peak = 0;

    if (!enabled) {
        for (uint32_t i = 0; i < count; ++i) {
            if (tap) {
                tap[i].main_l_half = int16_t(main_volume(0) >> 1);
                tap[i].main_r_half = int16_t(main_volume(1) >> 1);
                tap[i].enabled = 0;
            }
            s_block[2 * i] = s_block[2 * i + 1] = 0;
        }
    } else {
        const BlockVoices b{ctrl, reg_pair(kRegEonLo) & 0xFFFFFF, reg_pair(kRegPmonLo) & 0xFFFFFF,
                            reg_pair(kRegNonLo) & 0xFFFFFF, tap};
        const bool skip_voices = voices_idle();
        const uint32_t stepped = s.private_enabled ? kAllVoices : kVoices;
        const uint32_t live = tap_on ? (1u << kVoices) - 1 : live_voices();
        const uint32_t run = !skip_voices && voices_may_read_writes(live, count, ctrl) ? 1 : count;
        const uint16_t main_reg[2] = {reg(kRegMainL), reg(kRegMainR)};
        const bool main_sweep[2] = {bool(main_reg[0] & 0x8000), bool(main_reg[1] & 0x8000)};
        const Rate main_rate[2] = {sweep_rate(main_reg[0]), sweep_rate(main_reg[1])};
        reverb_block_begin();
        for (uint32_t first = 0; first < count; first += run) {
            const uint32_t n = std::min(run, count - first);
            noise_run(s_noise + first, n, ctrl);
            s_note_count = 0;
            run_voices(first, n, live, stepped, skip_voices, b);
            sort_notes(n);
            for (uint32_t i = first; i < first + n; ++i) {
                const int32_t main_l = main_volume(0), main_r = main_volume(1);
                if (tap) {
                    tap[i].main_l_half = int16_t(main_l >> 1);
                    tap[i].main_r_half = int16_t(main_r >> 1);
                    tap[i].enabled = 1;
                }
                for (int ch = 0; ch < 2; ++ch)
                    if (main_sweep[ch]) sweep_env_step(s.sweep_main_env[ch], main_reg[ch], main_rate[ch]);
                replay_notes(i - first);
                int32_t send_l = s_send_l[i], send_r = s_send_r[i];
                int32_t dry_l = s_plain_l[i] + send_l, dry_r = s_plain_r[i] + send_r;
                s_dry[2 * dry_frames] = int16_t(clamp16(dry_l));
                s_dry[2 * dry_frames + 1] = int16_t(clamp16(dry_r));
                ++dry_frames;

                int16_t cdl = 0, cdr = 0;
                cd_drain(cdl, cdr, ctrl);
                if (ctrl & kCtrlCdEnable) {
                    const int32_t l = (cdl * cd_l) >> 15, r = (cdr * cd_r) >> 15;
                    dry_l += l;
                    dry_r += r;
                    if (ctrl & kCtrlCdReverb) {
                        send_l += l;
                        send_r += r;
                    }
                }
                capture_write(0x000, cdl, ctrl);
                capture_write(0x400, cdr, ctrl);
                capture_write(0x800, int16_t(s_cap1[i]), ctrl);
                capture_write(0xC00, int16_t(s_cap3[i]), ctrl);
                s.capture_pos = (s.capture_pos + 2) & 0x3FF;

                int32_t rev_l = 0, rev_r = 0;
                reverb_sample(send_l, send_r, ctrl, rev_l, rev_r);
                const int32_t out_l = std::min(0x7FFF, (clamp16(dry_l + rev_l) * main_l) >> 15);
                const int32_t out_r = std::min(0x7FFF, (clamp16(dry_r + rev_r) * main_r) >> 15);
                s_block[2 * i] = int16_t(out_l);
                s_block[2 * i + 1] = int16_t(out_r);
                if (out_l | out_r) {
                    ++s.nonzero_frames;
                    block_peak =
                        std::max({block_peak, uint32_t(out_l < 0 ? -out_l : out_l), uint32_t(out_r < 0 ? -out_r : out_r)});
                }
            }
        }
    }

    s.render_frames += count;
    s.last_peak = block_peak;
    s.peak = std::max(s.peak, block_peak);
    if (tap_on) spu_shadow_tap_commit(count);
    spu_shadow_process(s_block, count);
    pcm_overlay(s_block, count);
    audio_trace_pcm(3, s_dry, int(dry_frames));
    audio_trace_pcm(0, s_block, int(count));
    if (!suppressed) output_queue(s_block, count);
}

void key_on(uint32_t mask) {
    Spu& s = g_spu;
    for (uint32_t v = 0; v < kVoices; ++v) {
        if (!((mask >> v) & 1)) continue;
        Voice& vc = s.voices[v];
        const int32_t bank = vc.next_bank;
        vc = Voice{};
        vc.active = 1;
        vc.bank = bank;
        vc.sample_idx = 28;
        vc.cur_addr = (uint32_t(s.spu_regs[v * 8 + 3]) * 8) & 0x7FFF0;
        vc.repeat_addr = (uint32_t(s.spu_regs[v * 8 + 7]) * 8) & 0x7FFF0;
        s.endx_latch &= ~(1u << v);
        ++s.key_on_count;
        spu_event_record(SPU_EV_KEYON, v, vc.cur_addr);
    }
}

void key_off(uint32_t mask) {
    for (uint32_t v = 0; v < kVoices; ++v) {
        Voice& vc = g_spu.voices[v];
        if (!((mask >> v) & 1) || !vc.active) continue;
        spu_event_record(SPU_EV_KEYOFF, v, vc.cur_addr);
        vc.env_phase = kRelease;
        vc.env_counter = 0;
    }
}

}  // namespace

namespace spu_internal {

void set_volume_register(Sweep& s, uint16_t value) {
    if (!(value & 0x8000)) s.level = int16_t(uint16_t(value << 1));
    s.counter = 0;
}

void clock_restart(uint32_t tail) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t pending = tail % kSampleCycles;
    g_spu.s_clock = now < pending ? now : now - pending;
    g_spu.s_clock_valid = 1;
    g_spu.s_clock_carry = 0;
}

}  // namespace spu_internal

extern "C" {

// ---- The clock -----------------------------------------------------------------------------------
void spu_catch_up(void) {
    Spu& s = g_spu;
    const uint64_t now = psx_get_cycle_count();
    if (s.s_clock_valid) {
        if (now < s.s_clock) {
            s.s_clock = now;
            return;
        }
    } else {
        const uint32_t carry = s.s_clock_carry;
        s.s_clock_carry = 0;
        s.s_clock_valid = 1;
        if (now < carry) {
            s.s_clock = now;
            return;
        }
        s.s_clock = now - carry;
    }
    if (now - s.s_clock < kSampleCycles || s.s_catching_up) return;
    uint64_t n = (now - s.s_clock) / kSampleCycles;
    const uint64_t first = s.s_clock;
    s.s_clock += n * kSampleCycles;
    s.s_catching_up = 1;
    const bool suppressed = output_gate(first, uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu))) != 0;
    while (n) {
        const uint32_t count = uint32_t(std::min<uint64_t>(n, kBlockMax));
        render_block(count, suppressed);
        n -= count;
    }
    s.s_catching_up = 0;
}

// ---- Registers -----------------------------------------------------------------------------------
uint16_t spu_read(uint32_t address) {
    spu_catch_up();
    const Spu& s = g_spu;
    const uint32_t off = address & 0x3FE;
    if (off >= 0x200) return off < 0x260 ? uint16_t(voice_volume((off - 0x200) >> 2, (off >> 1) & 1)) : 0;
    const uint16_t stored = s.spu_regs[off >> 1];
    if (off < 0x180) {
        const uint32_t v = off >> 4, slot = (off >> 1) & 7;
        if (slot < 2) return (stored & 0x8000) ? uint16_t(s.sweep_voice_env[v][slot].level) : stored;
        if (slot == 6) return uint16_t(s.voices[v].env);
        return stored;
    }
    switch (off) {
    case kRegMainL:
    case kRegMainR:
        return (stored & 0x8000) ? uint16_t(s.sweep_main_env[(off >> 1) & 1].level) : stored;
    case kRegEndxLo:
        return uint16_t(s.endx_latch);
    case kRegEndxHi:
        return uint16_t((s.endx_latch >> 16) & 0xFF);
    case kRegStat: {
        const uint16_t ctrl = reg(kRegCtrl);
        return uint16_t((ctrl & 0x3F) | (s.irq_flag ? 0x40 : 0) | ((ctrl & 0x20) << 2) |
                        (s.capture_pos >= 0x200 ? 0x800 : 0));
    }
    case kRegCurMainL:
    case kRegCurMainR:
        return uint16_t(main_volume((off >> 1) & 1));
    default:
        return stored;
    }
}

void spu_write(uint32_t address, uint16_t value) {
    spu_catch_up();
    Spu& s = g_spu;
    const uint32_t off = address & 0x3FE;
    if ((address & 0x3FF) >= 0x200) return;
    audio_trace_event(AUDIO_EV_REG, address, value);
    s.spu_regs[off >> 1] = value;
    if (off < 0x180) {
        const uint32_t v = off >> 4, slot = (off >> 1) & 7;
        if (slot < 2) set_volume_register(s.sweep_voice_env[v][slot], value);
        if (slot == 7) s.voices[v].repeat_addr = (uint32_t(value) * 8) & 0x7FFF0;
        return;
    }
    const uint16_t ctrl = reg(kRegCtrl);
    switch (off) {
    case kRegMainL:
    case kRegMainR:
        set_volume_register(s.sweep_main_env[(off >> 1) & 1], value);
        break;
    case kRegKonLo:
        s.kon_latch = (s.kon_latch & 0xFFFF0000u) | value;
        key_on(value);
        break;
    case kRegKonHi:
        s.kon_latch = (s.kon_latch & 0xFFFFu) | (uint32_t(value) << 16);
        key_on((uint32_t(value) << 16) & 0xFFFFFF);
        break;
    case kRegKoffLo:
        s.koff_latch = (s.koff_latch & 0xFFFF0000u) | value;
        key_off(value);
        break;
    case kRegKoffHi:
        s.koff_latch = (s.koff_latch & 0xFFFFu) | (uint32_t(value) << 16);
        key_off((uint32_t(value) << 16) & 0xFFFFFF);
        break;
    case kRegRevStart:
        s.rev_cur = uint32_t(value) * 8;
        break;
    case kRegIrqAddr:
        if (irq_armed(ctrl)) spu_irq_check(s.transfer_addr, 2);
        break;
    case kRegXferAddr:
        s.transfer_addr = (uint32_t(value) * 8) & 0x7FFF8;
        if (irq_armed(ctrl)) spu_irq_check(s.transfer_addr, 2);
        break;
    case kRegXferData:
        if (irq_armed(ctrl)) spu_irq_check(s.transfer_addr, 2);
        if (s.transfer_addr + 1 < kRamBytes) {
            spu_ram[s.transfer_addr] = uint8_t(value);
            spu_ram[s.transfer_addr + 1] = uint8_t(value >> 8);
        }
        s.transfer_addr = (s.transfer_addr + 2) & kRamMask;
        break;
    case kRegCtrl:
        if (!(value & kCtrlIrqEnable))
            s.irq_flag = 0;
        else if (irq_armed(value))
            spu_irq_check(s.transfer_addr, 2);
        break;
    default:
        break;
    }
}

uint16_t spu_ctrl_read(void) { return reg(kRegCtrl); }

void spu_voice_skip_set(int on) { s_voice_skip = on != 0; }

uint8_t* spu_get_ram(void) { return spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return spu_ram; }
uint32_t spu_get_ram_bytes(void) { return kRamBytes; }

// ---- Start-up ------------------------------------------------------------------------------------
void spu_init(void) {
    io_reset();
    std::memset(spu_ram, 0, sizeof spu_ram);
    std::memset(&g_spu, 0, sizeof g_spu);
    g_spu_render_blocks = 0;
    event_log_clear();
    spu_shadow_reset();
    g_spu.s_clock = psx_get_cycle_count();
    g_spu.s_clock_valid = 1;
}

}  // extern "C"
