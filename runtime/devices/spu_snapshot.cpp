// spu_snapshot.cpp — the SPU's two sections of the machine-state image, and the part digests that
// netplay folds into its state digests.
//
// SPU section, little-endian without padding: the 256 registers (512 bytes), the 24 console voices
// (114 bytes each), the global state (64 bytes) — 3,312 bytes; with private voices enabled 24
// private entries follow (139 bytes each) — 6,648 bytes; writers add a 4-byte clock tail (the
// cycles of the sample in progress). SPU-CD section: the frame count, then the queued frames.
// Sound RAM is its own section, stored as it is by the image writer.
//
// One field walk serves the writer and the reader, so the two never disagree. A section is read
// into a copy of the state and checked whole (banks, modes, sample positions, pitch counters,
// envelope phases, the capture and transfer cursors) before anything changes: a field out of range
// would make the voices or cursors index outside their buffers, so such a section is refused with
// nothing restored.
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/spu_internal.h"
#include "runtime/state/crc32.h"
#include "runtime/state/section_cursor.h"

using namespace spu_internal;

namespace {

constexpr uint32_t kRegsEnd = 512, kVoicesEnd = 512 + 24 * 114;

void walk_sweep(SectionCursor& c, Sweep& s) {
    c.field(s.level);
    c.field(s.counter);
}

void walk_voice(SectionCursor& c, Spu& s, uint32_t v) {
    Voice& vc = s.voices[v];
    c.field(vc.active);
    c.field(vc.cur_addr);
    c.field(vc.repeat_addr);
    c.field(vc.bank);
    c.field(vc.next_bank);
    for (int k = 3; k < 31; ++k) c.field(vc.window[k]);  // the block's 28 samples
    for (int k = 0; k < 3; ++k) c.field(vc.window[k]);   // then the previous block's last three
    c.field(vc.sample_idx);
    c.field(vc.phase);
    c.field(vc.hist_new);
    c.field(vc.hist_old);
    c.field(vc.flags);
    c.field(vc.env);
    c.field(vc.env_counter);
    c.field(vc.env_phase);
    walk_sweep(c, s.sweep_voice_env[v][0]);
    walk_sweep(c, s.sweep_voice_env[v][1]);
}

void walk(SectionCursor& c, Spu& s, bool long_form) {
    for (uint16_t& r : s.spu_regs) c.field(r);
    for (uint32_t v = 0; v < kVoices; ++v) walk_voice(c, s, v);
    c.field(s.transfer_addr);
    c.field(s.key_on_count);
    c.field(s.endx_latch);
    c.field(s.kon_latch);
    c.field(s.koff_latch);
    c.field(s.irq_flag);
    c.field(s.noise_lfsr);
    c.field(s.noise_timer);
    c.field(s.rev_cur);
    c.field(s.rev_phase);
    c.field(s.rev_in_hold_l);
    c.field(s.rev_in_hold_r);
    c.field(s.rev_out_l);
    c.field(s.rev_out_r);
    c.field(s.capture_pos);
    walk_sweep(c, s.sweep_main_env[0]);
    walk_sweep(c, s.sweep_main_env[1]);
    if (!long_form) return;
    for (uint32_t v = 0; v < kVoices; ++v) {
        for (uint16_t& r : s.private_regs[v]) c.field(r);
        c.field(s.private_modes[v]);
        uint32_t lo = uint32_t(s.private_owners[v]), hi = uint32_t(s.private_owners[v] >> 32);
        c.field(lo);
        c.field(hi);
        s.private_owners[v] = uint64_t(hi) << 32 | lo;
        walk_voice(c, s, kVoices + v);
    }
}

bool voice_ok(const Voice& vc) {
    return uint32_t(vc.bank) < kBanks && uint32_t(vc.next_bank) < kBanks && vc.sample_idx >= 0 && vc.sample_idx <= 31 &&
           vc.phase <= 0xFFF && vc.env_phase <= kRelease;
}

bool state_ok(const Spu& s, bool long_form) {
    for (uint32_t v = 0; v < (long_form ? kAllVoices : kVoices); ++v)
        if (!voice_ok(s.voices[v])) return false;
    if (long_form)
        for (uint8_t m : s.private_modes)
            if (m > 3) return false;
    return (s.capture_pos & 1) == 0 && s.capture_pos <= 0x3FE && s.transfer_addr <= kRamMask;
}

// The section read into `next` (a copy of the live state) and checked whole; the clock tail, when
// the section has one, goes to *tail.
bool parse(const uint8_t* data, uint32_t length, Spu* next, uint32_t* tail) {
    if (!data || !spu_snapshot_len_ok(length)) return false;
    const bool long_form = (length & ~4u) == kSpuSectionLong;
    if (!long_form) {
        std::memset(next->private_regs, 0, sizeof next->private_regs);
        std::memset(next->private_modes, 0, sizeof next->private_modes);
        std::memset(next->private_owners, 0, sizeof next->private_owners);
        for (uint32_t v = kVoices; v < kAllVoices; ++v) {
            next->voices[v] = Voice{};
            next->sweep_voice_env[v][0] = next->sweep_voice_env[v][1] = Sweep{};
        }
    }
    next->private_enabled = long_form ? 1 : 0;
    SectionCursor c = SectionCursor::reader(data, length);
    walk(c, *next, long_form);
    *tail = 0;
    if (length & 4) c.field(*tail);
    return c.ok() && c.offset() == length && state_ok(*next, long_form);
}

std::vector<uint8_t> s_digest_scratch;

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) {
    return (g_spu.private_enabled ? kSpuSectionLong : kSpuSectionShort) + kSpuSectionTail;
}

