// spu_debug.cpp — the SPU's event log (key-on, key-off, block ends, interrupts; the last 1,048,576
// records) and the read-only views of its voices, global state and status for the debug server and
// the audio shadow. None of these calls catches the SPU up.
#include <algorithm>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/spu_internal.h"
#include "runtime/platform/memory.h"

using namespace spu_internal;

namespace {

// A ring of records: s_event_idx is the slot written next, and s_event_seq counts the events since
// the last clear and numbers them. Both start at 0 and advance together, so the slot is the
// sequence number modulo the ring size.
SpuEvent s_events[kSpuEventLogSize];
uint64_t s_event_seq;
uint32_t s_event_idx;

// Takes an index from 0 to 47, private voices from 24. `modes` is left to the caller, because
// console and private voices keep it in different places.
void fill_voice(uint32_t v, SpuVoiceState* out) {
    const Voice& vc = g_spu.voices[v];
    const uint16_t* r = voice_regs(v);
    out->active = vc.active;
    out->vol_l = r[0];
    out->vol_r = r[1];
    out->pitch = r[2];
    out->start = r[3];
    out->adsr_lo = r[4];
    out->adsr_hi = r[5];
    out->loop = r[7];
    out->cur_addr = vc.cur_addr;
    out->repeat_addr = vc.repeat_addr;
    out->flags = vc.flags;
    out->sample_idx = uint8_t(vc.sample_idx);
    out->phase = uint16_t(vc.phase);
    out->env = uint16_t(vc.env);
    out->env_phase = vc.env_phase;
    // In sweep mode this is the sweep's present level, otherwise twice the register: 0x3FFF gives
    // 0x7FFE. It can therefore differ from vol_l above.
    out->cur_vol_l = voice_volume(v, 0);
    out->cur_vol_r = voice_volume(v, 1);
    out->bank = uint32_t(vc.bank);
    out->next_bank = uint32_t(vc.next_bank);
}

// Covers the console voices only; spu_private_voice_active reports the private ones.
uint32_t active_mask() {
    uint32_t m = 0;
    for (uint32_t v = 0; v < kVoices; ++v)
        if (g_spu.voices[v].active) m |= 1u << v;
    return m;
}

}  // namespace

namespace spu_internal {

void event_log_clear() {
    // Slots fill from 0 upwards, so after 5 events only slots 0-4 need clearing, and after a full
    // lap all of them do.
    const uint64_t used = std::min<uint64_t>(s_event_seq, kSpuEventLogSize);
    std::memset(s_events, 0, sizeof(SpuEvent) * used);  // the rest was never written
    s_event_seq = 0;
    s_event_idx = 0;
}

}  // namespace spu_internal

extern "C" {

void spu_event_record(uint32_t kind, uint32_t voice, uint32_t value) {
    SpuEvent& e = s_events[s_event_idx];
    e = SpuEvent{};
    e.seq = s_event_seq++;
    e.frame = uint32_t(s_frame_count);
    e.kind = uint8_t(kind);
    e.voice = uint8_t(voice);
    e.value = value;
    // A voice number of 48 or more marks an event without a voice: its register fields stay zero,
    // and voice_regs is not indexed out of range.
    if (voice < kAllVoices) {
        const uint16_t* r = voice_regs(voice);
        e.pitch = r[2];
        // ADSR low half below, high half above: 0x80FF and 0x1FC0 give 0x1FC080FF.
        e.adsr = r[4] | (uint32_t(r[5]) << 16);
        e.vol_l = r[0];
        e.vol_r = r[1];
    }
    s_event_idx = (s_event_idx + 1) % kSpuEventLogSize;
}

uint64_t spu_event_total(void) { return s_event_seq; }

// Copies the newest n events, oldest first, and leaves the log as it was, so a second call returns
// the same events.
uint32_t spu_event_get(SpuEvent* out, uint32_t max) {
    if (!out || max == 0) return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>({max, s_event_seq, kSpuEventLogSize}));
    // Steps back n slots from the write position. The ring size is added first so that the
    // unsigned subtraction can't go below zero: with index 1 and n = 3 the copy reads slots
    // 1,048,574, 1,048,575 and 0.
    uint32_t slot = (s_event_idx + kSpuEventLogSize - n) % kSpuEventLogSize;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = s_events[slot];
        slot = (slot + 1) % kSpuEventLogSize;
    }
    return n;
}

