// spu_units.cpp — the SPU units that touch sound RAM besides the voices: the sound-RAM interrupt,
// the transfers through DMA channel 4, the capture buffers, the noise generator and the reverb.
//
// The interrupt: the guest names an 8-byte unit of sound RAM (`irq_addr`); any armed access that
// covers it sets `irq_flag` and raises line 9 once, until the guest acknowledges through `ctrl`.
// The reverb runs at half the output rate on a work area from its start register to the end of
// sound RAM; with `ctrl` bit 7 clear it writes nothing but still reads (and so still interrupts).
#include <bit>
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/spu_internal.h"

using namespace spu_internal;

namespace {

// ---- Reverb work area ----------------------------------------------------------------------------
// The work area runs from the start register to the end of sound RAM; each access of a reverb step
// lies at an offset (a register times 8, less a small amount for some) from the step's position,
// taken modulo the area. The offsets are fixed while a block of samples is made (no register
// changes inside one), so they are reduced into the area once per block.
enum RevSlot {
    kSlotSameL, kSlotDiffR, kSlotSameLOut, kSlotSameR, kSlotDiffL, kSlotSameROut, kSlotDiffLFrom, kSlotDiffRFromL,
    kSlotDiffLOut, kSlotDiffRFrom, kSlotDiffLFromR, kSlotDiffROut, kSlotComb1L, kSlotComb2L, kSlotComb3L, kSlotComb4L,
    kSlotComb1R, kSlotComb2R, kSlotComb3R, kSlotComb4R, kSlotApf1LIn, kSlotApf1L, kSlotApf1RIn, kSlotApf1R,
    kSlotApf2LIn, kSlotApf2L, kSlotApf2RIn, kSlotApf2R, kRevSlots
};

struct RevArea {
    uint32_t base, size;
    uint32_t off[kRevSlots];  // each in [0, size)
};
RevArea s_rev_area;

uint32_t reduce(int64_t rel, int64_t size) {
    rel %= size;
    return uint32_t(rel < 0 ? rel + size : rel);
}

// The address of a slot at the step's position `cur` (relative to the area's start, in [0, size)).
[[gnu::always_inline]] inline uint32_t rev_address(uint32_t cur, RevSlot slot) {
    const RevArea& a = s_rev_area;
    uint32_t rel = cur + a.off[slot];
    if (rel >= a.size) rel -= a.size;
    return (a.base + rel) & 0x7FFFE;
}

// Sound RAM holds its halfwords little-endian, as this host does.
static_assert(std::endian::native == std::endian::little);

[[gnu::always_inline]] inline int32_t rev_read(uint32_t cur, RevSlot slot, uint16_t ctrl) {
    const uint32_t a = rev_address(cur, slot);
    if (irq_armed(ctrl)) spu_irq_check(a, 2);
    int16_t v;
    std::memcpy(&v, spu_ram + a, 2);
    return v;
}

[[gnu::always_inline]] inline void rev_write(uint32_t cur, RevSlot slot, int32_t value, uint16_t ctrl) {
    const uint32_t a = rev_address(cur, slot);
    if (irq_armed(ctrl)) spu_irq_check(a, 2);
    const uint16_t v = uint16_t(clamp16(value));
    std::memcpy(spu_ram + a, &v, 2);
}

inline int32_t vol(uint32_t offset) { return sreg(offset); }
// Products are shifted one by one; sums of them may exceed 32 bits before the shift.
inline int32_t mul(int64_t a, int64_t b) { return int32_t((a * b) >> 15); }

// One reverb step at half rate; updates rev_out_l / rev_out_r.
void reverb_step(int32_t lin, int32_t rin, uint16_t ctrl) {
    Spu& s = g_spu;
    // The position lies in the work area but for a state that put it elsewhere.
    const uint32_t cur = s.rev_cur >= s_rev_area.base ? s.rev_cur - s_rev_area.base
                                                      : reduce(int64_t(s.rev_cur) - s_rev_area.base, s_rev_area.size);
    const bool w = ctrl & kCtrlRevWrite;
    const int32_t wall = vol(0x1CE), iir = vol(0x1C4);
    const int32_t lin_v = mul(vol(0x1FC), lin), rin_v = mul(vol(0x1FE), rin);

    const int32_t a = rev_read(cur, kSlotSameL, ctrl), b = rev_read(cur, kSlotDiffR, ctrl);
    if (w) rev_write(cur, kSlotSameLOut, a + mul(mul(wall, b) + lin_v - a, iir), ctrl);
    const int32_t c = rev_read(cur, kSlotSameR, ctrl), e = rev_read(cur, kSlotDiffL, ctrl);
    if (w) rev_write(cur, kSlotSameROut, c + mul(mul(wall, e) + rin_v - c, iir), ctrl);
    const int32_t f = rev_read(cur, kSlotDiffLFrom, ctrl), g = rev_read(cur, kSlotDiffRFromL, ctrl);
    if (w) rev_write(cur, kSlotDiffLOut, f + mul(lin_v + mul(wall, g) - f, iir), ctrl);
    const int32_t h = rev_read(cur, kSlotDiffRFrom, ctrl), k = rev_read(cur, kSlotDiffLFromR, ctrl);
    if (w) rev_write(cur, kSlotDiffROut, h + mul(rin_v + mul(wall, k) - h, iir), ctrl);

    const int32_t c1l = rev_read(cur, kSlotComb1L, ctrl), c2l = rev_read(cur, kSlotComb2L, ctrl),
                  c3l = rev_read(cur, kSlotComb3L, ctrl), c4l = rev_read(cur, kSlotComb4L, ctrl),
                  c1r = rev_read(cur, kSlotComb1R, ctrl), c2r = rev_read(cur, kSlotComb2R, ctrl),
                  c3r = rev_read(cur, kSlotComb3R, ctrl), c4r = rev_read(cur, kSlotComb4R, ctrl);
    const int32_t rc = mul(vol(0x1C6), c1r) + mul(vol(0x1C8), c2r) + mul(vol(0x1CA), c3r) + mul(vol(0x1CC), c4r);
    const int32_t ap1 = vol(0x1D0), ap2 = vol(0x1D2);
    const int32_t l1 = mul(vol(0x1C6), c1l) + mul(vol(0x1C8), c2l) + mul(vol(0x1CA), c3l) + mul(vol(0x1CC), c4l) -
                       mul(ap1, rev_read(cur, kSlotApf1LIn, ctrl));
    if (w) rev_write(cur, kSlotApf1L, l1, ctrl);
    const int32_t l2 = rev_read(cur, kSlotApf1LIn, ctrl) + mul(ap1, clamp16(l1));
    const int32_t r1 = rc - mul(ap1, rev_read(cur, kSlotApf1RIn, ctrl));
    if (w) rev_write(cur, kSlotApf1R, r1, ctrl);
    const int32_t r2 = rev_read(cur, kSlotApf1RIn, ctrl) + mul(ap1, clamp16(r1));
    const int32_t l3 = l2 - mul(ap2, rev_read(cur, kSlotApf2LIn, ctrl));
    if (w) rev_write(cur, kSlotApf2L, l3, ctrl);
    const int32_t l4 = rev_read(cur, kSlotApf2LIn, ctrl) + mul(ap2, clamp16(l3));
    const int32_t r3 = r2 - mul(ap2, rev_read(cur, kSlotApf2RIn, ctrl));
    if (w) rev_write(cur, kSlotApf2R, r3, ctrl);
    const int32_t r4 = rev_read(cur, kSlotApf2RIn, ctrl) + mul(ap2, clamp16(r3));
    s.rev_out_l = mul(clamp16(l4), vol(kRegRevOutL));
    s.rev_out_r = mul(clamp16(r4), vol(kRegRevOutR));

    s.rev_cur = (s.rev_cur + 2) & 0x7FFFE;
    if (s.rev_cur < s_rev_area.base) s.rev_cur = s_rev_area.base;
}

}  // namespace

