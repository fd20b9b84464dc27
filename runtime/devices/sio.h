// sio.h — the controller and memory-card port (SIO) as the rest of the runtime reaches it.
//
// Register access for the I/O dispatch (0x1F801040..0x1F80105F), catch-up and next-interrupt
// answers (line 7) for the device service, and the card-exchange state the interrupt controller
// and the I_MASK store consult.
#pragma once

#include <cstdint>

extern "C" {

void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int cycles);
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t interrupt_mask);
// Changes with every transfer step.
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

}  // extern "C"
