// savestate_requests.h — save-state requests and the safe-point poll that serves them.
//
// A state can only be saved or loaded where the guest can later be resumed cleanly: between guest
// blocks, outside interrupt handlers, mod callbacks and host continuations, at a PC the dispatcher
// can enter. So a request (the save-state menu and hotkeys, the debug server, the netplay session,
// the replay host, start-up's load options, the capture) only records what is wanted and sets
// `g_psx_savestate_pending`; `savestate_poll`, which the interrupt check calls with the CPU context
// and a resume-PC hint at every check while that word is set (and every 16,384 checks anyway), does
// the work. A save waits at most 2,000 ms for a safe resume PC and then fails; a load waits without
// a limit, takes a raw rollback image of the machine first, restores it when the load fails, and on
// success continues the guest at the restored PC (the poll does not return then). The poll also
// serves checkpoints (a copy of the context at a safe PC for a callback) and replay anchors (a
// compressed image, reloaded at once so a replay starts from a state just loaded).
//
// Requests return 1 when recorded, else 0. Refusals are printed ("savestate: ") and, for the player's
// requests, passed to the front end. Emulation thread, plain words, no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

inline constexpr int kPsxSaveStateSlots = 12;  // numbered slots 0..11
inline constexpr int kPsxSaveStateQuickSlot = kPsxSaveStateSlots;  // the one slot after them

// Set by every request; the poll rewrites it as it takes and completes them. A rewind load the player
// chose keeps it set too, until the rewind poll takes it.
extern int g_psx_savestate_pending;

// Save of a slot: refused during netplay (the netplay session's synced path uses the protocol
// form), then the save guard.
int savestate_request_save(int slot);
int savestate_request_save_protocol(int slot);
// A quiet save into `path` (up to 1,023 bytes), written as a slot save's image without thumbnail,
// residency file or notice (the capture's --capture-save-state).
int savestate_request_save_file_quiet(const char* path);
// Load of a slot. The plain form leaves a staged blob in place (it is then loaded under the new
// slot number); the protocol form drops it first.
int savestate_request_load(int slot);
int savestate_request_load_protocol(int slot);
// A copy of an image (1 byte to 64 MiB) staged as a load of slot 0; the quiet form raises no
// notices (replay anchors).
int savestate_request_load_blob_protocol(const uint8_t* data, size_t length);
int savestate_request_load_blob_quiet(const uint8_t* data, size_t length);
// The file (1 byte to 16 MiB), checked against this run, staged as a quiet blob (--load-state).
int savestate_request_load_file_quiet(const char* path);
// A replay anchor: a compressed image of the machine at the next safe point, with both memory
// cards, reloaded at once; taken with savestate_take_anchor.
int savestate_request_anchor(void);
// A copy of the context (its next PC the resume PC) handed to `callback` at the next safe point.
typedef void (*SaveStateCheckpointFn)(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                                      uint32_t resume_pc);
int savestate_request_checkpoint(SaveStateCheckpointFn callback);
// Drops every pending save, load, blob and anchor (title blocking, a content-scope change).
void cancel_pending_states(void);

// 1 while a save or a load is pending.
int savestate_pending(void);
// Event flags, each cleared by its take.
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
// The resume PC written into the last successful save, 0 after a failure.
uint32_t savestate_last_save_pc(void);
// 0 while nothing happened, -1 (cleared) when the anchor failed, 1 (cleared) when ready: the image
// (the caller frees it with free()), both cards' images (262,144 bytes: card 1, then card 2) and
// the mask of the cards exported.
int savestate_take_anchor(uint8_t** image, size_t* length, uint8_t* cards, int* card_mask);

struct SaveStateSlotStatus {
    uint32_t generation;  // completed requests
    int32_t pending;      // g_psx_savestate_pending
    int32_t last_ok;
    int32_t last_load;  // 1 load, 0 save
    int32_t last_slot;  // -1 at start
};
void savestate_get_status(SaveStateSlotStatus* out);
// The status as JSON members without braces: generation, pending, last_ok, last_op, last_slot,
// polls, wait, last_error. Returns the length written (0 for a null buffer or size 0).
int savestate_status_json(char* out, size_t size);
// Why the last completed save failed ("No space left on device", "Permission denied", "no safe
// resume PC"); empty after a success or when no reason is known.
const char* savestate_last_error(void);

int savestate_title_blocked(void);
// Blocking cancels every pending request.
void savestate_set_title_blocked(int blocked);

// 1 for a PC a restored state may resume at: not 0, aligned, dispatchable, not an exception vector.
int savestate_resume_pc_ok(uint32_t pc);
// The first usable resume PC of the candidates (the interrupt resume context, the hint, the
// context's next PC, the interrupt check's compiled and last PCs, the rollback's sticky block, ra);
// 0 when none is.
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
// The safe-point work; called by the interrupt check.
void savestate_poll(CPUState* cpu, uint32_t hint);

}  // extern "C"
