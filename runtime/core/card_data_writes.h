// card_data_writes.h — one-shot watch for where a byte the guest read from a memory card lands.
//
// The SIO data-register read arms it with the byte; the next RAM store whose low byte matches is
// recorded (with the whole value stored) and disarms it. A new arming replaces the last. The
// records form a ring of 4,096. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

extern int g_card_data_write_armed;

struct CardDataWriteEntry {
    uint64_t seq;
    uint64_t cyc;
    uint32_t addr;  // physical RAM offset
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t mc_state;
    uint8_t mc_idx;
    uint8_t width;
    uint8_t slot;
};

enum { CARD_DATA_WRITES_CAP = 4096 };

void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot);
// 1 when the store was recorded (and the watch disarmed).
int card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width);
// Records held (at most 4,096); each pointer may be null.
uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* sequence, uint32_t* head);
void card_data_writes_reset(void);

}  // extern "C"
