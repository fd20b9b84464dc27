// Recording stand-ins for the devices the I/O dispatch and the interrupt controller reach. They
// replace the devices' own objects at link time (the test defines every symbol of each device), so
// a test sees exactly which device entry an access reached, with which address and value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceCall {
    std::string fn;
    uint32_t address;
    uint32_t value;
    bool operator==(const DeviceCall&) const = default;
};

namespace fake {
extern std::vector<DeviceCall> calls;
// Value every device read returns (truncated to the device's width).
extern uint32_t read_value;
// Answers of the cycles-to-interrupt queries.
extern uint32_t timers_irq, cdrom_irq, dma_irq, sio_irq;
extern uint32_t sio_seq;
extern int sio_card_active;
extern uint16_t spu_ctrl;
extern int vblank_ticks;
// I_STAT as the GPU's VBlank tick saw it.
extern uint32_t istat_at_tick;
void reset();
}  // namespace fake
