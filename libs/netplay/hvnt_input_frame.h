// hvnt_input_frame.h — one seat's pad input of one simulation tick, as the rollback pieces move
// it: the unit of the input history, of sealed input rows and of the runtime's row callback.
#pragma once

#include <cstdint>

extern "C" {

typedef struct HvntInputFrame {
    uint32_t tick;
    uint16_t buttons;   // active low: 0xFFFF = nothing pressed
    int8_t lx, ly;      // left stick, centred at 0
    uint8_t predicted;  // 1 = invented or predicted, 0 = confirmed
    uint8_t present;    // 1 = the slot holds a frame
    uint8_t mode;       // 0 digital, 1 and 2 analog, 3 twist
    uint8_t rx, ry;     // right stick as the pad reports it (centred at 0x80)
    uint8_t reserved[3];
} HvntInputFrame;

}  // extern "C"
