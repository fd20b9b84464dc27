// spu.cpp — the SPU's register file, sample clock, sample generator and voices (see spu.h).
//
// Sections: state · envelopes and sweeps · voices (block fetch, sample, step) · one block of
// samples · the clock · registers · start-up.
//
// The generator produces samples only inside `spu_catch_up`, in blocks of at most 2048, each block
// with the control, CD volume and reverb-send registers as they stood when it began (no register
// can change inside a catch-up). A block in which no voice has work skips the voice stage: the
// result is the same as stepping the idle voices.
#include "runtime/devices/spu.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

constexpr int32_t kCoef1[16] = {0, 60, 115, 98, 122};
constexpr int32_t kCoef2[16] = {0, 0, -52, -55, -60};
constexpr uint8_t kSilentEnd[16] = {0, 1};

// ---- Envelopes and sweeps ------------------------------------------------------------------------
// One step of a rate-driven level (attack, sustain, release, volume sweeps). `never` is the rate
// that never fires (127; 124 for release, whose rates are multiples of 4).
inline void rate_step(int32_t& level, int32_t& counter, uint32_t rate, bool decrease, bool exponential,
                      uint32_t never) {
    const uint32_t shift = rate >> 2, index = rate & 3;
    int32_t step = decrease ? int32_t(index) - 8 : 7 - int32_t(index);
    int32_t inc = 0x8000;
    if (shift < 11)
        step *= 1 << (11 - shift);
    else if (shift > 11)
        inc = 0x8000 >> (shift - 11);
    if (exponential && !decrease && level >= 0x6000) {
        if (shift < 10) {
            step >>= 2;
        } else if (shift == 10) {
            step >>= 1;
            inc = 0x4000;
        } else if (shift == 11) {
            inc = 0x2000;
        } else {
            inc >>= 2;
        }
    }
    if (inc == 0 && rate != never) inc = 1;
    if (exponential && decrease) step = (step * level) >> 15;
    const int32_t c = counter + inc;
    if (c & 0x8000) {
        counter = 0;
        int32_t next = (level + step) & 0xFFFF;
        if (next & 0x8000) next = decrease ? 0 : 0x7FFF;
        level = next;
    } else {
        counter = c;
    }
}

// A volume register in sweep mode: bit 14 exponential, 13 decrease, 12 negative phase, 0-6 rate.
inline void sweep_env_step(Sweep& s, uint16_t r) {
    const bool negative = r & 0x1000;
    int32_t magnitude = negative ? -int32_t(s.level) : s.level;
    magnitude = std::clamp(magnitude, 0, 0x7FFF);
    int32_t counter = s.counter;
    rate_step(magnitude, counter, r & 0x7F, r & 0x2000, r & 0x4000, 127);
    magnitude = std::clamp(magnitude, 0, 0x7FFF);
    s.level = int16_t(negative ? -magnitude : magnitude);
    s.counter = counter;
}

inline void envelope_step(Voice& vc, const uint16_t* r) {
    const uint16_t lo = r[4], hi = r[5];
    int32_t level = vc.env, counter = vc.env_counter;
    switch (vc.env_phase) {
    case kAttack:
        if (level != 0x7FFF) {
            rate_step(level, counter, (lo >> 8) & 0x7F, false, lo & 0x8000, 127);
            break;
        }
        vc.env_phase = kDecay;
        [[fallthrough]];
    case kDecay: {
        const uint32_t shift = (lo >> 4) & 0xF;
        const int32_t step = shift <= 10 ? -8 * (1 << (11 - shift)) : -8;
        const int32_t inc = shift <= 11 ? 0x8000 : 0x8000 >> (shift - 11);
        const int32_t c = counter + inc;
        if (c & 0x8000) {
            counter = 0;
            level += (level * step) >> 15;
            if (level < 0) level = 0;
            if (level < int32_t(((lo & 0xF) + 1) << 11)) vc.env_phase = kSustain;
        } else {
            counter = c;
        }
        break;
    }
    case kSustain:
        rate_step(level, counter, (hi >> 6) & 0x7F, hi & 0x4000, hi & 0x8000, 127);
        break;
    default:
        rate_step(level, counter, (hi & 0x1F) * 4, true, hi & 0x20, 124);
        break;
    }
    vc.env = int16_t(level);
    vc.env_counter = counter;
}

