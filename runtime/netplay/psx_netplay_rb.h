// psx_netplay_rb.h — PENDING: the rollback controller's binding and lifecycle, until the
// controller core's own header replaces it.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

typedef struct HvntSession HvntSession;
typedef struct HvntInputHistory HvntInputHistory;
typedef struct HvntHashConfirm HvntHashConfirm;

struct PsxRbBinding {
    HvntSession** session_cell;
    CPUState** cpu_cell;
    HvntInputHistory* input_history;
    HvntHashConfirm* hash_confirm;
    uint32_t* integrity_cells[2];
    int* seat_count_cell;
    uint32_t* local_seat_cell;
    int* input_delay_cell;
    void (*publish_history)(uint32_t tick);
    void (*apply_frame_slot)(int seat, uint32_t tick, uint16_t buttons, int8_t lx, int8_t ly, uint8_t mode,
                             uint8_t rx, uint8_t ry, int authoritative);
};

void psx_netplay_rb_bind(const PsxRbBinding* binding);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
// Tests: the controller's millisecond clock (null restores the host's).
void rb_test_set_clock(uint64_t (*clock)(void));