void spu_event_reset(void) { event_log_clear(); }

void spu_event_commit(void) { platform_memory_commit(s_events, sizeof s_events); }

// A voice beyond 23 yields an all-zero record, not an error; the pointer passed in comes back
// either way.
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
    if (!out) return out;
    *out = SpuVoiceState{};
    if (voice >= kVoices) return out;
    fill_voice(voice, out);
    const uint32_t eon = reg_pair(kRegEonLo), non = reg_pair(kRegNonLo);
    // Bit 1 is the voice's reverb send and bit 0 its noise switch. For voice 5, an EON of 0x20
    // with NON clear gives 2.
    out->modes = uint8_t((((eon >> voice) & 1) << 1) | ((non >> voice) & 1));
    return out;
}

// Here `voice` counts from 0 to 23 within the private voices. Out of range clears the record and
// returns 0.
int spu_get_private_voice_state(uint32_t voice, SpuVoiceState* out) {
    if (!out) return 0;
    *out = SpuVoiceState{};
    if (voice >= kVoices) return 0;
    fill_voice(kVoices + voice, out);
    out->modes = g_spu.private_modes[voice];
    return 1;
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    const Spu& s = g_spu;
    *out = SpuGlobalState{};
    out->ctrl = reg(kRegCtrl);
    out->main_l = reg(kRegMainL);
    out->main_r = reg(kRegMainR);
    out->kon = s.kon_latch & 0xFFFFFF;
    out->koff = s.koff_latch & 0xFFFFFF;
    out->pmon = reg_pair(kRegPmonLo);
    out->non = reg_pair(kRegNonLo);
    out->eon = reg_pair(kRegEonLo);
    out->endx = s.endx_latch & 0xFFFFFF;
    out->active_mask = active_mask();
    out->irq_flag = s.irq_flag;
    out->reverb_write_enable = (reg(kRegCtrl) & kCtrlRevWrite) ? 1 : 0;
    // The address registers count in units of 8 bytes: 0x1000 stands for byte 0x8000.
    out->irq_addr = uint32_t(reg(kRegIrqAddr)) * 8;
    out->reverb_start = uint32_t(reg(kRegRevStart)) * 8;
    out->rev_cur = s.rev_cur;
    out->capture_pos = s.capture_pos;
    out->noise_lfsr = s.noise_lfsr;
    // Bit 15 of a volume register selects sweep mode; halfwords 0 and 1 of each voice's eight are
    // left and right.
    for (uint32_t v = 0; v < kVoices; ++v) {
        if (s.spu_regs[v * 8] & 0x8000) out->sweep_l_mask |= 1u << v;
        if (s.spu_regs[v * 8 + 1] & 0x8000) out->sweep_r_mask |= 1u << v;
    }
    out->main_sweep_bits = ((reg(kRegMainL) >> 15) & 1) | (((reg(kRegMainR) >> 15) & 1) << 1);
}

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    const Spu& s = g_spu;
    *out = SpuDebugInfo{};
    out->ctrl = reg(kRegCtrl);
    out->active_mask = active_mask();
    // main_volume doubles a fixed register value, so halving it returns to the register's scale.
    out->main_l_half = int16_t(main_volume(0) >> 1);
    out->main_r_half = int16_t(main_volume(1) >> 1);
    out->cd_l = reg(kRegCdL);
    out->cd_r = reg(kRegCdR);
    out->key_on_count = s.key_on_count;
    out->render_frames = s.render_frames;
    out->nonzero_frames = s.nonzero_frames;
    out->last_peak = s.last_peak;
    out->peak = s.peak;
    out->cd_frame_count = cd_queued_frames();
    cd_counters(out->cd_push_frames, out->cd_overflow_frames, out->cd_underflow_frames);
}

uint32_t spu_ram_peek(uint32_t address, uint8_t* dst, uint32_t length) {
    if (!dst || address > kRamMask) return 0;
    // The range check above keeps this subtraction from wrapping. A read at 0x7FFF0 for 64 bytes
    // is cut to the 16 that remain.
    const uint32_t n = std::min(length, kRamBytes - address);
    std::memcpy(dst, spu_ram + address, n);
    return n;
}

}  // extern "C"
