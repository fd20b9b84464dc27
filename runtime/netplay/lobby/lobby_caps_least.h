// lobby_caps_least.h — LEAST FORM of the lobby client's match capabilities until the lobby client is
// written: the record a room publishes about its host's mods (at most 12 offered packages and the
// host's plan fingerprint), and the query for the current room's record, which answers null because
// no room can be joined yet. Only the fields the mod runtime reads are here.
#pragma once

#include <cstdint>

extern "C" {

typedef struct PsxLobbyModPkg {
    char id[96];
    char ver[32];
    char name[64];
    char feats[384]; // enabled features: "feature" or "feature=option~value+option~value", comma-separated
    uint32_t builtin;
    uint32_t size;
} PsxLobbyModPkg;

typedef struct PsxLobbyMatchCaps {
    int present;          // non-zero when the room published capabilities
    char mod_plan_fp[72]; // the host's plan fingerprint (64 hexadecimal digits when set)
    int mod_count;        // 0 to 12
    PsxLobbyModPkg mods[12];
} PsxLobbyMatchCaps;

// The match capabilities of the current room; null when no room is joined.
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
// The current room's record (copied), or none (null).
void psx_lobby_store_match_caps(const PsxLobbyMatchCaps* caps);

}  // extern "C"