namespace spu_internal {

void reverb_block_begin() {
    static constexpr struct {
        uint16_t reg;
        int8_t less;  // 0, -2, or -1: the first delay register (0x1C0), -3: the second (0x1C2)
    } kSlots[kRevSlots] = {
        {0x1D4, -2}, {0x1E0, 0}, {0x1D4, 0}, {0x1D6, -2}, {0x1E2, 0}, {0x1D6, 0}, {0x1E4, -2},
        {0x1F2, 0},  {0x1E4, 0}, {0x1E6, -2}, {0x1F0, 0}, {0x1E6, 0}, {0x1D8, 0}, {0x1DC, 0},
        {0x1E8, 0},  {0x1EC, 0}, {0x1DA, 0},  {0x1DE, 0}, {0x1EA, 0}, {0x1EE, 0}, {0x1F4, -1},
        {0x1F4, 0},  {0x1F6, -1}, {0x1F6, 0}, {0x1F8, -3}, {0x1F8, 0}, {0x1FA, -3}, {0x1FA, 0},
    };
    RevArea& a = s_rev_area;
    a.base = uint32_t(reg(kRegRevStart)) * 8;
    a.size = kRamBytes - a.base;
    for (int k = 0; k < kRevSlots; ++k) {
        const int8_t less = kSlots[k].less;
        const int64_t extra = less == -1 ? -int64_t(reg(0x1C0)) * 8 : less == -3 ? -int64_t(reg(0x1C2)) * 8 : less;
        a.off[k] = reduce(int64_t(reg(kSlots[k].reg)) * 8 + extra, a.size);
    }
}

int16_t noise_value() { return int16_t(g_spu.noise_lfsr); }

void noise_clock(uint16_t ctrl) {
    Spu& s = g_spu;
    const uint32_t shift = (ctrl >> 10) & 0xF;
    const uint32_t inc = shift == 15 ? 4 : ((ctrl >> 8) & 3) + 4;
    const uint32_t acc = ((s.noise_timer & 0x3FFF) & ~((1u << shift) - 1)) + (1u << shift);
    const uint32_t counter = ((s.noise_timer >> 14) & 7) + (acc >> 14) * inc;
    s.noise_timer = (acc & 0x3FFF) | ((counter & 7) << 14);
    if (counter > 7) {
        const uint16_t l = s.noise_lfsr;
        const uint16_t bit = uint16_t(~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1);
        s.noise_lfsr = uint16_t((l << 1) | bit);
    }
}

void reverb_sample(int32_t send_l, int32_t send_r, uint16_t ctrl, int32_t& out_l, int32_t& out_r) {
    Spu& s = g_spu;
    if (s.rev_phase == 0) {
        s.rev_in_hold_l = send_l;
        s.rev_in_hold_r = send_r;
        s.rev_phase = 1;
        out_l = s.rev_out_l;
        out_r = s.rev_out_r;
        return;
    }
    const int32_t old_l = s.rev_out_l, old_r = s.rev_out_r;
    reverb_step(clamp16((s.rev_in_hold_l + send_l) >> 1), clamp16((s.rev_in_hold_r + send_r) >> 1), ctrl);
    s.rev_phase = 0;
    out_l = (old_l + s.rev_out_l) >> 1;
    out_r = (old_r + s.rev_out_r) >> 1;
}

}  // namespace spu_internal

