// The controller port's diagnostics: the byte trace, the interrupt ring, the memory-card command
// records and their end reasons, and the counters.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/sio/sio_fixture.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

// Runs whole pad and card exchanges through the port registers, then compares what the port
// recorded with the bytes sent. The base reset ends any card replay, so the fixture starts its own
// replay only after that reset. Counters and rings carry on within a test, so later expectations
// include the exchanges before them.
class SioDiagnostics : public SioFixture {
  protected:
    void SetUp() override {
        SioFixture::SetUp();
        sio_connect_pad(0);
        std::vector<uint8_t> images(2 * MEMCARD_BYTES);
        memcard_format(images.data());
        ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);
    }
    void TearDown() override { memcard_replay_end(); }

    const SioCardTxn& last_record() {
        const SioCardTxn* records = nullptr;
        uint32_t index = 0;
        int open = 1;
        sio_get_card_txns(&records, &index, &open);
        EXPECT_EQ(open, 0);
        // The index is the next free position, so the newest record lies one before it; adding
        // 65535 instead of subtracting 1 turns index 0 into 65535.
        return records[(index + 65535) % 65536];
    }
};

TEST_F(SioDiagnostics, APadPollAddsFiveTraceEntriesAndItsInterrupts) {
    const uint32_t seq = sio_get_seq();
    const Bytes tx = {0x01, 0x42, 0x00, 0x00, 0x00};
    const Bytes rx = exchange(tx);
    const SioTraceEntry* ring = nullptr;
    uint32_t index = 0;
    ASSERT_EQ(sio_get_trace(&ring, &index), seq + 5);
    for (uint32_t i = 0; i < 5; ++i) {
        // The first of the last five entries; adding the ring size before subtracting keeps the
        // sum positive, so an index of 2 would start at 1048573.
        const SioTraceEntry& e = ring[(index + (1u << 20) - 5 + i) % (1u << 20)];
        EXPECT_EQ(e.seq, seq + 1 + i) << i;
        EXPECT_EQ(e.tx, tx[i]) << i;
        EXPECT_EQ(e.rx, rx[i]) << i;
        EXPECT_EQ(e.device_after, 1) << i;
    }
    const SioIrqEntry* irqs = nullptr;
    uint32_t irq_index = 0;
    EXPECT_EQ(sio_get_irq_ring(&irqs, &irq_index), 4u) << "one interrupt per acknowledged byte";
    const SioIrqEntry& last = irqs[irq_index - 1];
    EXPECT_EQ(last.source, 2) << "the pad";
    EXPECT_EQ(last.delay, 170);
    // The fifth byte ends the poll without an acknowledge, so the last interrupt belongs to the
    // fourth.
    EXPECT_EQ(last.byte_seq, seq + 4);
    EXPECT_EQ(last.i_stat_after & 0x80, 0x80u);
}

TEST_F(SioDiagnostics, CardCommandRecordsAndTheirEndReasons) {
    // A complete read.
    Bytes read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x07};
    read.resize(140, 0x00);
    exchange(read);
    {
        const SioCardTxn& r = last_record();
        EXPECT_EQ(r.end_reason, SIO_TXN_COMPLETED);
        EXPECT_EQ(r.bytes, 140);
        EXPECT_EQ(r.acked, 139);
        EXPECT_EQ(r.sector, 7);
        EXPECT_EQ(r.command, 0x52);
        EXPECT_EQ(r.rx[139], 0x47);
        EXPECT_EQ(r.byte_seq_last - r.byte_seq_open, 139u);
    }
    EXPECT_EQ(sio_get_mc_read_count(), 1u);
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
    EXPECT_EQ(sio_get_mc_max_state(), 12u);

    // Select pulled during a write.
    Bytes write = {0x81, 0x57, 0x00, 0x00, 0x00, 0x08};
    // Six header bytes and 54 of the 128 data bytes go out before exchange() deselects, so the
    // record closes inside the data.
    write.resize(60, 0x11);
    exchange(write);
    {
        const SioCardTxn& r = last_record();
        EXPECT_EQ(r.end_reason, SIO_TXN_OTHER_END);
        EXPECT_EQ(r.bytes, 60);
        EXPECT_EQ(r.sector, 8);
    }

    // A command byte the card does not know, and an address never completed.
    exchange({0x81, 0x99, 0x00});
    EXPECT_EQ(last_record().end_reason, SIO_TXN_COMMAND_REFUSED);
    exchange({0x81, 0x52, 0x00, 0x00});
    // Four bytes stop short of the two sector bytes, which come fifth and sixth, so no sector is
    // known.
    EXPECT_EQ(last_record().sector, -1);
    // Four exchanges so far: the read, the cut write, the refused command and the short address.
    EXPECT_EQ(sio_get_mc_probe_count(), 4u);
    EXPECT_EQ(sio_get_mc_ack_count(), 4u);
    EXPECT_EQ(sio_get_mc_cmd_count(), 4u);

    // A read of a sector that does not exist ends with another end byte.
    Bytes bad = {0x81, 0x52, 0x00, 0x00, 0x04, 0x00};
    bad.resize(140, 0x00);
    exchange(bad);
    EXPECT_EQ(last_record().end_reason, SIO_TXN_BAD_END_BYTE);

    // A port reset in the middle of a command counts as an abort.
    select();
    // Sent by hand because exchange() would deselect and so close the record before the reset.
    for (uint8_t b : {0x81, 0x52, 0x00}) send(b);
    sio_write(kCtrl, 0x0040);
    EXPECT_EQ(last_record().end_reason, SIO_TXN_PORT_RESET);
    EXPECT_EQ(sio_get_mc_abort_count(), 1u);
    EXPECT_EQ(sio_get_mc_abort_state(), 3u);
}

TEST_F(SioDiagnostics, TransmitCountersAndFreezeView) {
    sio_write(kData, 0x01);  // TXEN clear: dropped
    select();
    send(0x01);
    EXPECT_EQ(sio_get_tx_writes(), 2u);
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    // send() writes the control register again with the acknowledge bit (0x1013), but only after
    // the data write, so the value noted is still the 0x1003 from select().
    EXPECT_EQ(sio_get_last_ctrl_on_tx(), ctrl_);
    uint32_t pending = 1, countdown = 1, stat = 0, ctrl = 0, busy = 1;
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &busy);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(busy, 0u);
    EXPECT_EQ(ctrl & kSelect, kSelect);
    EXPECT_GT(sio_get_advance_with_work(), 0u);
    EXPECT_LE(sio_get_advance_with_work(), sio_get_advance_called());
    // Nonzero in each field, so a getter that left one untouched would show in the sum.
    SioBurstStats burst{1, 2, 3, 4, 5, 6, 7, 8, 9};
    sio_get_burst_stats(&burst);
    EXPECT_EQ(burst.calls + burst.iters_total + burst.iter_max + burst.break_idle + burst.break_mode_clear +
                  burst.break_capped + burst.fires_in_burst + burst.last_iters + burst.last_break_reason,
              0u);
}

}  // namespace
