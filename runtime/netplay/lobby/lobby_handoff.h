// lobby_handoff.h — starting straight into a match from another front end's lobby room, and the
// session BIOS a room settles on.
//
// A front end of the same family that already sat in a lobby room writes a launch record (a JSON
// object: the player's lobby identity and the last seat, room and launch messages it received) into
// a file named by HOLVAN_NETPLAY_LAUNCH. The launcher hands the text here, and the lobby client
// replays those messages through its ordinary message handler, so a hand-off launch takes exactly
// the path of a live one. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Replays the record's identity, seat, room and launch: 0 when the launch was accepted (a launch
// is then pending), -1 with a one-line reason in `reason` (when not null and `size` non-zero).
int psx_lobby_ingest_record(const char* text, char* reason, size_t size);
// Replays the identity, seat and room only (for asking which BIOS the room would settle on): 0, or
// -1 with a reason. `reason` is emptied first.
int psx_lobby_replay_room(const char* text, char* reason, size_t size);
// 1 once a record has been ingested successfully in this process.
int psx_lobby_handoff_active(void);

// Clears the pending launch and the waiting room's probes.
void psx_lobby_clear_launch_pending(void);

// The BIOS the room's players agree on: 0 with "vesbios" or "scph1001" in `token` and the retail
// CRC in `crc` (0 for VesBIOS); 1 with the player's sentence in `refusal` when they cannot agree;
// -1 when `token` is null or `token_size` is 8 or less (nothing touched).
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* refusal, size_t refusal_size);
