// The synchronous pad mode (PSX_SIO_PAD_SYNC_RX starting with "1", read once at the first byte the
// port transmits, hence a process of its own): a pad byte is answered at the write itself and its
// acknowledge comes 1258 cycles later; memory-card bytes keep the paced timing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/sio/sio_fixture.h"
#include "tests/support/switches.h"

namespace {

using namespace sio_test;

class SioSyncMode : public SioFixture {};

TEST_F(SioSyncMode, PadBytesAnswerAtTheWriteCardBytesArePaced) {
    set_switch("PSX_SIO_PAD_SYNC_RX", "1");
    sio_connect_pad(0);
    std::vector<uint8_t> images(2 * MEMCARD_BYTES);
    memcard_format(images.data());
    ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);

    select();
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_peek_stat() & 0x2, 0x2) << "the reply is there at once";
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1258u);
    sio_advance(1257);
    EXPECT_EQ(i_stat & 0x80, 0u);
    sio_advance(1);
    EXPECT_NE(i_stat & 0x80, 0u);
    EXPECT_NE(sio_peek_stat() & 0x80, 0u);
    sio_write(kCtrl, uint16_t(ctrl_ | kAckBit));
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_read(kData), 0x41u);
    uint32_t audit[21];
    sio_get_card_arm_audit(audit);
    EXPECT_EQ(audit[7], 2u) << "two pad bytes audited";
    EXPECT_EQ(audit[8], 2u) << "both armed an acknowledge";
    deselect();

    // The card keeps the paced timing.
    select();
    sio_write(kData, 0x81);
    EXPECT_EQ(sio_peek_stat() & 0x2, 0);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_stat() & 0x2, 0x2);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 170u);
    deselect();
    memcard_replay_end();
}

}  // namespace
