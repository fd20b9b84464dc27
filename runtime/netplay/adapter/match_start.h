// match_start.h — how a room's seats become the session's slots, and the BIOS every peer of a
// match runs.
//
// A room numbers its seats with wire slots (0 to 7 for players); a session numbers its players
// densely from 0, slot 0 being the host. The plan keeps the wire order of the occupied seats, not
// their numbers: seats 0, 3 and 5 become session slots 0, 1 and 2. Main thread only.
#pragma once

#include <cstdint>

struct AeSlotPlan {
    int32_t local_slot = -1;      // session slot of this peer; -1 without a seat
    int32_t seat_count = 1;       // session slots (at least 2 once planned)
    uint32_t seat_mask = 0;       // (1 << seat_count) - 1
    int32_t host_wire_slot = 0;
    int32_t guest_wire_slots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // session slots 1 to 8
};

// Plans the session from the room's `count` wire slots (negative, repeated and the host's own are
// skipped; at most 8 guests). A null `out` is ignored.
void ae_np_plan_session_slots(const int32_t* wire_slots, int count, int host_wire_slot, int local_wire_slot,
                              bool local_is_host, AeSlotPlan* out);

// The session BIOS token: "vesbios", or "scph1001" with the retail image's CRC-32; anything else
// empties it. Returns the stored token ("" when none) and its CRC.
void ae_np_set_session_bios_token(const char* name, uint32_t crc);
const char* ae_np_session_bios_token();
uint32_t ae_np_session_bios_crc();
