// card_read_summary.h — the first 32 memory-card sector reads since the last reset: which sector,
// the checksum the card sent, who was running and the frame's first 16 bytes. The table does not
// wrap; reads past 32 are ignored until a reset. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

struct CardReadSummaryEntry {
    uint64_t seq;
    uint64_t cyc;
    uint32_t current_func;
    uint32_t last_store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t cmd;  // bit 7 cleared
    uint8_t checksum;
    uint8_t data_idx;
    uint32_t dest_ram;  // 0 until set
    uint8_t data_peek[16];
};

enum { CARD_READ_SUMMARY_CAP = 32 };

// `data` may be null (the peek stays zero).
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t data_index,
                              const uint8_t* data);
uint32_t card_read_summary_get(const CardReadSummaryEntry** entries);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t ram_address);

}  // extern "C"
