// Interrupt controller: raise, mask, acknowledge, Cause IP2, the VBlank schedule (with the card
// exchange hold), SPU sample events, the next-event horizon and the resume-timing record.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/timers.h"
#include "tests/memory/bus_fixture.h"
#include "tests/memory/fake_devices.h"
#include "tests/support/switches.h"

namespace {

// IP2 is bit 10 of Cause. It is expected to be set exactly while some raised line is also
// unmasked, that is while i_stat & i_mask has one of the controller's 11 bits.
constexpr uint32_t kIp2 = 1u << 10;
// Cycles in one VBlank period. The tests count on g_psx_vblank_cycles holding this value, which is
// why the PAL case writes it back at its end.
constexpr uint32_t kPeriod = 564480;
int g_pump_calls = 0;
void count_pump() { ++g_pump_calls; }

class InterruptsTest : public BusTest {
protected:
    // The clock, the Cause pointer and the pump are process-wide, so each test begins by putting
    // them back to a known state.
    void SetUp() override {
        BusTest::SetUp();
        psx_cycle_count = 0;
        interrupts_init();
        psx_irq_set_cause_ptr(nullptr);
        psx_set_midframe_audio_pump(nullptr);
        g_pump_calls = 0;
    }
    // The Cause pointer leads into this fixture object, which gtest destroys after the test. Left
    // in place, it would dangle and a later raise could write through it.
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_set_midframe_audio_pump(nullptr);
        BusTest::TearDown();
    }
    uint32_t cause = 0x30000000;  // bits that must survive every IP2 update
};

}  // namespace

// With no Cause pointer a raise can only be recorded in i_stat. Setting the pointer has to work
// out IP2 from what is already pending, here 0x4 & 0x4.
TEST_F(InterruptsTest, RaiseWithoutCausePointerIsCaughtUpWhenItIsSet) {
    i_mask = 0x4;
    psx_irq_raise(2, 0);
    EXPECT_EQ(i_stat, 0x4u);
    psx_irq_set_cause_ptr(&cause);
    EXPECT_EQ(cause, 0x30000000u | kIp2);
}

TEST_F(InterruptsTest, MaskedLineSetsStatusOnlyUntilTheGuestUnmasksIt) {
    psx_irq_set_cause_ptr(&cause);
    psx_irq_raise(7, 0);
    psx_irq_raise(39, 0);  // line numbers wrap at 32
    EXPECT_EQ(i_stat, 0x80u);
    EXPECT_EQ(cause & kIp2, 0u);
    psx_write_word(0x1F801074, 0x80);
    EXPECT_EQ(cause, 0x30000000u | kIp2);
    psx_write_word(0x1F801070, ~0x80u);  // acknowledge line 7
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cause, 0x30000000u);
    psx_irq_raise(11, 0);  // outside the 11 controller lines: never reaches IP2
    psx_write_word(0x1F801074, 0x7FF);
    EXPECT_EQ(cause & kIp2, 0u);
}

TEST_F(InterruptsTest, TwoAndAHalfPeriodsDeliverTwoVblanks) {
    psx_irq_set_cause_ptr(&cause);
    psx_write_word(0x1F801074, 0x1);
    g_psx_frame_dispatch_count = 5;
    // 1411200 cycles in one step must not merge into a single VBlank: two are delivered and the
    // remaining 282240 cycles carry over into the next period.
    interrupts_advance_cycles(kPeriod * 2 + kPeriod / 2);
    EXPECT_EQ(g_psx_frame_dispatch_count, 0u) << "each VBlank starts a new frame's dispatch count";
    EXPECT_EQ(fake::vblank_ticks, 2);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), kPeriod / 2);
    EXPECT_EQ(interrupts_cycles_to_vblank(), kPeriod - kPeriod / 2);
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_NE(cause & kIp2, 0u);
    PsxInterruptStats stats;
    interrupts_get_stats(&stats);
    // Bit 0 of i_stat looks the same after one raise or two, so only this counter proves that both
    // were made.
    EXPECT_EQ(stats.vblank_raises, 2u);

    g_psx_vblank_cycles = 677376;  // PAL
    // Drops the 282240 cycles carried over from above; with them the PAL VBlank would come after
    // 395136 cycles instead of 677376.
    interrupts_set_cycles_since_vblank(0);
    interrupts_advance_cycles(677375);
    EXPECT_EQ(fake::vblank_ticks, 2);
    interrupts_advance_cycles(1);
    EXPECT_EQ(fake::vblank_ticks, 3);
    g_psx_vblank_cycles = kPeriod;
}

