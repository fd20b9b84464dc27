// The SPU units beside the voices: the sound-RAM interrupt (armed, fired once, acknowledged), DMA
// transfers and their wrap, the reverb's write gate and its work-area cursor, the noise clock and
// the capture buffers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

class SpuUnits : public SpuFixture {
  protected:
    static uint32_t irq_events() {
        std::vector<SpuEvent> ev(64);
        const uint32_t n = spu_event_get(ev.data(), 64);
        return uint32_t(std::count_if(ev.begin(), ev.begin() + n, [](const SpuEvent& e) { return e.kind == SPU_EV_IRQ; }));
    }
    static uint16_t ram16(uint32_t a) { return uint16_t(spu_get_ram()[a] | spu_get_ram()[a + 1] << 8); }
    static void reverb_setup(uint16_t ctrl);
};

TEST_F(SpuUnits, InterruptFiresOnceUntilAcknowledged) {
    struct Case {
        const char* name;
        uint16_t irq_unit;
        void (*access)();
        bool fires;
        uint32_t note;
    };
    const Case cases[] = {
        {"DMA write at 0x800", 0x100, [] { w(kXferAddr, 0x100); spu_dma_write(0x12345678); }, true, 0x800},
        {"DMA read at 0x804", 0x100, [] { w(kXferAddr, 0x100); spu_dma_write(0); spu_dma_read(); }, true, 0x800},
        {"data port at 0x808", 0x101, [] { w(kXferAddr, 0x101); w(kXferData, 1); }, true, 0x808},
        {"DMA write elsewhere", 0x100, [] { w(kXferAddr, 0x200); spu_dma_write(1); }, false, 0},
        {"voice block at 0x800 covers unit 0x101",
         0x101,
         [] {
             voice_w(0, 3, 0x100);
             w(kKonLo, 1);
             advance(1);
         },
         true, 0x808},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        w(kIrqAddr, c.irq_unit);
        w(kCtrl, kCtrlEnable | kCtrlIrq);
        i_stat = 0;
        c.access();
        EXPECT_EQ((i_stat >> 9) & 1, c.fires ? 1u : 0u);
        EXPECT_EQ(irq_events(), c.fires ? 1u : 0u);
        if (!c.fires) continue;
        SpuEvent ev[64];
        const uint32_t n = spu_event_get(ev, 64);
        const SpuEvent* irq = std::find_if(ev, ev + n, [](const SpuEvent& e) { return e.kind == SPU_EV_IRQ; });
        EXPECT_EQ(irq->voice, 255);
        EXPECT_EQ(irq->value, c.note);
        EXPECT_EQ(irq->pitch, 0);
        EXPECT_EQ(irq->adsr, 0u);
        EXPECT_EQ(r(kStat) & 0x40, 0x40);
        // While the flag stands, further matches do nothing.
        i_stat = 0;
        c.access();
        EXPECT_EQ(i_stat, 0u);
        EXPECT_EQ(irq_events(), 1u);
        // Acknowledge (bit 6 clear), re-arm, and the next match fires again.
        w(kCtrl, kCtrlEnable);
        EXPECT_EQ(r(kStat) & 0x40, 0);
        w(kCtrl, kCtrlEnable | kCtrlIrq);
        c.access();
        EXPECT_EQ(irq_events(), 2u);
    }
}

