// lobby_caps_least.cpp — least form of the lobby's match capabilities (see lobby_caps_least.h).
#include "runtime/netplay/lobby/lobby_caps_least.h"

namespace {
PsxLobbyMatchCaps s_caps;
bool s_joined = false;
}  // namespace

extern "C" {

const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return s_joined ? &s_caps : nullptr; }

void psx_lobby_store_match_caps(const PsxLobbyMatchCaps* caps) {
    s_joined = caps != nullptr;
    if (caps) s_caps = *caps;
}

}  // extern "C"
