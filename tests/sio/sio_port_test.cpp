// The controller port's registers and byte timing: a byte shifts 1088 cycles, /ACK and interrupt 7
// follow 170 cycles later, one byte can wait behind the shifting one, and clearing TXEN cancels.
#include <gtest/gtest.h>

#include "runtime/core/interrupts.h"
#include "runtime/devices/sio.h"
#include "tests/sio/sio_fixture.h"

namespace {

using namespace sio_test;

class SioPort : public SioFixture {
  protected:
    void SetUp() override {
        SioFixture::SetUp();
        sio_connect_pad(0);
    }
};

// A pad poll byte written at T: the timeline of status, I_STAT and the port's next event.
TEST_F(SioPort, PollByteCompletesAcknowledgesAndRaisesOnTime) {
    select();
    sio_write(kData, 0x01);
    struct Step {
        uint32_t advance;      // cycles since the previous step
        uint16_t stat_low3;    // status bits 0-2
        bool ack;              // status bit 7
        bool irq;              // I_STAT bit 7
        uint32_t next_event;   // sio_cycles_to_irq with line 7 unmasked
    };
    const Step steps[] = {
        {0, 0x0, false, false, 1088},     // T: shifting
        {1087, 0x0, false, false, 1},     // T+1087
        {1, 0x7, false, false, 170},      // T+1088: reply present, transmitter idle
        {169, 0x7, false, false, 1},      // T+1257
        {1, 0x7, true, true, 0xFFFFFFFF}, // T+1258: /ACK and interrupt 7
    };
    uint32_t t = 0;
    for (const Step& s : steps) {
        sio_advance(s.advance);
        t += s.advance;
        EXPECT_EQ(sio_peek_stat() & 7, s.stat_low3) << "T+" << t;
        EXPECT_EQ((sio_peek_stat() & 0x80) != 0, s.ack) << "T+" << t;
        EXPECT_EQ((i_stat & 0x80) != 0, s.irq) << "T+" << t;
        EXPECT_EQ(sio_cycles_to_irq(0x80), s.next_event) << "T+" << t;
    }
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_peek_stat() & 2, 0u) << "reading the data register takes the byte";
    EXPECT_NE(sio_peek_stat() & 0x200, 0u);
    // Bit 7 is seen by two status reads, then gone.
    EXPECT_NE(sio_read(kStat) & 0x80, 0u);
    EXPECT_NE(sio_read(kStat) & 0x80, 0u);
    EXPECT_EQ(sio_read(kStat) & 0x80, 0u);
}

TEST_F(SioPort, ANextEventIsOnlyReportedWithLineSevenUnmasked) {
    select();
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    sio_advance(kByteCycles);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu) << "even with an acknowledge pending";
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), kAckDelay);
}

// Bytes written back to back: the second waits and completes 1088 cycles after the first; a third
// written while both are busy is lost.
TEST_F(SioPort, SecondByteIsBufferedAndAThirdIsLost) {
    select();
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_peek_stat() & 0x4, 0u) << "the buffer is taken";
    sio_write(kData, 0x00);
    int64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[9], 1) << "bytes buffered";
    EXPECT_EQ(pace[10], 1) << "bytes lost";

    sio_advance(kByteCycles);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[2], 1) << "the second byte shifts";
    EXPECT_EQ(pace[3], 1088);
    sio_advance(kByteCycles - 1);
    EXPECT_EQ(sio_peek_stat() & 0x2, 0u);
    sio_advance(1);
    EXPECT_EQ(sio_read(kData), 0x41u) << "the pad's ID answers the second byte";
    EXPECT_EQ(sio_peek_stat() & 0x7, 0x5u);
    sio_advance(kByteCycles * 4);
    EXPECT_EQ(sio_get_seq(), 2u) << "only two bytes reached the pad";
}

