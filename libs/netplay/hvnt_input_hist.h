// hvnt_input_hist.h — every seat's pad input of the last 2048 simulation ticks, for rollback.
//
// The rollback driver writes received and invented frames here, the rollback controller reads
// rows back when it resimulates, and an invented (predicted) frame is promoted to a confirmed one
// when the real input arrives. The frame of tick t for seat s lives in slot [s][t mod 2048] and is
// valid only for exactly that tick, so a frame left over from 2048 ticks earlier never answers for
// a newer one. A plain fixed-size block that its owner embeds (256 KiB); nothing allocates.
//
// The depth is what a resimulation can reach back: the oldest snapshot the rollback controller
// keeps lies at most 40 snapshots of up to 32 ticks each behind the tip, and an episode loading
// it must replay every tick from there with the inputs that were played, not with idle ones. The
// session's own input rings keep only 128 ticks, so past them the history is the only record.
// Prediction looks back no further than 127 ticks, whatever the depth.
//
// Every call takes the history first; a null history or frame, or a seat outside the seats in use
// (outside 0..7 where said), makes it return 0 and change nothing. Emulation thread only.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_frame.h"

extern "C" {

#define HVNT_IH_SEATS 8
#define HVNT_IH_TICKS 2048

typedef struct HvntInputHistory {
    HvntInputFrame frames[HVNT_IH_SEATS][HVNT_IH_TICKS];
    int32_t seats;            // seats in use, 1..8
    uint32_t invented_count;  // frames invented (hold-last or idle)
    uint32_t promoted_count;  // predicted frames promoted to confirmed
    uint32_t reserved;
    HvntInputFrame neutral[HVNT_IH_SEATS];  // each seat's idle input
} HvntInputHistory;

// The part of a frame that the input contract compares.
typedef struct HvntInputContractFrame {
    uint32_t tick;
    uint16_t buttons;
    int8_t lx, ly;
    uint8_t predicted;  // 0 or 1
} HvntInputContractFrame;

// Clears everything; `seats` 0 or less gives 1, above 8 gives 8. Every neutral frame becomes
// nothing pressed with both sticks centred (left at 0, right at 0x80).
void hvnt_ih_reset(HvntInputHistory* h, int seats);
// Replaces the idle input of seat 0..7 with the frame's buttons, sticks and mode. 1.
int hvnt_ih_set_neutral(HvntInputHistory* h, int seat, const HvntInputFrame* frame);
// Stores a frame (which must have `present` set) in its tick's slot, as it is. 1.
int hvnt_ih_put(HvntInputHistory* h, int seat, const HvntInputFrame* frame);
// 1 and a copy when the slot of `tick` holds exactly that tick; 0 (out untouched) otherwise.
int hvnt_ih_get(const HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out);
// The real input (with `present` set) overwrites its slot, now confirmed. 1.
int hvnt_ih_promote(HvntInputHistory* h, int seat, const HvntInputFrame* frame);
// Invents the frame of `tick` from the seat's newest frame of the 127 ticks before it (its
// neutral frame when there is none) and stores it as predicted; `out` (may be null) gets a copy.
// Hold-last repeats the whole input; idle keeps only the pad mode, with neutral buttons and sticks.
int hvnt_ih_invent_hold_last(HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out);
int hvnt_ih_invent_idle(HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out);
// The smallest tick in lo..hi-1 at which a seat of `seat_mask` holds a predicted frame (the lowest
// seat among equal ticks): 1 with the tick and seat, 0 when there is none.
int hvnt_ih_first_predicted(const HvntInputHistory* h, uint32_t seat_mask, uint32_t lo,
                            uint32_t hi, uint32_t* out_tick, int* out_seat);
// The contract's view of a frame; a null frame gives an all-zero record. 1, or 0 without `out`.
int hvnt_ih_frame_to_contract(const HvntInputFrame* frame, HvntInputContractFrame* out);

}  // extern "C"