TEST_F(SpuUnits, DmaStoresLittleEndianAndWrapsAtTheEnd) {
    w(kXferAddr, 0x10);
    spu_dma_write(0x44332211);
    EXPECT_EQ(ram16(0x80), 0x2211);
    EXPECT_EQ(ram16(0x82), 0x4433);
    w(kXferAddr, 0x10);
    EXPECT_EQ(spu_dma_read(), 0x44332211u);
    // Cursor 0x7FFFE: the word does not fit, is dropped, and the cursor wraps to 0x00002.
    w(kXferAddr, 0xFFFF);  // 0x7FFF8
    spu_dma_write(0xAAAAAAAA);
    spu_dma_write(0xBBBBBBBB);  // 0x7FFFC..0x7FFFF fits
    w(kXferData, 0x1111);       // the cursor wrapped to 0
    std::vector<uint8_t> tail(8);
    spu_ram_peek(0x7FFF8, tail.data(), 8);
    EXPECT_EQ(tail, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB}));
    EXPECT_EQ(ram16(0), 0x1111);
    // A restored state can leave the cursor at 0x7FFFE: DMA drops the word and wraps to 2.
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    spu_snapshot_write(snap.data(), uint32_t(snap.size()));
    const uint32_t cursor = 0x7FFFE;
    std::memcpy(snap.data() + 3248, &cursor, 4);
    ASSERT_EQ(spu_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    spu_dma_write(0xCCCCCCCC);
    EXPECT_EQ(ram16(0x7FFFE), 0xBBBB);
    spu_dma_write(0xDDDDDDDD);
    EXPECT_EQ(ram16(0x2), 0xDDDD);
    EXPECT_EQ(ram16(0x0), 0x1111);
}

// A reverb set-up that reads and writes all over a work area at 0x40000.
void SpuUnits::reverb_setup(uint16_t ctrl) {
    w(kRevStart, 0x8000);  // 0x40000
    for (uint32_t off = 0x1C0; off < 0x200; off += 2) w(off, uint16_t(0x40 + off));  // addresses and volumes
    w(0x1C4, 0x6000);
    w(0x1CE, 0x3000);
    w(0x1FC, 0x7000);
    w(0x1FE, 0x7000);
    w(kRevOutL, 0x4000);
    w(kRevOutR, 0x4000);
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(kCdL, 0x7FFF);
    w(kCdR, 0x7FFF);
    w(kCtrl, ctrl);
}

TEST_F(SpuUnits, ReverbWritesOnlyWithItsEnableBitButAlwaysReads) {
    struct Case {
        bool write_enable;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.write_enable);
        SetUp();
        // Work-area contents that the reverb reads back.
        std::vector<uint8_t> area(0x40000);
        for (size_t i = 0; i < area.size(); ++i) area[i] = uint8_t(i * 7 + 3);
        upload_dma(0x40000, area);
        const uint16_t ctrl = kCtrlEnable | kCtrlCd | 0x0004 | (c.write_enable ? kCtrlRevWrite : 0);
        reverb_setup(ctrl);
        std::vector<int16_t> cd(2 * 4000, 3000);
        spu_cd_audio_push(cd.data(), 4000);
        const auto out = render(4000);
        std::vector<uint8_t> after(0x40000);
        spu_ram_peek(0x40000, after.data(), 0x40000);
        EXPECT_EQ(after == area, !c.write_enable);
        // Without reverb writes the output still differs from the dry CD mix: the area was read.
        bool wet = false;
        for (size_t i = 0; i < out.size(); i += 2) wet |= out[i] != out[2];
        EXPECT_TRUE(wet);
    }
    // Reads alone fire the interrupt: point it at the unit of the cursor's first read.
    SetUp();
    reverb_setup(kCtrlEnable);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.rev_cur, 0x40000u);
    w(kIrqAddr, uint16_t((0x40000 + uint32_t(0x40 + 0x1E0) * 8) / 8));  // M(0x1E0) at the cursor
    w(kCtrl, kCtrlEnable | kCtrlIrq);
    i_stat = 0;
    advance(2);
    EXPECT_EQ((i_stat >> 9) & 1, 1u);
    spu_get_global_state(&g);
    EXPECT_EQ(g.rev_cur, 0x40002u);
    EXPECT_EQ(g.reverb_write_enable, 0);
}

TEST_F(SpuUnits, SmallestWorkAreaKeepsTheCursorInside) {
    reverb_setup(kCtrlEnable | kCtrlRevWrite);
    w(kRevStart, 0xFFFF);  // 8 bytes at 0x7FFF8
    std::vector<uint8_t> before(0x7FFF8);
    spu_ram_peek(0, before.data(), uint32_t(before.size()));
    for (int i = 0; i < 20; ++i) {
        advance(1);
        SpuGlobalState g;
        spu_get_global_state(&g);
        EXPECT_GE(g.rev_cur, 0x7FFF8u);
        EXPECT_LE(g.rev_cur, 0x7FFFEu);
    }
    // Capture buffers aside (the first 4 KiB), nothing below the area changed.
    std::vector<uint8_t> after(0x7FFF8);
    spu_ram_peek(0, after.data(), uint32_t(after.size()));
    EXPECT_TRUE(std::equal(before.begin() + 0x1000, before.end(), after.begin() + 0x1000));
}

