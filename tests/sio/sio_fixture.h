// Test helpers of the controller port: the port reset with the clock and the interrupt controller,
// a selection, and one byte exchanged the way a guest driver does it (write, wait for the byte, read
// the reply, then see whether /ACK and interrupt 7 follow).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"

namespace sio_test {

inline constexpr uint32_t kData = 0x1F801040, kStat = 0x1F801044, kCtrl = 0x1F80104A;
inline constexpr uint16_t kTxEnable = 0x0001, kSelect = 0x0002, kAckBit = 0x0010, kAckIrq = 0x1000,
                          kPort2 = 0x2000;
inline constexpr uint32_t kByteCycles = 1088, kAckDelay = 170;

struct Reply {
    uint8_t byte;
    bool ack;
};

class SioFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        sio_init();
        memcard_replay_end();
        memcard_init_slots(nullptr, nullptr);  // no cards
    }

    void select(int port = 0) {
        ctrl_ = uint16_t(kTxEnable | kSelect | kAckIrq | (port ? kPort2 : 0));
        sio_write(kCtrl, ctrl_);
    }
    void deselect() { sio_write(kCtrl, 0); }

    // One byte: the reply, and whether the device acknowledged it (interrupt 7 170 cycles after the
    // byte completed). The interrupt is then acknowledged at the port and in I_STAT.
    Reply send(uint8_t byte) {
        sio_write(kData, byte);
        sio_advance(kByteCycles);
        const Reply r{uint8_t(sio_read(kData)), false};
        sio_advance(kAckDelay);
        const bool ack = (sio_peek_stat() & 0x80) != 0;
        if (ack) {
            EXPECT_NE(i_stat & 0x80, 0u) << "an acknowledge with the interrupt enabled raises line 7";
            sio_write(kCtrl, uint16_t(ctrl_ | kAckBit));
            i_stat &= ~0x80u;
        }
        return {r.byte, ack};
    }

    // A whole exchange in one selection: the replies and the number of acknowledged bytes.
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& bytes, int* acks = nullptr, int port = 0) {
        select(port);
        std::vector<uint8_t> replies;
        int n = 0;
        for (uint8_t b : bytes) {
            const Reply r = send(b);
            replies.push_back(r.byte);
            n += r.ack ? 1 : 0;
        }
        deselect();
        if (acks) *acks = n;
        return replies;
    }

    uint16_t ctrl_ = 0;
};

}  // namespace sio_test