TEST_F(InterruptsTest, CardExchangeHoldsTheVblankWhileItMakesProgress) {
    fake::sio_card_active = 1;
    psx_cycle_count = 1000;
    // A sequence number that differs from the last one seen counts as progress, stamped with the
    // current cycle, 1000. The hold is measured from that stamp.
    fake::sio_seq = 1;  // a transfer step just happened
    interrupts_advance_cycles(kPeriod);
    EXPECT_EQ(fake::vblank_ticks, 0);

    psx_cycle_count += uint64_t(kPeriod) * 9;  // no progress for nine periods: still held
    interrupts_service_scheduled_events();
    EXPECT_EQ(fake::vblank_ticks, 0);

    psx_cycle_count += kPeriod;  // ten periods without progress: the VBlank fires
    interrupts_service_scheduled_events();
    EXPECT_EQ(fake::vblank_ticks, 1);
    // Exactly one period was advanced, so nothing is left over once the held VBlank is delivered.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// 0xFFFFFFFF means "no event", both as a device's answer and as the result, so a plain minimum
// over the sources works. The device answers count even with i_mask at zero; only the VBlank
// distance depends on the mask here.
TEST_F(InterruptsTest, NextEventIsTheNearestUnmaskedSource) {
    i_mask = 0;
    fake::timers_irq = 5000;
    fake::cdrom_irq = 4000;
    fake::dma_irq = 0xFFFFFFFF;
    fake::sio_irq = 6000;
    interrupts_set_cycles_since_vblank(kPeriod - 100);
    EXPECT_EQ(cycles_to_next_event(), 4000u) << "VBlank ignored while mask bit 0 is clear";
    i_mask = 1;
    EXPECT_EQ(cycles_to_next_event(), 100u);
    fake::cdrom_irq = fake::timers_irq = fake::sio_irq = 0xFFFFFFFF;
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
}

TEST_F(InterruptsTest, SpuSampleEventNeedsPumpAndInterruptEnable) {
    // Samples fall on multiples of 768 cycles. This starts 100 cycles past one, so a distance
    // would exist if a pump were set.
    psx_cycle_count = 768 * 10 + 100;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "no pump";
    psx_set_midframe_audio_pump(count_pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "SPU interrupt disabled";
    // Moves onto a boundary, so that the disabled SPU interrupt is the only thing left that can
    // keep the pump from running.
    psx_cycle_count = 768 * 10;
    psx_spu_sample_event_service();
    EXPECT_EQ(g_pump_calls, 0);

    fake::spu_ctrl = 0x40;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u) << "at a boundary the next is a full sample away";
    psx_spu_sample_event_service();
    EXPECT_EQ(g_pump_calls, 1);
    psx_cycle_count += 100;
    // 100 cycles past the boundary leaves 768 - 100 = 668.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 668u);
    psx_spu_sample_event_service();
    EXPECT_EQ(g_pump_calls, 1) << "between boundaries nothing happens";
    EXPECT_EQ(i_stat, 0u) << "the SPU raises its own line";
}

// A VBlank raises line 0 (and Cause IP2) before the GPU's tick runs; the mid-frame pump comes last.
TEST_F(InterruptsTest, VblankRaisesTheLineThenTicksTheGpuThenPumps) {
    // The pump is a plain function pointer, so its lambda can capture nothing; statics carry the
    // results out.
    static uint32_t cause_at_pump, ticks_at_pump;
    static uint32_t* cause_ptr;
    cause_ptr = &cause;
    cause_at_pump = ticks_at_pump = 0;
    psx_set_midframe_audio_pump([] {
        cause_at_pump = *cause_ptr;
        ticks_at_pump = uint32_t(fake::vblank_ticks);
    });
    psx_irq_set_cause_ptr(&cause);
    psx_write_word(0x1F801074, 0x1);
    // One cycle short of the period, to show that neither the line nor the tick comes early.
    interrupts_advance_cycles(kPeriod - 1);
    EXPECT_EQ(fake::vblank_ticks, 0);
    EXPECT_EQ(i_stat, 0u);
    interrupts_advance_cycles(1);
    EXPECT_EQ(fake::vblank_ticks, 1);
    EXPECT_EQ(fake::istat_at_tick & 1, 1u);
    EXPECT_EQ(ticks_at_pump, 1u);
    EXPECT_NE(cause_at_pump & kIp2, 0u);
}

TEST(InterruptsSwitchDeathTest, SpuSampleEventSwitch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch anew
    struct Case {
        const char* value;  // null = unset
        // Expected exit code of the child process: 1 if a sample event is scheduled, 0 if the
        // query answers "never". Only the exact text "0" turns the events off; "00" does not.
        int on;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1}, {"0", 0}, {"00", 1}, {"01", 1}, {"1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EXIT(
            {
                if (c.value) set_switch("PSX_SPU_SAMPLE_EVENTS", c.value);
                else set_switch("PSX_SPU_SAMPLE_EVENTS", nullptr);
                psx_set_midframe_audio_pump(count_pump);
                fake::spu_ctrl = 0x40;
                std::exit(psx_spu_sample_event_cycles_to_next() == 0xFFFFFFFFu ? 0 : 1);
            },
            ::testing::ExitedWithCode(c.on), "");
    }
}

