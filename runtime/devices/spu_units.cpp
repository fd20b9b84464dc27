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

// Sound RAM holds its halfwords little-endian, as this host does.
static_assert(std::endian::native == std::endian::little);

// The reverb's volumes, fixed through a block like its offsets.
struct RevVolumes {
    int32_t wall, iir, in_l, in_r, comb[4], apf1, apf2, out_l, out_r;
};
RevVolumes s_rev_vol;

// Products are shifted one by one; sums of them may exceed 32 bits before the shift.
inline int32_t mul(int64_t a, int64_t b) { return int32_t((a * b) >> 15); }

// One reverb step at half rate; updates rev_out_l / rev_out_r. Its accesses, in the console's order,
// check the sound-RAM interrupt when it is armed (`Armed`); the writes are made only when the reverb
// may write (`Write`).
template <bool Armed, bool Write>
void reverb_step(int32_t lin, int32_t rin) {
    Spu& s = g_spu;
    const RevArea& area = s_rev_area;
    const RevVolumes& vol = s_rev_vol;
    // The position lies in the work area but for a state that put it elsewhere.
    const uint32_t cur = s.rev_cur >= area.base ? s.rev_cur - area.base
                                                : reduce(int64_t(s.rev_cur) - area.base, area.size);
    // Every slot's address at this position: its offset from the position, taken modulo the area.
    uint32_t at[kRevSlots];
    // In signed arithmetic (all of it below 2^20), so that the loop runs four slots at a time.
    const int32_t size = int32_t(area.size);
    for (int k = 0; k < kRevSlots; ++k) {
        int32_t rel = int32_t(cur + area.off[k]) - size;
        rel += (rel >> 31) & size;
        at[k] = (area.base + uint32_t(rel)) & 0x7FFFE;
    }
    const auto rd = [&at](RevSlot slot) -> int32_t {
        if constexpr (Armed) spu_irq_check(at[slot], 2);
        int16_t v;
        std::memcpy(&v, spu_ram + at[slot], 2);
        return v;
    };
    const auto wr = [&at](RevSlot slot, int32_t value) {
        if constexpr (Write) {
            if constexpr (Armed) spu_irq_check(at[slot], 2);
            const uint16_t v = uint16_t(clamp16(value));
            std::memcpy(spu_ram + at[slot], &v, 2);
        }
    };
    const int32_t wall = vol.wall, iir = vol.iir;
    const int32_t lin_v = mul(vol.in_l, lin), rin_v = mul(vol.in_r, rin);

    const int32_t a = rd(kSlotSameL), b = rd(kSlotDiffR);
    wr(kSlotSameLOut, a + mul(mul(wall, b) + lin_v - a, iir));
    const int32_t c = rd(kSlotSameR), e = rd(kSlotDiffL);
    wr(kSlotSameROut, c + mul(mul(wall, e) + rin_v - c, iir));
    const int32_t f = rd(kSlotDiffLFrom), g = rd(kSlotDiffRFromL);
    wr(kSlotDiffLOut, f + mul(lin_v + mul(wall, g) - f, iir));
    const int32_t h = rd(kSlotDiffRFrom), k = rd(kSlotDiffLFromR);
    wr(kSlotDiffROut, h + mul(rin_v + mul(wall, k) - h, iir));

    const int32_t c1l = rd(kSlotComb1L), c2l = rd(kSlotComb2L), c3l = rd(kSlotComb3L), c4l = rd(kSlotComb4L),
                  c1r = rd(kSlotComb1R), c2r = rd(kSlotComb2R), c3r = rd(kSlotComb3R), c4r = rd(kSlotComb4R);
    const int32_t rc = mul(vol.comb[0], c1r) + mul(vol.comb[1], c2r) + mul(vol.comb[2], c3r) + mul(vol.comb[3], c4r);
    const int32_t ap1 = vol.apf1, ap2 = vol.apf2;
    const int32_t l1 = mul(vol.comb[0], c1l) + mul(vol.comb[1], c2l) + mul(vol.comb[2], c3l) + mul(vol.comb[3], c4l) -
                       mul(ap1, rd(kSlotApf1LIn));
    wr(kSlotApf1L, l1);
    const int32_t l2 = rd(kSlotApf1LIn) + mul(ap1, clamp16(l1));
    const int32_t r1 = rc - mul(ap1, rd(kSlotApf1RIn));
    wr(kSlotApf1R, r1);
    const int32_t r2 = rd(kSlotApf1RIn) + mul(ap1, clamp16(r1));
    const int32_t l3 = l2 - mul(ap2, rd(kSlotApf2LIn));
    wr(kSlotApf2L, l3);
    const int32_t l4 = rd(kSlotApf2LIn) + mul(ap2, clamp16(l3));
    const int32_t r3 = r2 - mul(ap2, rd(kSlotApf2RIn));
    wr(kSlotApf2R, r3);
    const int32_t r4 = rd(kSlotApf2RIn) + mul(ap2, clamp16(r3));
    s.rev_out_l = mul(clamp16(l4), vol.out_l);
    s.rev_out_r = mul(clamp16(r4), vol.out_r);

    s.rev_cur = (s.rev_cur + 2) & 0x7FFFE;
    if (s.rev_cur < area.base) s.rev_cur = area.base;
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
    s_rev_vol = RevVolumes{sreg(0x1CE), sreg(0x1C4), sreg(0x1FC), sreg(0x1FE), {sreg(0x1C6), sreg(0x1C8), sreg(0x1CA), sreg(0x1CC)},
                           sreg(0x1D0), sreg(0x1D2), sreg(kRegRevOutL), sreg(kRegRevOutR)};
    RevArea& a = s_rev_area;
    a.base = uint32_t(reg(kRegRevStart)) * 8;
    a.size = kRamBytes - a.base;
    for (int k = 0; k < kRevSlots; ++k) {
        const int8_t less = kSlots[k].less;
        const int64_t extra = less == -1 ? -int64_t(reg(0x1C0)) * 8 : less == -3 ? -int64_t(reg(0x1C2)) * 8 : less;
        a.off[k] = reduce(int64_t(reg(kSlots[k].reg)) * 8 + extra, a.size);
    }
}

