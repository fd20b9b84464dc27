// netplay_cards.h — the memory cards of a match and the guests' save sandboxes.
//
// A match starts only when every side's memory cards are identical: at the start the host compares
// everyone's cards by checksum and sends its two cards to any side that differs. With
// `guest_memcard` the card 1 of the seat that drives console port 2 is uploaded to the host first
// and plays as card 2 everywhere, kept on the host in its own file ("guest_card2.mcd"). A guest's
// save states and cards live in the "netplay" folder under its save-state folder for the match, so
// the player's own files are never touched; both sandboxes are left at shutdown.
//
// A card that cannot be exported on the host never blocks the match: the host plays with its own
// cards. A guest that cannot install the host's cards cannot play the same game, so it ends the
// match ("memory cards could not be synchronised"). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Card blob: two present flags, two zero bytes, then both 128 KiB card images (absent ones zero).
inline constexpr uint32_t kNpCardBlobBytes = 0x40004u;
// Upload blob: a present flag, three zero bytes and one card image; 4 zero bytes for no card.
inline constexpr uint32_t kNpCardUploadBytes = 0x20004u;

// The local card blob into `out` (kNpCardBlobBytes); 0 with its checksum, -1 when a present card
// cannot be exported.
int np_mc_blob_build(uint8_t* out, uint32_t* checksum);
// Size and checksum of the local card blob; 0, or -1 as above.
int np_mc_blob_crc(uint32_t* size, uint32_t* checksum);
// The seat whose card 1 plays as card 2 with `guest_memcard`.
int np_card_uploader();

// The sandbox folder over a save-state folder: "<folder>/netplay" with the folder's trailing
// slashes and backslashes removed, "saves/netplay" for none. Returns 0 when it does not fit.
int np_sandbox_dir(const char* state_dir, char* out, size_t size);
void np_enter_guest_sandbox();
void np_enter_host_card_sandbox();
// Shutdown: flushes the cards and binds the player's own folder and card files again.
void np_leave_sandboxes();

// Card-sync steps of the session pump.
// A guest's answer to the host's card check probe.
void np_cards_answer_probe();
// A finished transfer of kind 2 or 5 taken from `seat` (`sub` as sent); it is finished here.
void np_cards_on_transfer(int seat, uint8_t kind, uint8_t sub, const uint8_t* data, uint32_t size);
// The host's card-check states 2 and 3.
void np_cards_host_step();
// The upload of the uploader and the host's first card check.
void np_cards_start_step();

extern "C" {

// Start-up, once save states are configured for the session: records the integrity pair and
// enters the guest sandbox (guests) or, with `guest_memcard`, the host's guest-card sandbox.
void psx_netplay_bind_guest_saves(void);
// 1 once (then cleared) after this guest could not install the host's cards; start-up ends the
// match with "netplay_cards_failed".
int psx_netplay_consume_cards_sync_failed(void);

}  // extern "C"
