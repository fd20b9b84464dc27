// spu_io.cpp — the SPU's connections to the rest of the system: the CD audio input ring (filled by
// the CD-ROM controller, drained one frame per output sample), the output ring that the host audio
// pump empties, the output gate and the PCM overlay, and what mods use: sample banks (ADPCM data
// outside sound RAM that console voices can play) and 24 private voices.
//
// Mod calls are checked here: a bank index, voice, mask, mode or owner out of range is refused
// with 0 and changes nothing.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/spu_internal.h"

using namespace spu_internal;

namespace {

// ---- State ---------------------------------------------------------------------------------------
int16_t cd_ring[kSpuCdRingFrames * 2];
// Positions and counts are in stereo frames, two samples each. The write position equals the read
// position plus the count, modulo the ring size; the count alone tells a full ring from an empty
// one, since both positions agree in either case.
uint32_t cd_frame_count, cd_read_pos, cd_write_pos;
uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

// Masking replaces the modulo for the output ring, which works only while kSpuOutRingFrames is a
// power of two.
constexpr uint32_t kOutMask = kSpuOutRingFrames - 1;
int16_t s_out[kSpuOutRingFrames * 2];
uint32_t s_out_head, s_out_count;
uint64_t s_out_drops;

SpuOutputGate s_gate;
SpuPcmOverlay s_overlay;

// Each bank owns a copy of its data, and an empty vector means "not registered". Index 0 is never
// filled.
std::vector<uint8_t> s_banks[kBanks];
uint32_t s_bank_epoch;

constexpr uint32_t kVoiceMask = 0xFFFFFF;

bool bank_registered(uint32_t index) { return index > 0 && index < kBanks && !s_banks[index].empty(); }
// Owner 0 means "unclaimed" in private_owners, so it can't be used as an owner's identity.
bool mask_ok(uint64_t owner, uint32_t mask) { return owner != 0 && mask != 0 && mask <= kVoiceMask; }
bool private_playing(uint32_t v) { return g_spu.voices[kVoices + v].active != 0; }

// Leaves `active` and the envelope level as they are: the voice fades from its present level and
// still counts as playing until its release ends.
void private_release(uint32_t v) {
    Voice& vc = g_spu.voices[kVoices + v];
    spu_event_record(SPU_EV_KEYOFF, kVoices + v, vc.cur_addr);
    vc.env_phase = kRelease;
    vc.env_counter = 0;
}

// Callers have validated the arguments and caught the SPU up. A voice that is already sounding is
// replaced at once, without a release.
void private_play(uint32_t v, uint32_t bank, const SpuPrivateVoiceParams* p, uint32_t mode) {
    Spu& s = g_spu;
    s.private_enabled = 1;
    uint16_t* r = s.private_regs[v];
    // The order is that of a console voice's eight halfwords, which lets voice_regs serve both
    // kinds of voice.
    const uint16_t values[8] = {p->vol_l, p->vol_r, p->pitch, p->start, p->adsr_lo, p->adsr_hi, p->unused, p->loop};
    std::memcpy(r, values, sizeof values);
    s.private_modes[v] = uint8_t(mode);
    Voice& vc = s.voices[kVoices + v];
    vc = Voice{};
    vc.active = 1;
    vc.bank = int32_t(bank);
    // One past the last of a block's 28 decoded samples, so the first block is decoded before
    // anything is played from the empty window.
    vc.sample_idx = 28;
    // Units of 8 bytes, rounded down to a 16-byte ADPCM block: a start of 0x0203 gives 0x1018,
    // then 0x1010.
    vc.cur_addr = (uint32_t(p->start) * 8) & 0x7FFF0;
    vc.repeat_addr = (uint32_t(p->loop) * 8) & 0x7FFF0;
    vc.env_phase = kAttack;
    set_volume_register(s.sweep_voice_env[kVoices + v][0], p->vol_l);
    set_volume_register(s.sweep_voice_env[kVoices + v][1], p->vol_r);
    ++s.key_on_count;
    // Recorded after the registers are written, because the event copies pitch, ADSR and volumes
    // from them.
    spu_event_record(SPU_EV_KEYON, kVoices + v, vc.cur_addr);
}

// The voice range is tested first, and callers rely on that: they index private_owners[voice] only
// once this has passed. Bank 0 is refused, so a private voice needs a registered bank.
bool play_checks(uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params, uint32_t mode) {
    return voice < kVoices && bank_registered(bank) && params && mode <= 3;
}

// Registers and sweep state change together, since voice_volume reads the one or the other
// depending on bit 15.
void private_volume(uint32_t v, uint16_t left, uint16_t right) {
    Spu& s = g_spu;
    s.private_regs[v][0] = left;
    s.private_regs[v][1] = right;
    set_volume_register(s.sweep_voice_env[kVoices + v][0], left);
    set_volume_register(s.sweep_voice_env[kVoices + v][1], right);
}

}  // namespace

