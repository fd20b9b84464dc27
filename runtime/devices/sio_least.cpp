// sio_least.cpp — least form of the controller port until pads and memory cards are written.
//
// Nothing is plugged in: a byte sent is answered by 0xFF (an open line), no acknowledge and no
// interrupt ever come, and no card exchange is ever active. The status word reports the transmitter
// ready and finished (bits 0 and 2), plus "receive FIFO not empty" while an answer waits; mode,
// control and baud registers read back what was stored.
#include "runtime/devices/sio.h"

namespace {
uint32_t s_mode, s_ctrl, s_baud;
bool s_rx_pending;
uint32_t s_seq;
constexpr uint32_t kTxReady = 0x1, kRxNotEmpty = 0x2, kTxFinished = 0x4;
}  // namespace

extern "C" {

void sio_init(void) {
    s_mode = s_ctrl = s_baud = 0;
    s_rx_pending = false;
}

uint32_t sio_read(uint32_t address) {
    switch (address & 0x1F) {
    case 0x0:
        if (!s_rx_pending) return 0xFF;
        s_rx_pending = false;
        ++s_seq;
        return 0xFF;
    case 0x4: return kTxReady | kTxFinished | (s_rx_pending ? kRxNotEmpty : 0);
    case 0x8: return s_mode;
    case 0xA: return s_ctrl;
    case 0xE: return s_baud;
    default: return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    switch (address & 0x1F) {
    case 0x0: s_rx_pending = true; ++s_seq; break;
    case 0x8: s_mode = value & 0xFFFF; break;
    case 0xA:
        s_ctrl = value & 0xFFFF & ~0x50u;  // acknowledge and reset bits do not stay set
        if (value & 0x40) sio_init();
        break;
    case 0xE: s_baud = value & 0xFFFF; break;
    default: break;
    }
}

void sio_tick(int) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t sio_get_seq(void) { return s_seq; }
int sio_card_protocol_active(void) { return 0; }
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}

}  // extern "C"