int spu_snapshot_len_ok(uint32_t length) {
    return (length & ~4u) == kSpuSectionShort || (length & ~4u) == kSpuSectionLong ? 1 : 0;
}

uint32_t spu_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    const uint32_t n = spu_snapshot_bytes();
    if (!buffer || capacity < n) return 0;
    spu_catch_up();
    SectionCursor c = SectionCursor::writer(buffer, n);
    walk(c, g_spu, g_spu.private_enabled != 0);
    c.put_u32(uint32_t(psx_get_cycle_count()) - uint32_t(g_spu.s_clock));
    return c.written(n);
}

int spu_snapshot_validate(const uint8_t* data, uint32_t length) {
    Spu scratch = g_spu;
    uint32_t tail;
    return parse(data, length, &scratch, &tail) ? 1 : 0;
}

int spu_snapshot_read(const uint8_t* data, uint32_t length) {
    Spu next = g_spu;
    uint32_t tail;
    if (!parse(data, length, &next, &tail)) return 0;
    g_spu = next;
    clock_restart(tail);
    spu_output_flush();
    return 1;
}

uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * cd_queued_frames(); }

uint32_t spu_cd_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    const uint32_t n = spu_cd_snapshot_bytes();
    if (!buffer || capacity < n) return 0;
    SectionCursor c = SectionCursor::writer(buffer, n);
    c.put_u32(cd_queued_frames());
    cd_ring_copy_out(buffer + 4);
    return c.ok() ? n : 0;
}

int spu_cd_snapshot_validate(const uint8_t* data, uint32_t length) {
    if (!data || length < 4) return 0;
    const uint32_t count = SectionCursor::reader(data, 4).get_u32();
    return count <= kSpuCdRingFrames && length == 4 + 4 * count ? 1 : 0;
}

int spu_cd_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!spu_cd_snapshot_validate(data, length)) return 0;
    const uint32_t count = SectionCursor::reader(data, 4).get_u32();
    std::vector<int16_t> frames(size_t(count) * 2);
    if (count) std::memcpy(frames.data(), data + 4, size_t(count) * 4);
    cd_ring_restore(frames.data(), count);
    return 1;
}

void spu_snapshot_part_digests(SpuPartDigests* out) {
    if (!out) return;
    *out = SpuPartDigests{};
    const uint32_t n = spu_snapshot_bytes();
    try {
        if (s_digest_scratch.size() < n) s_digest_scratch.resize(n);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!spu_snapshot_write(s_digest_scratch.data(), n)) return;
    const uint8_t* b = s_digest_scratch.data();
    out->regs = crc32_compute(b, kRegsEnd);
    out->voices = crc32_compute(b + kRegsEnd, kVoicesEnd - kRegsEnd);
    out->rest = crc32_compute(b + kVoicesEnd, n - kVoicesEnd);
}

}  // extern "C"