namespace spu_internal {

void io_reset() {
    // The epoch skips 0 when it wraps, so after a reset it is never 0. A changed epoch tells a
    // caller that its banks are gone and must be registered again.
    if (++s_bank_epoch == 0) s_bank_epoch = 1;
    // Swapping with an empty vector gives the memory back, which clear() would not; pointers
    // obtained from bank_data end here.
    for (auto& b : s_banks) std::vector<uint8_t>().swap(b);
    std::memset(cd_ring, 0, sizeof cd_ring);
    cd_frame_count = cd_read_pos = cd_write_pos = 0;
    cd_push_frames = cd_overflow_frames = cd_underflow_frames = 0;
    s_out_head = s_out_count = 0;
}

bool cd_drain(int16_t& l, int16_t& r, uint16_t ctrl) {
    if (cd_frame_count == 0) {
        l = r = 0;
        // An empty queue counts as an underflow only if CD input is enabled and something has been
        // pushed since the last reset, so silence before the first push isn't counted.
        if ((ctrl & kCtrlCdEnable) && cd_push_frames != 0) ++cd_underflow_frames;
        return false;
    }
    l = cd_ring[2 * cd_read_pos];
    r = cd_ring[2 * cd_read_pos + 1];
    --cd_frame_count;
    if (++cd_read_pos == kSpuCdRingFrames) cd_read_pos = 0;
    return true;
}

uint32_t cd_queued_frames() { return cd_frame_count; }
uint64_t cd_pushed_frames() { return cd_push_frames; }
void cd_counters(uint64_t& push, uint64_t& overflow, uint64_t& underflow) {
    push = cd_push_frames;
    overflow = cd_overflow_frames;
    underflow = cd_underflow_frames;
}

// `count` must not exceed kSpuCdRingFrames. The frames are laid out from slot 0, and a full ring
// puts the write position back at 0. The push, overflow and underflow counters are untouched.
void cd_ring_restore(const int16_t* frames, uint32_t count) {
    if (count) std::memcpy(cd_ring, frames, size_t(count) * 4);
    cd_read_pos = 0;
    cd_frame_count = count;
    cd_write_pos = count % kSpuCdRingFrames;
}

// Writes the queue oldest first, unwrapped, as cd_ring_restore expects it. `dst` needs 4 bytes for
// each queued frame.
uint32_t cd_ring_copy_out(uint8_t* dst) {
    for (uint32_t i = 0, pos = cd_read_pos; i < cd_frame_count; ++i) {
        std::memcpy(dst + 4 * size_t(i), &cd_ring[2 * pos], 4);
        if (++pos == kSpuCdRingFrames) pos = 0;
    }
    return cd_frame_count;
}

void output_queue(const int16_t* frames, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot;
        if (s_out_count < kSpuOutRingFrames) {
            slot = (s_out_head + s_out_count++) & kOutMask;
        } else {
            // When full, the oldest frame gives up its slot to the new one and the head moves on,
            // so the count stays at its maximum and the ring holds the latest audio.
            slot = s_out_head;
            s_out_head = (s_out_head + 1) & kOutMask;
            ++s_out_drops;
        }
        s_out[2 * slot] = frames[2 * i];
        s_out[2 * slot + 1] = frames[2 * i + 1];
    }
}

// Without a gate installed the answer is 0.
int output_gate(uint64_t first_cycle, uint32_t samples) { return s_gate ? s_gate(first_cycle, samples) : 0; }
void pcm_overlay(int16_t* frames, uint32_t count) {
    if (s_overlay) s_overlay(frames, count);
}

// `length` is written only on success. The pointer stays good until io_reset, because a registered
// bank is never replaced.
const uint8_t* bank_data(uint32_t index, uint32_t& length) {
    if (!bank_registered(index)) return nullptr;
    length = uint32_t(s_banks[index].size());
    return s_banks[index].data();
}

}  // namespace spu_internal

