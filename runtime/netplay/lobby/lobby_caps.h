// lobby_caps.h — a lobby room's match capabilities and the offers a player makes about itself.
//
// A room carries one set of capabilities chosen by its host (display aspect, loading and boot
// options, input delay and prediction, relay choices, rollback, memory-card sharing, language, the
// session BIOS and the mod plan every player must load). The host publishes them with
// `psx_lobby_set_match_caps`; the server echoes them in its room messages and every client keeps the
// last copy. The same record travels inside a standalone JSON text (encode/decode) that the launcher
// adapter and the LAN lobby use without a server. Writers fail whole, so a room never advertises a
// partial mod list; readers fail whole for the mods array and default field by field elsewhere.
//
// Also here: the mod, BIOS and memory-card offers the local player sends, the packages the server
// says the player lacks, and the mod-transfer entry points, which this build does not offer.
// Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/netplay/lobby/lobby_types.h"

// The room's capabilities (never null; `valid` 0 while the room has none).
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
// Copies `caps` over the room's capabilities; null resets them to the defaults (not valid).
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps);
// The host publishes `caps` (valid) to its room: 0, or -1 when not connected as the room's host,
// the record cannot be written or the send queue is full. The room copy changes at once.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);

// `{"v":1,"match_caps":{...}}` into `buf`: 1, or 0 with `buf` empty (size 16 or more needed).
int psx_lobby_encode_match_caps(char* buf, size_t size, const PsxLobbyMatchCaps* caps);
// Reads the "match_caps" object of `text` into `out`: 1, or 0 (out untouched) when it is missing,
// malformed, or names mods without a 64-digit fingerprint.
int psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out);

// The offers persist across rooms until set again. A mod offer's count is forced into 0..12; a
// BIOS offer that can run neither BIOS is taken as able to run VesBIOS.
void psx_lobby_set_mod_offer(const PsxLobbyModOffer* offer);
const PsxLobbyModOffer* psx_lobby_mod_offer(void);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer);
const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void);

// The packages the server said the local player lacks (its last "need_mods" error).
int psx_lobby_need_mods_count(void);
int psx_lobby_need_mods_get(int index, PsxLobbyModPkg* out);

// Mod transfer is not available in this build: these refuse.
int psx_lobby_need_mods_can_transfer(void);
int psx_lobby_mod_xfer_start(void);
void psx_lobby_mod_xfer_cancel(void);
int psx_lobby_mod_xfer_progress(void);
int psx_lobby_mod_xfer_failed(char* buf, size_t size);