TEST_F(InterruptsTest, ResumeTimingComesBackAfterARestore) {
    psx_cycle_count = 12345;
    fake::sio_seq = 7;
    interrupts_service_scheduled_events();
    PsxInterruptResumeTiming saved;
    interrupts_resume_timing_get(&saved);
    EXPECT_EQ(saved.last_sio_seq, 7u);
    EXPECT_EQ(saved.last_sio_progress_cycle, 12345u);

    // Values unlike the live ones (sequence 7, cycle 50000), so a resync that re-read the SIO
    // would show.
    saved.last_sio_seq = 99;
    saved.last_sio_progress_cycle = 777;
    saved.cooldown_until = 4242;
    saved.deferred_switch_from = 0x80001000;
    saved.deferred_switch_to = 0x800010C0;
    saved.deferred_switch_pending = 1;
    // Setting a record protects it from one resync only. The first resync below keeps all of it;
    // the second finds no new record, takes the live sequence and clock, and clears the cooldown.
    interrupts_resume_timing_set(&saved);
    psx_cycle_count = 50000;
    interrupts_resync_after_restore();
    PsxInterruptResumeTiming now;
    interrupts_resume_timing_get(&now);
    EXPECT_EQ(now.last_sio_seq, 99u);
    EXPECT_EQ(now.last_sio_progress_cycle, 777u);
    EXPECT_EQ(now.cooldown_until, 4242u);
    EXPECT_EQ(now.deferred_switch_to, 0x800010C0u);
    EXPECT_EQ(now.deferred_switch_pending, 1u);

    // A restore whose image carried no timing re-reads the SIO progress from now.
    interrupts_resync_after_restore();
    interrupts_resume_timing_get(&now);
    EXPECT_EQ(now.last_sio_seq, 7u);
    EXPECT_EQ(now.last_sio_progress_cycle, 50000u);
    EXPECT_EQ(now.cooldown_until, 0u);
}

TEST_F(InterruptsTest, CosimHashFoldsCyclesSioProgressAndExceptionFlag) {
    psx_cycle_count = 0x0102030405060708ull;
    fake::sio_seq = 3;
    interrupts_service_scheduled_events();
    // Set after the service call, because 0x11223344 is far more than one period and servicing
    // could deliver VBlanks and change it.
    interrupts_set_cycles_since_vblank(0x11223344);
    uint64_t h = 0xCBF29CE484222325ull;
    // FNV-1a over the cycles since VBlank (four bytes, low byte first), the cycle of the last SIO
    // progress (eight bytes) and the exception flag (one byte). The sequence number 3 is not
    // folded in. A changed order or width changes the hash.
    for (uint8_t b : {0x44, 0x33, 0x22, 0x11, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00})
        h = (h ^ b) * 0x100000001B3ull;
    EXPECT_EQ(interrupts_cosim_hash(0xCBF29CE484222325ull), h);
    uint32_t since = 0;
    // Starts nonzero, so the zero expected below must have been written by the dump.
    int in_exc = 5;
    interrupts_cosim_dump(&since, &in_exc);
    EXPECT_EQ(since, 0x11223344u);
    EXPECT_EQ(in_exc, 0);
}
