// card_service.h — the PlayStation host's memory-card service (`HolvanCardService`, version 1) for
// the launcher's Memory Card Manager, over the player's card files: 131,072-byte images of 1,024
// frames with 15 directory entries, block chains, "SC" title frames with Shift-JIS titles (decoded
// with iconv) and 16 x 16 icons of up to three frames, and ".mcs" single-save files (one directory
// frame, then the save's blocks).
//
// Each slot keeps a draft: Copy, Delete, Import and Discard change only the draft (and its
// revision); Save writes the draft over the card file after both backup folders hold a verified
// copy of the file as it is on disk, and refuses when the file changed since it was opened; SaveAs
// writes a new file and never replaces one; Export writes only the single-save file. Every file is
// written through the atomic file writer, so a failure at any step leaves the card file as it was.
// A card that is not a whole formatted image, or whose directory or chains are broken, opens with
// `supported` 0 and refuses every edit. Every failure comes with a message. The host's game
// description carries it (game_info_bridge.h); the manager opens the cards the save panel shows.
// UI thread only.
#pragma once

#include "launcher/capi/launcher_card_capi.h"

// The service table (version 1).
const HolvanCardService* psx_card_service();