void noise_run(int16_t* values, uint32_t n, uint16_t ctrl) {
    Spu& s = g_spu;
    const uint32_t shift = (ctrl >> 10) & 0xF;
    const uint32_t inc = shift == 15 ? 4 : ((ctrl >> 8) & 3) + 4;
    uint16_t lfsr = s.noise_lfsr;
    uint32_t timer = s.noise_timer;
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = int16_t(lfsr);
        const uint32_t acc = ((timer & 0x3FFF) & ~((1u << shift) - 1)) + (1u << shift);
        const uint32_t counter = ((timer >> 14) & 7) + (acc >> 14) * inc;
        timer = (acc & 0x3FFF) | ((counter & 7) << 14);
        if (counter > 7) {
            const uint16_t bit = uint16_t(~((lfsr >> 15) ^ (lfsr >> 12) ^ (lfsr >> 11) ^ (lfsr >> 10)) & 1);
            lfsr = uint16_t((lfsr << 1) | bit);
        }
    }
    s.noise_lfsr = lfsr;
    s.noise_timer = timer;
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
    const int32_t lin = clamp16((s.rev_in_hold_l + send_l) >> 1), rin = clamp16((s.rev_in_hold_r + send_r) >> 1);
    const bool write = ctrl & kCtrlRevWrite;
    if (irq_armed(ctrl))
        write ? reverb_step<true, true>(lin, rin) : reverb_step<true, false>(lin, rin);
    else
        write ? reverb_step<false, true>(lin, rin) : reverb_step<false, false>(lin, rin);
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
