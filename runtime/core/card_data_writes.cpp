// card_data_writes.cpp — memory-card data-write watch (see card_data_writes.h).
#include "runtime/core/card_data_writes.h"

#include <cstring>

#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/psx_cycles.h"

extern "C" {
// Arming keeps one byte with its card context, and each checked store is compared with it; a match
// fills the ring slot at the head and clears the flag, so one arming gives at most one record.
int g_card_data_write_armed = 0;
}

namespace {
uint8_t s_byte;
uint16_t s_state;
uint8_t s_index, s_slot;
CardDataWriteEntry s_ring[CARD_DATA_WRITES_CAP];
uint32_t s_head;
uint64_t s_seq;
}  // namespace

extern "C" {

void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot) {
    s_byte = byte;
    s_state = uint16_t(card_state);
    s_index = uint8_t(data_index);
    s_slot = uint8_t(slot);
    g_card_data_write_armed = 1;
}

int card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width) {
    // Just the low byte is compared, whatever the width: with 0x41 armed, a word store of
    // 0x12345641 matches.
    if (!g_card_data_write_armed || uint8_t(value) != s_byte) return 0;
    CardDataWriteEntry& e = s_ring[s_head];
    e.seq = s_seq++;
    e.cyc = psx_cycle_count;
    e.addr = ram_offset;
    e.store_pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.value = value;
    e.mc_state = s_state;
    e.mc_idx = s_index;
    e.width = uint8_t(width);
    e.slot = s_slot;
    s_head = (s_head + 1) % CARD_DATA_WRITES_CAP;
    g_card_data_write_armed = 0;
    return 1;
}

uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* sequence, uint32_t* head) {
    if (ring) *ring = s_ring;
    if (sequence) *sequence = s_seq;
    if (head) *head = s_head;
    // Until the ring has filled, the oldest record is in slot 0; from then on it is in the slot at
    // the head, the next to be overwritten.
    return s_seq < CARD_DATA_WRITES_CAP ? uint32_t(s_seq) : uint32_t(CARD_DATA_WRITES_CAP);
}

void card_data_writes_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_head = 0;
    s_seq = 0;
    g_card_data_write_armed = 0;
}

}  // extern "C"