extern "C" {

// ---- CD audio input ------------------------------------------------------------------------------
void spu_cd_audio_push(const int16_t* frames, int count) {
    // Samples due before this moment must drain the queue as it was, so the SPU catches up before
    // the new frames go in.
    spu_catch_up();
    if (!frames || count <= 0) return;
    uint32_t take = uint32_t(count);
    // A push larger than the ring keeps only its last kSpuCdRingFrames frames; the skipped ones
    // count as overflow, not as pushed.
    if (take > kSpuCdRingFrames) {
        cd_overflow_frames += take - kSpuCdRingFrames;
        frames += 2 * size_t(take - kSpuCdRingFrames);
        take = kSpuCdRingFrames;
    }
    // Makes room by discarding the oldest queued frames. The write position needs no change, as
    // the read position and the count move by the same amount.
    if (cd_frame_count + take > kSpuCdRingFrames) {
        const uint32_t excess = cd_frame_count + take - kSpuCdRingFrames;
        cd_read_pos = (cd_read_pos + excess) % kSpuCdRingFrames;
        cd_frame_count -= excess;
        cd_overflow_frames += excess;
    }
    // Copies up to the end of the ring, then the remainder from slot 0. With 10 slots left and 25
    // frames to store, that is 10 and then 15; without a wrap the second copy has length 0.
    const uint32_t first = std::min(take, kSpuCdRingFrames - cd_write_pos);
    std::memcpy(&cd_ring[2 * cd_write_pos], frames, size_t(first) * 4);
    std::memcpy(cd_ring, frames + 2 * size_t(first), size_t(take - first) * 4);
    cd_write_pos = (cd_write_pos + take) % kSpuCdRingFrames;
    cd_frame_count += take;
    cd_push_frames += take;
    audio_trace_pcm(1, frames, int(take));
    audio_trace_event(AUDIO_EV_CD_PUSH, uint32_t(psx_get_cycle_count()), cd_frame_count);
}

void spu_cd_audio_reset(void) {
    spu_catch_up();
    // Only the queued frames are ever read or saved, so emptying the queue is enough: the drive
    // resets it on every seek and pause, and clearing the whole 1.4 MB ring each time was a
    // noticeable share of such a frame (resimulated frames included).
    cd_frame_count = cd_read_pos = cd_write_pos = 0;
    cd_push_frames = cd_overflow_frames = cd_underflow_frames = 0;
}

// ---- Output ring and hooks -----------------------------------------------------------------------
uint32_t spu_output_available(void) { return s_out_count; }

// Removes what it copies, oldest first, in at most two pieces around the end of the ring. A null
// `dst` removes nothing; spu_output_drop discards frames without copying.
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames) {
    const uint32_t n = std::min(max_frames, s_out_count);
    if (!dst) return 0;
    const uint32_t first = std::min(n, kSpuOutRingFrames - s_out_head);
    std::memcpy(dst, &s_out[2 * s_out_head], size_t(first) * 4);
    std::memcpy(dst + 2 * size_t(first), s_out, size_t(n - first) * 4);
    s_out_head = (s_out_head + n) & kOutMask;
    s_out_count -= n;
    return n;
}

void spu_output_drop(uint32_t frames) {
    const uint32_t n = std::min(frames, s_out_count);
    s_out_head = (s_out_head + n) & kOutMask;
    s_out_count -= n;
}

void spu_output_flush(void) { s_out_head = s_out_count = 0; }
uint64_t spu_output_overflow_drops(void) { return s_out_drops; }
void spu_set_output_gate(SpuOutputGate gate) { s_gate = gate; }
void spu_set_pcm_overlay(SpuPcmOverlay overlay) { s_overlay = overlay; }

// ---- Sample banks --------------------------------------------------------------------------------
int spu_register_sample_bank(uint32_t index, const uint8_t* data, uint32_t length) {
    // Data must be whole 16-byte ADPCM blocks, at most as large as sound RAM.
    if (index < 1 || index >= kBanks || length < 1 || length > kRamBytes || length % 16 != 0 || !data) return 0;
    std::vector<uint8_t>& slot = s_banks[index];
    // Registering the same bytes again succeeds without a copy, while different data for a taken
    // index is refused, so voices never see a bank change under them.
    if (!slot.empty()) return slot.size() == length && std::memcmp(slot.data(), data, length) == 0 ? 1 : 0;
    try {
        slot.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        // Leaves the slot empty, hence unregistered, so the call can be tried again.
        std::vector<uint8_t>().swap(slot);
        return 0;
    }
    return 1;
}

