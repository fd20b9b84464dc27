// savestate_requests.h — what start-up asks of the save states before the guest runs: staging a
// slot to load at the first safe point.
//
// LEAST FORM until save states are written: there are no slots on disk, so every load request is
// refused. Caller: start-up (PSX_LOAD_SLOT).
#pragma once

extern "C" {

inline constexpr int kPsxSaveStateSlots = 12;  // slots 0..11

// Stages a load of `slot` at the next safe point; false when refused.
bool savestate_request_load(int slot);

}  // extern "C"