TEST_F(SpuUnits, AccessesPastTheEndOfTheWorkAreaComeBackToItsStart) {
    // An 8 KiB area at the end of sound RAM with every access 7 KiB ahead of the cursor: once the
    // cursor is past the first KiB, the accesses run past the area's end and must wrap to its start.
    // Run on instead, they would land in the low 4 KiB and beyond, which CD input (fed to the
    // reverb) only touches through the capture buffers.
    reverb_setup(kCtrlEnable | kCtrlRevWrite | kCtrlCd | 0x0004);
    w(kRevStart, 0xFC00);  // 0x7E000
    for (uint32_t off = 0x1D4; off <= 0x1FA; off += 2) w(off, 0x0380);
    w(0x1C0, 0x0010);
    w(0x1C2, 0x0020);
    std::vector<int16_t> cd(2 * 6000, 3000);
    spu_cd_audio_push(cd.data(), 6000);
    render(6000);  // the cursor moves 6000 bytes
    std::vector<uint8_t> between(0x7E000 - 0x1000);
    spu_ram_peek(0x1000, between.data(), uint32_t(between.size()));
    EXPECT_TRUE(std::all_of(between.begin(), between.end(), [](uint8_t b) { return b == 0; }));
    std::vector<uint8_t> area(0x2000);
    spu_ram_peek(0x7E000, area.data(), 0x2000);
    EXPECT_FALSE(std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; })) << "the reverb wrote its area";
}

TEST_F(SpuUnits, NoiseClockFollowsShiftAndStep) {
    struct Case {
        uint16_t shift, step;
        int samples;
        int min_changes, max_changes;
    };
    // Shift 15 advances on every sample whatever the step bits; shift 14 with step 0 every second
    // sample; shift 0 only once in 16,384 samples.
    for (const Case c : {Case{15, 0, 100, 100, 100}, Case{15, 3, 100, 100, 100}, Case{0, 0, 100, 0, 0},
                         Case{14, 0, 100, 50, 50}}) {
        SCOPED_TRACE(c.shift * 10 + c.step);
        SetUp();
        w(kCtrl, uint16_t(kCtrlEnable | c.shift << 10 | c.step << 8));
        int changes = 0;
        SpuGlobalState g;
        spu_get_global_state(&g);
        uint16_t last = g.noise_lfsr;
        for (int i = 0; i < c.samples; ++i) {
            advance(1);
            spu_get_global_state(&g);
            changes += g.noise_lfsr != last;
            last = g.noise_lfsr;
        }
        EXPECT_GE(changes, c.min_changes);
        EXPECT_LE(changes, c.max_changes);
    }
}

TEST_F(SpuUnits, CaptureBuffersTakeCdInputEvenWithCdAudioOff) {
    w(kCtrl, kCtrlEnable);  // CD audio disabled
    std::vector<int16_t> cd = {100, -200, 300, -400, 500, -600};
    spu_cd_audio_push(cd.data(), 3);
    advance(4);
    EXPECT_EQ(int16_t(ram16(0x000)), 100);
    EXPECT_EQ(int16_t(ram16(0x400)), -200);
    EXPECT_EQ(int16_t(ram16(0x002)), 300);
    EXPECT_EQ(int16_t(ram16(0x404)), -600);
    EXPECT_EQ(int16_t(ram16(0x006)), 0);  // the ring ran dry
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, 0u);
    EXPECT_EQ(info.cd_underflow_frames, 0u);  // CD audio is off
    // Status bit 11 shows the cursor in the second half.
    advance(0x200 / 2 - 4);
    EXPECT_EQ(r(kStat) & 0x800, 0x800);
}

}  // namespace