extern "C" {

void spu_irq_check(uint32_t address, uint32_t length) {
    Spu& s = g_spu;
    if (length == 0) return;
    const uint32_t a = address & kRamMask;
    const uint32_t target = reg(kRegIrqAddr);
    for (uint32_t unit = a >> 3, last = (a + length - 1) >> 3; unit <= last; ++unit) {
        if (unit != target) continue;
        if (s.irq_flag) return;
        s.irq_flag = 1;
        psx_irq_raise(9, unit * 8);
        spu_event_record(SPU_EV_IRQ, 255, unit * 8);
        return;
    }
}

int spu_irq_can_raise(void) { return irq_armed(reg(kRegCtrl)) && !g_spu.irq_flag ? 1 : 0; }

void spu_dma_write(uint32_t word) {
    spu_catch_up();
    Spu& s = g_spu;
    if (irq_armed(reg(kRegCtrl))) spu_irq_check(s.transfer_addr, 4);
    if (s.transfer_addr + 3 <= kRamMask) {
        for (int i = 0; i < 4; ++i) spu_ram[s.transfer_addr + i] = uint8_t(word >> (8 * i));
    }
    s.transfer_addr = (s.transfer_addr + 4) & kRamMask;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    Spu& s = g_spu;
    if (irq_armed(reg(kRegCtrl))) spu_irq_check(s.transfer_addr, 4);
    uint32_t word = 0;
    if (s.transfer_addr + 3 <= kRamMask) {
        for (int i = 0; i < 4; ++i) word |= uint32_t(spu_ram[s.transfer_addr + i]) << (8 * i);
    }
    s.transfer_addr = (s.transfer_addr + 4) & kRamMask;
    return word;
}

int spu_dma_ready(void) { return 1; }

}  // extern "C"
