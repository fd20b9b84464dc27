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

extern "C" {

enum { PSX_LOBBY_MAX_MODS = 12 };

// One package of a mod plan. `id` and `ver` use letters, digits and - . / : _; `feats` also + , = ~.
typedef struct PsxLobbyModPkg {
    char id[96];      // 1..95 characters
    char ver[32];
    char name[64];    // any text
    char feats[384];  // enabled features: "feature" or "feature=option~value+option~value", comma-separated
    int32_t builtin;  // the package ships with the program
    uint32_t size;    // bytes
} PsxLobbyModPkg;

typedef struct PsxLobbyMatchCaps {
    int32_t valid;  // 1 once the record holds capabilities
    int32_t aspect_num;
    int32_t aspect_den;
    int32_t turbo_loads;
    int32_t bios_hle;
    int32_t fast_boot;
    int32_t auto_skip_fmv;
    int32_t input_delay;       // frames, 0..20 when read
    int32_t input_prediction;  // frames, 2..16 when read
    int32_t force_input_relay;
    int32_t relay_host;     // the host relays traffic
    int32_t relay_via_ice;  // ... over ICE
    int32_t force_turn;
    int32_t rollback;
    int32_t multitap_analog;
    int32_t guest_memcard;
    int32_t guest_memcard_active;
    char language[16];
    char session_bios[16];  // "vesbios", "scph1001" or empty
    uint32_t session_bios_crc;  // CRC-32 of the retail image; only with "scph1001"
    char mod_plan_fp[72];   // hexadecimal; 64 digits when mods are present
    int32_t mod_count;      // 0..12
    PsxLobbyModPkg mods[PSX_LOBBY_MAX_MODS];
} PsxLobbyMatchCaps;

typedef struct PsxLobbyModOffer {
    int32_t enabled;
    int32_t count;  // 0..12
    PsxLobbyModPkg pkgs[PSX_LOBBY_MAX_MODS];
} PsxLobbyModOffer;

typedef struct PsxLobbyBiosOffer {
    int32_t offered;
    int32_t can_vesbios;
    int32_t can_scph1001;
    int32_t prefer_vesbios;
    uint32_t retail_crc;
} PsxLobbyBiosOffer;

typedef struct PsxLobbyMemcardOffer {
    int32_t offered;
    int32_t has_card;
    int32_t share;
} PsxLobbyMemcardOffer;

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

}  // extern "C"
