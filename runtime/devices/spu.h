// spu.h — the sound processor: 24 ADPCM voices with Gaussian interpolation, envelopes and volume
// sweeps, noise, pitch modulation, reverb, the sound-RAM interrupt, capture buffers, transfers,
// the CD audio input, the host output ring, sample banks and private voices for mods, the state
// sections and the debug view.
//
// The SPU has no thread or timer: one stereo sample (44,100 Hz) is due every 768 guest cycles, and
// `spu_catch_up` produces every sample that guest time has passed, never one ahead. Every register
// access, DMA word, CD audio push, state capture and host audio pump catches up first.
//
// Callers: the memory bus (spu_read / spu_write, 0x1F801C00..0x1F801FFF), DMA channel 4
// (spu_dma_*), the interrupt controller's sample events (spu_ctrl_read), the CD-ROM controller
// (spu_cd_audio_*), the host audio pump (spu_output_*, the gate), the mod runtime (banks, private
// voices, the PCM overlay), the machine-state image (sections 9 SPU, 10 sound RAM, 21 SPU-CD),
// netplay (part digests) and the debug server (event log, voice and global views). Everything runs
// on the emulation thread.
//
// The Gaussian interpolation table is generated (see spu_gauss.h): it meets the console table's
// known values and constraints, but the weights between them are our own, so interpolated samples
// may differ from the console's by a few units.
#pragma once

#include <cstdint>

extern "C" {

// ---- Registers, clock and sound RAM --------------------------------------------------------------
// Start-up reset (after SIO). Keeps the output-drop counter, the PCM overlay and the output gate.
void spu_init(void);
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint16_t value);
void spu_catch_up(void);
// On by default: a block steps only the voices that can change in it (the output is the same).
// Off steps every voice, for tests that compare the two.
void spu_voice_skip_set(int on);
// The control register without catching up (bit 6: SPU interrupt enable).
uint16_t spu_ctrl_read(void);
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);  // 0x80000
// Output blocks rendered since start-up (the debug server's headroom and audio reports).
extern uint64_t g_spu_render_blocks;

// ---- Interrupt and transfers ---------------------------------------------------------------------
// Interrupt test of one access of `length` bytes at `address`; callers test the arming first.
void spu_irq_check(uint32_t address, uint32_t length);
int spu_irq_can_raise(void);
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);

// ---- CD audio input ------------------------------------------------------------------------------
inline constexpr uint32_t kSpuCdRingFrames = 352800;
// `frames` holds `count` interleaved stereo frames (left, right).
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset(void);

// ---- Output ring and host hooks ------------------------------------------------------------------
inline constexpr uint32_t kSpuOutRingFrames = 16384;
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames);
void spu_output_drop(uint32_t frames);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);
// Gate: (cycle at which the catch-up's samples begin, sample count) -> non-zero: do not queue them.
typedef int (*SpuOutputGate)(uint64_t first_cycle, uint32_t samples);
void spu_set_output_gate(SpuOutputGate gate);
// Overlay: may change the finished stereo block in place.
typedef void (*SpuPcmOverlay)(int16_t* frames, uint32_t count);
void spu_set_pcm_overlay(SpuPcmOverlay overlay);

// ---- Sample banks and private voices (mod runtime) -----------------------------------------------
int spu_register_sample_bank(uint32_t index, const uint8_t* data, uint32_t length);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
uint32_t spu_sample_bank_epoch(void);

// The register halfwords of a private voice, in the order of a console voice's registers.
struct SpuPrivateVoiceParams {
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, unused, loop;
};
int spu_private_voice_claim(uint64_t owner, uint32_t mask);
int spu_private_voice_release(uint64_t owner, uint32_t mask);
uint64_t spu_private_voice_owner(uint32_t voice);
int spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params, uint32_t mode);
int spu_private_voice_play_owned(uint64_t owner, uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params,
                                 uint32_t mode);
void spu_private_voice_stop(uint32_t mask);
int spu_private_voice_stop_owned(uint64_t owner, uint32_t mask);
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
int spu_private_voice_volume_owned(uint64_t owner, uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

// ---- State sections ------------------------------------------------------------------------------
// SPU section: 3,312 bytes (no private voices) or 6,648 (with them), plus a 4-byte clock tail.
inline constexpr uint32_t kSpuSectionShort = 3312, kSpuSectionLong = 6648, kSpuSectionTail = 4;
// The writers return the bytes written (the size function's answer), 0 for a null buffer or one too
// small; the validators answer whether the reader would take a section, changing nothing.
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(uint32_t length);
uint32_t spu_snapshot_write(uint8_t* buffer, uint32_t capacity);
int spu_snapshot_validate(const uint8_t* data, uint32_t length);
// 0, with nothing changed, for a null pointer, a bad length or any field out of range.
int spu_snapshot_read(const uint8_t* data, uint32_t length);
// SPU-CD section: the frame count (at most kSpuCdRingFrames), then that many stereo frames.
uint32_t spu_cd_snapshot_bytes(void);
uint32_t spu_cd_snapshot_write(uint8_t* buffer, uint32_t capacity);
int spu_cd_snapshot_validate(const uint8_t* data, uint32_t length);
int spu_cd_snapshot_read(const uint8_t* data, uint32_t length);
// CRC-32 of the section's registers, console voices and the rest (tail included).
struct SpuPartDigests {
    uint32_t regs, voices, rest;
};
void spu_snapshot_part_digests(SpuPartDigests* out);

// ---- Event log and debug view --------------------------------------------------------------------
enum SpuEventKind : uint8_t { SPU_EV_KEYON = 1, SPU_EV_KEYOFF, SPU_EV_END_STOP, SPU_EV_END_LOOP, SPU_EV_IRQ };
inline constexpr uint32_t kSpuEventLogSize = 1048576;
struct SpuEvent {
    uint64_t seq;
    uint32_t frame;  // low 32 bits of the host frame counter
    uint8_t kind;
    uint8_t voice;  // 0-23 console, 24-47 private, 255 interrupt
    uint16_t pitch;
    uint32_t value;  // address
    uint32_t adsr;   // adsr_lo | adsr_hi << 16
    uint16_t vol_l, vol_r;
};
void spu_event_record(uint32_t kind, uint32_t voice, uint32_t value);
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent* out, uint32_t max);
void spu_event_reset(void);
// Commits the event log's memory (see runtime/platform/memory.h).
void spu_event_commit(void);

struct SpuVoiceState {
    int32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop;
    uint32_t cur_addr, repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase;
    uint16_t env;
    uint8_t env_phase;
    int16_t cur_vol_l, cur_vol_r;
    uint32_t bank, next_bank;
    uint8_t modes;  // console: bit 1 reverb send, bit 0 noise; private: the mode byte
};
struct SpuGlobalState {
    uint16_t ctrl, main_l, main_r;
    uint32_t kon, koff, pmon, non, eon, endx, active_mask;
    uint16_t irq_flag, reverb_write_enable;
    uint32_t irq_addr, reverb_start, rev_cur, capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask, main_sweep_bits;
};
struct SpuDebugInfo {
    uint32_t ctrl, active_mask;
    int16_t main_l_half, main_r_half;
    uint16_t cd_l, cd_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    uint32_t last_peak, peak;
    uint32_t cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* out);
int spu_get_private_voice_state(uint32_t voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);
void spu_debug_info(SpuDebugInfo* out);
uint32_t spu_ram_peek(uint32_t address, uint8_t* dst, uint32_t length);

}  // extern "C"
