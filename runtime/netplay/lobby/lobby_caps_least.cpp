// lobby_caps_least.cpp — least form of the lobby's match capabilities (see lobby_caps_least.h): no
// room can be joined, so there are none.
#include "runtime/netplay/lobby/lobby_caps_least.h"

extern "C" const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return nullptr; }
