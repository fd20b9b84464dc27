// spu_internal.h — state and routines that the SPU's own files share: spu.cpp (registers, clock,
// sample generator, voices), spu_units.cpp (interrupt, transfers, capture, noise, reverb),
// spu_io.cpp (CD input, output ring, hooks, banks, private voices), spu_snapshot.cpp (state
// sections) and spu_debug.cpp (event log, debug view). Nothing outside the SPU includes it.
//
// All the state lives in one record, `spu_internal::g_spu`, owned by spu.cpp; the CD ring, the
// output ring and the banks, which are large or owned, live in spu_io.cpp and the event log in
// spu_debug.cpp.
#pragma once

#include <cstdint>

#include "runtime/devices/spu.h"

namespace spu_internal {

inline constexpr uint32_t kRamBytes = 0x80000;
inline constexpr uint32_t kRamMask = 0x7FFFF;
inline constexpr uint32_t kVoices = 24;
inline constexpr uint32_t kAllVoices = 48;  // 0-23 console, 24-47 private
inline constexpr uint32_t kBlockMax = 2048;
inline constexpr uint32_t kSampleCycles = 768;
inline constexpr uint32_t kBanks = 32;

// Register offsets (from 0x1F801C00), in halfwords where indexed into `spu_regs`.
inline constexpr uint32_t kRegMainL = 0x180, kRegMainR = 0x182, kRegRevOutL = 0x184, kRegRevOutR = 0x186,
                          kRegKonLo = 0x188, kRegKonHi = 0x18A, kRegKoffLo = 0x18C, kRegKoffHi = 0x18E,
                          kRegPmonLo = 0x190, kRegPmonHi = 0x192, kRegNonLo = 0x194, kRegNonHi = 0x196,
                          kRegEonLo = 0x198, kRegEonHi = 0x19A, kRegEndxLo = 0x19C, kRegEndxHi = 0x19E,
                          kRegRevStart = 0x1A2, kRegIrqAddr = 0x1A4, kRegXferAddr = 0x1A6, kRegXferData = 0x1A8,
                          kRegCtrl = 0x1AA, kRegStat = 0x1AE, kRegCdL = 0x1B0, kRegCdR = 0x1B2,
                          kRegCurMainL = 0x1B8, kRegCurMainR = 0x1BA;

inline constexpr uint16_t kCtrlEnable = 0x8000, kCtrlRevWrite = 0x0080, kCtrlIrqEnable = 0x0040,
                          kCtrlCdReverb = 0x0004, kCtrlCdEnable = 0x0001;

enum EnvPhase : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

struct Sweep {
    int16_t level;
    int32_t counter;
};

struct Voice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    int32_t bank, next_bank;
    // The previous block's last three samples (oldest first) followed by the current block's 28
    // decoded samples, so that the four interpolation inputs s[n-3..n] are window[n..n+3].
    int16_t window[31];
    int32_t sample_idx;
    uint32_t phase;
    int16_t hist_new, hist_old;
    uint8_t flags;
    int16_t env;
    int32_t env_counter;
    uint8_t env_phase;
};

struct Spu {
    uint16_t spu_regs[256];
    Voice voices[kAllVoices];
    Sweep sweep_voice_env[kAllVoices][2];
    Sweep sweep_main_env[2];
    uint32_t endx_latch, kon_latch, koff_latch, key_on_count;

    // Clock.
    uint64_t s_clock;  // cycle at which the next sample begins
    int s_clock_valid;
    uint32_t s_clock_carry;
    int s_catching_up;

    // Statistics.
    uint64_t render_frames, nonzero_frames;
    uint32_t last_peak, peak;

    // Interrupt, transfers, capture, noise, reverb.
    uint8_t irq_flag;
    uint32_t transfer_addr;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;

    // Private voices.
    uint16_t private_regs[kVoices][8];
    uint8_t private_modes[kVoices];
    uint64_t private_owners[kVoices];
    int private_enabled;
};

extern Spu g_spu;
extern uint8_t spu_ram[kRamBytes];

inline uint16_t reg(uint32_t offset) { return g_spu.spu_regs[(offset >> 1) & 0xFF]; }
inline int16_t sreg(uint32_t offset) { return int16_t(g_spu.spu_regs[(offset >> 1) & 0xFF]); }
inline uint32_t reg_pair(uint32_t lo_offset) { return reg(lo_offset) | (uint32_t(reg(lo_offset + 2)) << 16); }
inline int32_t clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }
inline bool irq_armed(uint16_t ctrl) { return (ctrl & (kCtrlEnable | kCtrlIrqEnable)) == (kCtrlEnable | kCtrlIrqEnable); }

// The registers of voice v (console from `spu_regs`, private from `private_regs`).
inline const uint16_t* voice_regs(uint32_t v) {
    return v < kVoices ? &g_spu.spu_regs[v * 8] : g_spu.private_regs[v - kVoices];
}
// The current volume of a voice's channel: the sweep level in sweep mode, else register × 2.
inline int16_t voice_volume(uint32_t v, int ch) {
    const uint16_t r = voice_regs(v)[ch];
    return (r & 0x8000) ? g_spu.sweep_voice_env[v][ch].level : int16_t(uint16_t(r << 1));
}
inline int16_t main_volume(int ch) {
    const uint16_t r = g_spu.spu_regs[(kRegMainL >> 1) + ch];
    return (r & 0x8000) ? g_spu.sweep_main_env[ch].level : int16_t(uint16_t(r << 1));
}

// spu.cpp
void set_volume_register(Sweep& s, uint16_t value);
void clock_restart(uint32_t tail);

// spu_units.cpp
// The noise generator's value at each of the next n samples, clocking it after each.
void noise_run(int16_t* values, uint32_t n, uint16_t ctrl);
// One sample into the capture buffer at `offset` (0x000 CD left, 0x400 CD right, 0x800 voice 1,
// 0xC00 voice 3), at the capture position.
inline void capture_write(uint32_t offset, int16_t value, uint16_t ctrl) {
    const uint32_t a = (g_spu.capture_pos & 0x3FE) + offset;
    if (irq_armed(ctrl)) spu_irq_check(a, 2);
    spu_ram[a] = uint8_t(uint16_t(value));
    spu_ram[a + 1] = uint8_t(uint16_t(value) >> 8);
}
// The reverb's accesses for the block about to be made (its registers stay through it); before
// reverb_sample.
void reverb_block_begin();
// One output sample's reverb stage: the send sums in, the reverb output pair out.
void reverb_sample(int32_t send_l, int32_t send_r, uint16_t ctrl, int32_t& out_l, int32_t& out_r);

// spu_io.cpp
void io_reset();  // CD ring, banks (epoch advance), private voices; keeps the output drop counter
// One CD frame per enabled sample: true and the frame when queued, else false and (0, 0).
bool cd_drain(int16_t& l, int16_t& r, uint16_t ctrl);
uint32_t cd_queued_frames();
uint64_t cd_pushed_frames();
void cd_counters(uint64_t& push, uint64_t& overflow, uint64_t& underflow);
void output_queue(const int16_t* frames, uint32_t count);
int output_gate(uint64_t first_cycle, uint32_t samples);
void pcm_overlay(int16_t* frames, uint32_t count);
// Bank memory of index 1-31, or null when it is not registered.
const uint8_t* bank_data(uint32_t index, uint32_t& length);
void cd_ring_restore(const int16_t* frames, uint32_t count);
uint32_t cd_ring_copy_out(uint8_t* dst);

// spu_debug.cpp
void event_log_clear();

}  // namespace spu_internal