// Sets only next_bank; the voice's present bank stays. Bank 0 is accepted without being registered
// and stands for no bank.
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice >= kVoices || bank >= kBanks || (bank != 0 && !bank_registered(bank))) return 0;
    g_spu.voices[voice].next_bank = int32_t(bank);
    return 1;
}

uint32_t spu_sample_bank_epoch(void) { return s_bank_epoch; }

// ---- Private voices ------------------------------------------------------------------------------
int spu_private_voice_claim(uint64_t owner, uint32_t mask) {
    if (!mask_ok(owner, mask)) return 0;
    Spu& s = g_spu;
    for (uint32_t v = 0; v < kVoices; ++v) {
        if (!((mask >> v) & 1)) continue;
        if (s.private_owners[v] != 0 && s.private_owners[v] != owner) return 0;
        if (s.private_owners[v] == 0 && private_playing(v)) return 0;
    }
    for (uint32_t v = 0; v < kVoices; ++v)
        if ((mask >> v) & 1) s.private_owners[v] = owner;
    s.private_enabled = 1;
    return 1;
}

int spu_private_voice_release(uint64_t owner, uint32_t mask) {
    if (!mask_ok(owner, mask)) return 0;
    Spu& s = g_spu;
    // Every voice must be the caller's and silent. Stopping only begins the release phase, so
    // giving up a voice right after stopping it is refused while it still fades.
    for (uint32_t v = 0; v < kVoices; ++v)
        if (((mask >> v) & 1) && (s.private_owners[v] != owner || private_playing(v))) return 0;
    for (uint32_t v = 0; v < kVoices; ++v)
        if ((mask >> v) & 1) s.private_owners[v] = 0;
    return 1;
}

uint64_t spu_private_voice_owner(uint32_t voice) { return voice < kVoices ? g_spu.private_owners[voice] : 0; }

// For unclaimed voices only; a claimed one needs spu_private_voice_play_owned with the matching
// owner. Refusal comes before the catch-up and changes nothing.
int spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params, uint32_t mode) {
    if (!play_checks(voice, bank, params, mode) || g_spu.private_owners[voice] != 0) return 0;
    spu_catch_up();
    private_play(voice, bank, params, mode);
    return 1;
}

int spu_private_voice_play_owned(uint64_t owner, uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params,
                                 uint32_t mode) {
    // Owner 0 is tested separately, as it would otherwise match an unclaimed voice.
    if (!play_checks(voice, bank, params, mode) || owner == 0 || g_spu.private_owners[voice] != owner) return 0;
    spu_catch_up();
    private_play(voice, bank, params, mode);
    return 1;
}

// Claimed and idle voices in the mask are skipped silently, and bits above 23 are ignored.
void spu_private_voice_stop(uint32_t mask) {
    spu_catch_up();
    for (uint32_t v = 0; v < kVoices; ++v)
        if (((mask >> v) & 1) && private_playing(v) && g_spu.private_owners[v] == 0) private_release(v);
}

int spu_private_voice_stop_owned(uint64_t owner, uint32_t mask) {
    if (!mask_ok(owner, mask)) return 0;
    // One voice of another owner refuses the whole call before any is stopped. Whether a voice is
    // playing is asked only after the catch-up, which may have ended it.
    for (uint32_t v = 0; v < kVoices; ++v)
        if (((mask >> v) & 1) && g_spu.private_owners[v] != owner) return 0;
    spu_catch_up();
    for (uint32_t v = 0; v < kVoices; ++v)
        if (((mask >> v) & 1) && private_playing(v)) private_release(v);
    return 1;
}

// Also accepted for an idle voice, but the next play overwrites the volumes with its own
// parameters.
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    if (voice >= kVoices || g_spu.private_owners[voice] != 0) return 0;
    spu_catch_up();
    private_volume(voice, left, right);
    return 1;
}

int spu_private_voice_volume_owned(uint64_t owner, uint32_t voice, uint16_t left, uint16_t right) {
    if (voice >= kVoices || owner == 0 || g_spu.private_owners[voice] != owner) return 0;
    spu_catch_up();
    private_volume(voice, left, right);
    return 1;
}

// Does not catch the SPU up, so the mask is as of the last sample made; voices in their release
// phase are included.
uint32_t spu_private_voice_active(void) {
    uint32_t mask = 0;
    for (uint32_t v = 0; v < kVoices; ++v)
        if (private_playing(v)) mask |= 1u << v;
    return mask;
}

}  // extern "C"