// TXEN cleared during a shift (or with TXEN never set): no reply, no acknowledge, no interrupt.
TEST_F(SioPort, ClearedTransmitEnableGivesNothing) {
    struct Case {
        const char* name;
        bool enable_first;
        uint32_t cancel_after;
    };
    for (const Case c : {Case{"mid-byte", true, 500}, Case{"just before completion", true, 1087},
                         Case{"never enabled", false, 0}}) {
        SetUp();
        sio_write(kCtrl, uint16_t(kSelect | kAckIrq | (c.enable_first ? kTxEnable : 0)));
        sio_write(kData, 0x01);
        sio_advance(c.cancel_after);
        sio_write(kCtrl, uint16_t(kSelect | kAckIrq));
        sio_advance(5000);
        EXPECT_EQ(sio_peek_stat() & 0x82, 0u) << c.name;
        EXPECT_EQ(sio_peek_stat() & 0x5, 0x5u) << c.name;
        EXPECT_EQ(i_stat & 0x80, 0u) << c.name;
        EXPECT_EQ(sio_get_seq(), 0u) << c.name << ": no byte reached a device";
        EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu) << c.name;
    }
    EXPECT_EQ(sio_get_tx_gated(), 1u);
}

// While the guest has not acknowledged the port (status bit 9), a new /ACK raises no interrupt.
TEST_F(SioPort, AcknowledgeWhileBitNineIsSetRaisesNoSecondInterrupt) {
    select();
    sio_write(kData, 0x01);
    sio_advance(kByteCycles + kAckDelay);
    ASSERT_NE(i_stat & 0x80, 0u);
    i_stat &= ~0x80u;  // I_STAT acknowledged, the port not
    sio_write(kData, 0x42);
    sio_advance(kByteCycles + kAckDelay);
    EXPECT_NE(sio_peek_stat() & 0x80, 0u);
    EXPECT_EQ(i_stat & 0x80, 0u);
    // Once the port is acknowledged, the next /ACK interrupts again.
    sio_write(kCtrl, uint16_t(ctrl_ | kAckBit));
    EXPECT_EQ(sio_peek_stat() & 0x280, 0u);
    sio_write(kData, 0x00);
    sio_advance(kByteCycles + kAckDelay);
    EXPECT_NE(i_stat & 0x80, 0u);
}

// No device claims the byte, or nothing is plugged in: an open line, never acknowledged.
TEST_F(SioPort, UnclaimedBytesReadFFWithoutAcknowledge) {
    struct Case {
        const char* name;
        uint8_t first;
        bool pad_connected;
    };
    for (const Case c : {Case{"unknown device byte", 0x55, true}, Case{"no pad plugged in", 0x01, false},
                         Case{"no card inserted", 0x81, true}}) {
        SetUp();
        if (!c.pad_connected) sio_set_pad_connected(0, 0);
        select();
        const Reply r = send(c.first);
        EXPECT_EQ(r.byte, 0xFF) << c.name;
        EXPECT_FALSE(r.ack) << c.name;
        EXPECT_EQ(i_stat & 0x80, 0u) << c.name;
    }
}

TEST_F(SioPort, ResetAndRegistersStoreWhatTheyShould) {
    sio_write(0x1F801048, 0x000D);
    sio_write(0x1F80104E, 0x0088);
    sio_write(0x1F80105A, 0xFFFF);
    EXPECT_EQ(sio_read(0x1F801048), 0x000Du);
    EXPECT_EQ(sio_read(0x1F80104E), 0x0088u);
    EXPECT_EQ(sio_read(0x1F80105A), 0xFFAFu) << "SIO1 acknowledge and reset bits do not stay";
    EXPECT_EQ(sio_read(0x1F801050), 0u);
    // The baud value does not change the byte time.
    select();
    sio_write(kData, 0x01);
    sio_advance(kByteCycles);
    EXPECT_EQ(sio_peek_stat() & 0x7, 0x7u);
    sio_write(kCtrl, 0x0040);
    EXPECT_EQ(sio_read(0x1F801048), 0u);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(sio_read(0x1F80104E), 0u);
    EXPECT_EQ(sio_peek_stat(), 0x0005u);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu) << "the pending acknowledge is gone";
}

}  // namespace