// ---- Voices --------------------------------------------------------------------------------------
void fetch_block(uint32_t v, Voice& vc, uint16_t ctrl) {
    const bool console = v < kVoices;
    if (vc.flags & 1) {
        vc.cur_addr = vc.repeat_addr & kRamMask;
        if (vc.active) {
            if (vc.flags & 2) {
                spu_event_record(SPU_EV_END_LOOP, v, vc.repeat_addr);
            } else {
                spu_event_record(SPU_EV_END_STOP, v, vc.repeat_addr);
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
    if (vc.bank == 0) {
        src = &spu_ram[s];
        if (irq_armed(ctrl)) spu_irq_check(s, 16);
    } else if (vc.bank > 0 && uint32_t(vc.bank) < kBanks) {
        uint32_t length = 0;
        const uint8_t* bank = bank_data(uint32_t(vc.bank), length);
        if (bank && s <= length - 16) src = bank + s;
    }
    const uint8_t header = src[0];
    const uint32_t shift = std::min<uint32_t>(header & 0xF, 12);
    const int32_t c1 = header < 0x50 ? kCoef1[header >> 4] : 0;
    const int32_t c2 = header < 0x50 ? kCoef2[header >> 4] : 0;
    const uint8_t flags = src[1];
    vc.window[0] = vc.window[28];
    vc.window[1] = vc.window[29];
    vc.window[2] = vc.window[30];
    int32_t newest = vc.hist_new, older = vc.hist_old;
    for (int k = 0; k < 28; ++k) {
        const uint32_t nibble = (src[2 + (k >> 1)] >> ((k & 1) * 4)) & 0xF;
        int32_t sample = int32_t(int16_t(uint16_t(nibble << 12))) >> shift;
        sample += (newest * c1 + older * c2 + 32) >> 6;
        sample = clamp16(sample);
        older = newest;
        newest = sample;
        vc.window[3 + k] = int16_t(sample);
    }
    vc.hist_new = int16_t(newest);
    vc.hist_old = int16_t(older);
    if (flags & 4) {
        vc.repeat_addr = s;
        if (console) g_spu.spu_regs[v * 8 + 7] = uint16_t(s >> 3);
    }
    vc.flags = flags;
    vc.cur_addr = next;
    if ((flags & 1) && console) g_spu.endx_latch |= 1u << v;
    vc.sample_idx -= 28;
}

// One voice for one output sample: the block fetch, the sample, the envelope and the pitch step.
// Gives the voice's output after the envelope (0 while it is idle). `prev_out` is the previous
// voice's output of this sample, for pitch modulation.
template <bool Console>
inline int32_t voice_step(uint32_t v, uint16_t ctrl, uint32_t pmon, uint32_t non, int32_t prev_out,
                          SpuShadowVoiceTap* tap) {
    Voice& vc = g_spu.voices[v];
    constexpr bool console = Console;
    const uint16_t* r = Console ? &g_spu.spu_regs[v * 8] : g_spu.private_regs[v - kVoices];
    if (vc.sample_idx >= 28) fetch_block(v, vc, ctrl);
    int32_t out = 0;
    if (vc.active) {
        const int n = vc.sample_idx;
        const bool noise = console ? (non >> v) & 1 : g_spu.private_modes[v - kVoices] & 1;
        int32_t value;
        if (noise) {
            value = noise_value();
        } else {
            const auto& g = spu_gauss_by_fraction[(vc.phase >> 4) & 0xFF];
            const int16_t* s = &vc.window[n];
            const int32_t sum = g[0] * s[0] + g[1] * s[1] + g[2] * s[2] + g[3] * s[3];
            value = sum >> 15;
        }
        out = clamp16((value * vc.env) >> 15);
        if (tap) {
            for (int k = 0; k < 4; ++k) tap->p[k] = vc.window[3 + std::clamp(n - 1 + k, 0, 27)];
            tap->t = float(vc.phase) / 4096.0f;
            tap->env = uint16_t(vc.env);
            tap->active = 1;
        }
        const bool ends = vc.env_phase == kRelease && vc.env == 0;
        envelope_step(vc, r);
        if (ends) vc.active = 0;
    }
    uint32_t step = r[2];
    if (console && v > 0 && ((pmon >> v) & 1))
        step = uint32_t(((prev_out + 0x8000) * int32_t(int16_t(r[2]))) >> 15) & 0xFFFF;
    if (step > 0x4000) step = 0x4000;
    const uint32_t counter = vc.phase + step;
    vc.phase = counter & 0xFFF;
    vc.sample_idx += int32_t(counter >> 12);
    return out;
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

// The volume sweeps of the block's voices, in voice then channel order: the registers that choose
// them cannot change inside a catch-up.
struct SweepJob {
    Sweep* sweep;
    uint16_t reg;
};
uint32_t voice_sweeps(uint32_t stepped, SweepJob* jobs) {
    uint32_t n = 0;
    for (uint32_t v = 0; v < stepped; ++v) {
        const uint16_t* r = voice_regs(v);
        for (int ch = 0; ch < 2; ++ch)
            if (r[ch] & 0x8000) jobs[n++] = SweepJob{&g_spu.sweep_voice_env[v][ch], r[ch]};
    }
    return n;
}

bool voices_idle() {
    for (uint32_t v = 0; v < kAllVoices; ++v)
        if (g_spu.voices[v].active) return false;
    for (uint32_t v = 0; v < kVoices; ++v)
        if (g_spu.spu_regs[v * 8 + 2] != 0 || g_spu.voices[v].sample_idx > 27) return false;
    return true;
}

// ---- One block of samples ------------------------------------------------------------------------
void render_block(uint32_t count, bool suppressed) {
    Spu& s = g_spu;
    const uint16_t ctrl = reg(kRegCtrl);
    const int32_t cd_l = sreg(kRegCdL), cd_r = sreg(kRegCdR);
    const uint32_t eon = reg_pair(kRegEonLo) & 0xFFFFFF;
    const uint32_t pmon = reg_pair(kRegPmonLo) & 0xFFFFFF, non = reg_pair(kRegNonLo) & 0xFFFFFF;
    const bool enabled = ctrl & kCtrlEnable;
    ++g_spu_render_blocks;
    const bool tap_on = spu_shadow_enabled();
    SpuShadowTapFrame* tap = tap_on ? spu_shadow_tap_buffer() : nullptr;
    if (tap_on) spu_shadow_tap_begin(count);
    const bool skip_voices = enabled && voices_idle();
    const uint32_t stepped = s.private_enabled ? kAllVoices : kVoices;
    const uint32_t live = tap_on ? (1u << kVoices) - 1 : live_voices();
    SweepJob sweeps[kAllVoices * 2];
    const uint32_t sweep_count = voice_sweeps(stepped, sweeps);
    uint32_t dry_frames = 0, block_peak = 0;

    for (uint32_t i = 0; i < count; ++i) {
        const int32_t main_l = main_volume(0), main_r = main_volume(1);
        SpuShadowTapFrame* f = tap ? &tap[i] : nullptr;
        if (f) {
            f->main_l_half = int16_t(main_l >> 1);
            f->main_r_half = int16_t(main_r >> 1);
            f->enabled = enabled ? 1 : 0;
        }
        if (!enabled) {
            s_block[2 * i] = s_block[2 * i + 1] = 0;
            continue;
        }
        for (int ch = 0; ch < 2; ++ch) {
            const uint16_t r = s.spu_regs[(kRegMainL >> 1) + ch];
            if (r & 0x8000) sweep_env_step(s.sweep_main_env[ch], r);
        }
        for (uint32_t k = 0; k < sweep_count; ++k) sweep_env_step(*sweeps[k].sweep, sweeps[k].reg);

        int32_t dry_l = 0, dry_r = 0, send_l = 0, send_r = 0, cap1 = 0, cap3 = 0;
        if (!skip_voices) {
            auto mix = [&](uint32_t v, int32_t out, bool send) {
                const int32_t l = (out * voice_volume(v, 0)) >> 15, r = (out * voice_volume(v, 1)) >> 15;
                dry_l += l;
                dry_r += r;
                if (send) {
                    send_l += l;
                    send_r += r;
                }
            };
            int32_t prev = 0;
            uint32_t after_prev = 0;  // the voice whose modulator `prev` is
            for (uint32_t m = live; m; m &= m - 1) {
                const uint32_t v = uint32_t(std::countr_zero(m));
                if (v != after_prev) prev = 0;  // the voice before gave 0
                const int32_t out = voice_step<true>(v, ctrl, pmon, non, prev, f ? &f->voices[v] : nullptr);
                prev = out;
                after_prev = v + 1;
                if (v == 1) cap1 = out;
                if (v == 3) cap3 = out;
                if (out) mix(v, out, (eon >> v) & 1);
            }
            for (uint32_t v = kVoices; v < stepped; ++v) {
                if (!s.voices[v].active) continue;
                const int32_t out = voice_step<false>(v, ctrl, pmon, non, 0, f ? &f->voices[v] : nullptr);
                if (out) mix(v, out, (s.private_modes[v - kVoices] >> 1) & 1);
            }
        }
        if (f) {
            for (uint32_t v = 0; v < stepped; ++v) {
                f->voices[v].vol_l_half = int16_t(voice_volume(v, 0) >> 1);
                f->voices[v].vol_r_half = int16_t(voice_volume(v, 1) >> 1);
            }
        }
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
        capture_write(0x800, int16_t(cap1), ctrl);
        capture_write(0xC00, int16_t(cap3), ctrl);
        s.capture_pos = (s.capture_pos + 2) & 0x3FF;
        noise_clock(ctrl);

        int32_t rev_l = 0, rev_r = 0;
        reverb_sample(send_l, send_r, ctrl, rev_l, rev_r);
        const int32_t out_l = std::min(0x7FFF, (clamp16(dry_l + rev_l) * main_l) >> 15);
        const int32_t out_r = std::min(0x7FFF, (clamp16(dry_r + rev_r) * main_r) >> 15);
        s_block[2 * i] = int16_t(out_l);
        s_block[2 * i + 1] = int16_t(out_r);
        if (out_l | out_r) {
            ++s.nonzero_frames;
            block_peak = std::max({block_peak, uint32_t(out_l < 0 ? -out_l : out_l), uint32_t(out_r < 0 ? -out_r : out_r)});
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
