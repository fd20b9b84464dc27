// netplay_barrier.h — save states during a match. Every side must hold the same console state, so
// a save or a load the host asks for is coordinated with the guests:
// - a save is armed for a tick a little ahead (current tick + input delay + 2), written by every
//   side at that tick, then compared by hash; a side whose file differs receives the host's file;
// - a load is probed by hash first; a side without an identical, loadable slot receives the host's
//   file; every side applies it at a frame boundary, the sides confirm to each other that they
//   have, and lockstep resumes from a freshly resynchronised session.
// Only the host starts a save or a load; guests answer. The barrier runs inside the session pump
// and the admission poll on the main thread and logs each step on standard output.
//
// A peer's files are untrusted: a load blob must pass the machine-image check of this build before
// it is staged, and every failing step logs its line and returns the barrier to idle.
#pragma once

#include <cstddef>
#include <cstdint>

enum NpBarrierState : int {
    kNpBarrierIdle = 0,
    kNpCardUploadSent = 1,   // guest: its card 1 is on its way to the host
    kNpCardProbeSent = 2,    // host: asked every guest whether its cards equal the host's
    kNpCardSending = 3,      // host: sending its two cards
    kNpSaveArmed = 4,        // a save waits for its target tick, then for the other sides
    kNpSaveProbeSent = 5,    // host: asked every guest for the hash of its written slot
    kNpSaveTransfer = 6,     // the host's slot file on its way (host sending or guest waiting)
    kNpLoadProbeSent = 7,    // host: asked every guest whether it holds the host's slot file
    kNpLoadTransfer = 8,     // the host's slot file on its way (host sending or guest waiting)
    kNpLoadApplying = 9,     // the load waits for the next frame boundary
    kNpLoadApplied = 10,     // applied here; waiting for the other side's readiness
};

// Probe and transfer kinds of the session's state probes and transfers.
enum NpStateKind : uint8_t {
    kNpKindSave = 0,
    kNpKindLoad = 1,
    kNpKindCards = 2,
    kNpKindMediaKeyframe = 3,
    kNpKindCardUpload = 5,
};
// The checksum of the load ready probe: "LOAD" read as a big-endian number.
inline constexpr uint32_t kNpLoadReadyMark = 0x4C4F4144u;

// What the barrier and the card sync ask of the save states and the memory cards. The real ones
// are installed by default; tests install their own.
struct NpStateStore {
    int (*states_refused)(void);  // the title or its netplay profile forbids save states
    int (*pending)(void);
    int (*request_save)(int slot);
    int (*request_load)(int slot);
    int (*request_load_blob)(const uint8_t* data, size_t length);
    int (*take_save_failed)(void);
    int (*take_load_failed)(void);
    int (*take_load_completed)(void);
    uint32_t (*last_save_pc)(void);
    int (*slot_exists)(int slot);
    int (*slot_compatible)(int slot, char* reason, size_t size);
    int (*read_slot)(int slot, uint8_t** data, size_t* length);  // heap buffer freed with free()
    int (*write_slot)(int slot, const uint8_t* data, size_t length);
    // 1 when the image belongs to this build and configuration, else 0 with the reason.
    int (*image_compatible)(const uint8_t* data, size_t length, char* reason, size_t size);
    int (*card_present)(int slot);
    int (*card_export)(int slot, uint8_t* out);       // 0, or -1
    int (*card_import)(int slot, const uint8_t* image);  // 0, or -1
    // 1 while the rollback controller runs an episode, holds the tip or has a load pending. The
    // controller's pump stops while the barrier is busy (but for a host's unanswered save arm), so
    // no guest enters a save then: it could never finish the episode and reach the save's tick.
    int (*rollback_busy)(void);
};
// Null restores the real store.
void np_barrier_set_store(const NpStateStore* store);
const NpStateStore& np_store();

// The barrier and card-sync steps of the session pump (once content is agreed and the start gate
// is open).
void np_barrier_pump();
// The admission steps of the barrier: 1 when the barrier decided this poll (`*admit` is then the
// answer), 0 when admission goes on as without it.
int np_barrier_admit(int* admit);
// Stages the armed save once its target tick is reached (the pump and the admission poll).
void np_maybe_stage_target_save();
// Resynchronises the session after a load both sides applied (once per load).
void np_commit_load_sync();
// Clears the barrier and card-sync words at start.
void np_barrier_reset();

extern "C" {

// The save-state menu, the slot keys and the debug server on the host: 1 when the save (load) of
// `slot` (clamped to 0..11) was taken, 0 when it was refused or dropped (no session, a guest, save
// states forbidden, a rollback episode or pending load, a barrier or transfer under way, cards not
// synced, an unusable slot, a probe that could not be sent).
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
// 1 while a session is active and the barrier or the card sync is not idle.
int psx_netplay_in_load_barrier(void);
// 1 once (then cleared) after a load could not be applied; start-up ends the match.
int psx_netplay_consume_load_apply_failed(void);
// Right after a save state was loaded, before the loaded machine runs on: in a coordinated load
// both console ports are released and centred. The image does not hold the pads, and the loaded
// machine runs to the next frame boundary before the first admitted tick applies the players'
// inputs, so each side would otherwise play that stretch on the pads it last applied itself.
void psx_netplay_on_state_loaded(void);
// Right after a rollback snapshot load (the controller has put the loaded tick's pads back on the
// ports): seeds the pad traces from the ports. The ports are left as they are, so 0.
int psx_netplay_on_rb_snap_loaded(void);

}  // extern "C"

// The rollback controller's hooks (declared with its wire helpers): while the barrier is not idle
// the controller holds its recoveries (`psx_rb::psx_netplay_collective_transfer_active`) and its
// pump (`psx_rb::psx_netplay_barrier_holds_pump`, which lets a host in its save arm follow a
// guest's episode), and a recovery it wanted is recorded as a deferred rewind that frame commits
// and wire reconciliation replay later (`psx_rb::psx_netplay_defer_recovery_for_transfer`).
