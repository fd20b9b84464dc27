// hvnt_sig_hold.h — the held-signal queue of the host ICE hub.
//
// The lobby's signalling can overtake its room list: an ICE signal may arrive from a player the
// hub has no entry for yet. Such signals wait here, per player, until the entry appears (the hub
// then replays them) or until they are too old. Eight players are held at most, each with up to
// 24 signals; a player's record block is allocated when its slot is taken and freed when the slot
// is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_ice_agent.h"

extern "C" {

#define HVNT_SIG_HOLD_SLOTS 8
#define HVNT_SIG_HOLD_PER_PLAYER 24
#define HVNT_SIG_HOLD_ID 64

typedef struct HvntSigHoldRecord {
    HvntIceSignal signal;
    int32_t seat;  // the seat the sender claimed
} HvntSigHoldRecord;

typedef struct HvntSigHoldSlot {
    char player_id[HVNT_SIG_HOLD_ID];
    HvntSigHoldRecord* records;  // null: the slot is free
    int32_t count;
    uint64_t first_held_ms;  // the first record's time; later records do not renew it
} HvntSigHoldSlot;

// Zero-initialised it is an empty queue.
typedef struct HvntSigHold {
    HvntSigHoldSlot slots[HVNT_SIG_HOLD_SLOTS];
    uint32_t dropped;  // refused: the player's slot was full, every slot taken, or no memory
} HvntSigHold;

// Holds a copy of `signal` for `player_id` (cut to 63 characters): 0, or -1 for a null queue,
// signal or id, an empty id (not counted) or a drop (counted).
int hvnt_sig_hold_push(HvntSigHold* queue, const char* player_id, int32_t seat,
                       const HvntIceSignal* signal, uint64_t now_ms);
int hvnt_sig_hold_count(const HvntSigHold* queue, const char* player_id);
// The index-th held record of the player, oldest first, or null.
const HvntSigHoldRecord* hvnt_sig_hold_get(const HvntSigHold* queue, const char* player_id,
                                           int index);
void hvnt_sig_hold_drop(HvntSigHold* queue, const char* player_id);
void hvnt_sig_hold_clear(HvntSigHold* queue);  // keeps the drop count
// Frees every slot first filled more than `max_age_ms` before `now_ms`.
void hvnt_sig_hold_expire(HvntSigHold* queue, uint64_t now_ms, uint64_t max_age_ms);

}  // extern "C"
