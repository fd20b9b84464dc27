// lobby_caps_least.h — LEAST FORM of the lobby client's match capabilities until the lobby client is
// written: the query for the current room's record, which answers null because
// no room can be joined yet.
#pragma once

#include "runtime/netplay/lobby/lobby_types.h"

extern "C" {

// The match capabilities of the current room; null when no room is joined.
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
// The current room's record (copied), or none (null).
void psx_lobby_store_match_caps(const PsxLobbyMatchCaps* caps);

}  // extern "C"
