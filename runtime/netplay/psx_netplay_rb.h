// psx_netplay_rb.h — the rollback controller: the emulator-side half of rollback netplay.
//
// The netplay library supplies the episode engine, the snapshot ring, the input history and the
// digest confirmation; the controller ties them to the running console. It takes machine-state
// snapshots of finished ticks at the interrupt check's safe points, answers the engine's host
// callbacks (save, load, digest, input rows), begins an episode when a mismatch is found or follows
// a peer's, loads the chosen snapshot, resumes the guest at a safe program counter, replays the
// sealed inputs one guest frame per tick and verifies the tip with the peers' digests.
//
// The netplay driver installs a binding (`psx_netplay_rb_bind`) and then starts the controller;
// everything runs on the emulation thread, without locks. Unbound, every entry point returns at
// once and every query answers 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

typedef struct HvntSession HvntSession;
typedef struct HvntInputHistory HvntInputHistory;
typedef struct HvntHashConfirm HvntHashConfirm;
typedef struct HvbeSnapRing HvbeSnapRing;

extern "C" {

// Publishes the input history of `tick` to the controller ports before a replayed frame.
typedef void (*PsxRbPublishHistoryFn)(uint32_t tick);
// Puts the pads' inputs of `tick` back on the controller ports after a snapshot of `tick` was
// loaded: the image holds no pad inputs, and the ports must not keep this side's later live ones.
typedef void (*PsxRbRestorePadsFn)(uint32_t tick);
// Applies one seat's sealed frame of `tick` to its controller port for the coming replayed frame
// and stores it in the input history; 1 when the history took it.
typedef int (*PsxRbApplyFrameSlotFn)(int seat, uint32_t tick, uint16_t buttons, int8_t lx, int8_t ly, uint8_t mode,
                                      uint8_t rx, uint8_t ry, int authoritative);

// The cells through which the driver hands the controller its session and seat data. The cells are
// read at every use: the driver may change what they hold between calls.
typedef struct PsxRbBinding {
    HvntSession** session_cell;
    CPUState** cpu_cell;
    HvntInputHistory* input_history;
    HvntHashConfirm* hash_confirm;
    // The save-integrity pair passed to every snapshot save and load; without both, none is taken.
    uint32_t* integrity_cells[2];
    int32_t* seat_count_cell;   // 2 when absent
    uint32_t* local_seat_cell;  // seat 0 hosts
    int32_t* input_delay_cell;
    PsxRbPublishHistoryFn publish_history;
    PsxRbApplyFrameSlotFn apply_frame_slot;
    PsxRbRestorePadsFn restore_pads;
} PsxRbBinding;

// What the controller asks of the machine. The defaults are the machine's own routines; a test
// installs a fake machine through `psx_netplay_rb_set_machine`.
typedef struct PsxRbMachine {
    // Captures the whole machine with `cpu` as its CPU record into the ring under `tick`; 1 when stored.
    int (*snap_save)(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word, uint32_t entry_word);
    // Restores the machine and `cpu` from an image; non-zero on success.
    int (*image_load)(const uint8_t* image, size_t size, uint32_t bios_word, uint32_t entry_word, CPUState* cpu);
    uint32_t (*core_digest)(const CPUState* cpu);
    uint32_t (*av_digest)(void);
    // Re-synchronises cycle accounting and the devices after a load into `cpu`.
    void (*resync_after_restore)(CPUState* cpu);
    // Long-jumps back into the dispatcher at `pc`; returns only when the resume failed.
    void (*resume_at)(uint32_t pc);
    // Puts both pad ports into the canonical state of a session of `seats`.
    void (*canonicalize_pads)(int seats);
    // 1 when a snapshot taken now resumes correctly at `pc`.
    int (*snapshot_safe_at)(uint32_t pc);
    // 1 while media plays: a 24-bit display, a recent MDEC decode or an XA stream.
    int (*media_playing)(void);
    uint64_t (*mono_ms)(void);
    // Nonzero when an image belongs to this build, BIOS and game (`text` receives the reasons);
    // a machine without this check accepts every image.
    int (*check_image)(const uint8_t* image, size_t size, uint32_t bios_word, uint32_t entry_word, char* text,
                       size_t text_size);
} PsxRbMachine;

// Null puts the machine's own routines back.
void psx_netplay_rb_set_machine(const PsxRbMachine* machine);
// The machine's own routines (a test that replaces one routine starts from these).
const PsxRbMachine* psx_netplay_rb_real_machine(void);
// The front end's routine told after every snapshot load (it restages presentation and audio and
// forgets the code loader's lazy misses); start-up binds it.
void psx_netplay_rb_bind_snap_loaded(void (*on_loaded)(void));

// ---- lifecycle (the netplay driver) ----
void psx_netplay_rb_bind(const PsxRbBinding* binding);
void psx_netplay_rb_start(void);
// The start after a coordinated load: keeps the interrupt resume latches.
void psx_netplay_rb_restart_after_load(void);
void psx_netplay_rb_shutdown(void);
// Clears the state that survives episodes.
void psx_netplay_rb_cold_reset(void);

// ---- per frame and at safe points ----
// The per-frame driver: control messages in, retransmissions and timeouts out.
void psx_netplay_rb_pump(void);
// Decides whether the finished frame of `tick` gets a snapshot and arms it.
void psx_netplay_rb_request_snap(uint32_t tick);
// The safe-point poll: takes the armed snapshot (a pending live realignment waits for the next
// frame's admission, `psx_netplay_rb_try_admit`).
void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint_pc);
// 1 when the caller may run one frame now (a replay tick is armed) while an episode or a load is pending.
int psx_netplay_rb_try_admit(void);
// Closes a replayed frame.
void psx_netplay_rb_finish_frame(void);
// Resumes the guest at the pending resume PC when one is due; does not return when it resumes.
void psx_netplay_rb_flush_resume(void);
// Aborts a replay that stopped making progress.
void psx_netplay_rb_poll_replay_stall(void);
// 1 when an episode began, a non-zero tip-extension result when the active one grew, else 0.
int psx_netplay_rb_begin_rewind(uint32_t mismatch_tick, int corrected_seat);
// Folds a correction of `corrected_seat` (-1 unknown) at `mismatch_tick` into the open episode;
// 1 when absorbed, 0 when the caller must handle it (typically by beginning a new episode).
int psx_netplay_rb_tip_extend(uint32_t mismatch_tick, int corrected_seat);
// At the end of every replayed frame: extends the episode toward the confirmed frontier.
void psx_netplay_rb_ownership_step(void);

// ---- tip hold ----
// 1 while the controller holds the tip after a matched verify (live play runs on invented input).
int psx_netplay_rb_tip_holding(void);
// How far past the remote tip inputs may be invented during a hold; 0 while a re-replay is deferred.
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
// The tick a deferred re-replay restarts from while one is pending, else 0.
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
// The ticks live play may run past the held tip; 0 without an engine.
int psx_netplay_rb_tip_runway(void);
// While holding: a non-zero flag blocks the quiet commit (a correction was refused), zero lifts it.
void psx_netplay_rb_tip_hold_block_quiet(int flag);

// ---- boot digest gate and core-mismatch abort ----
void psx_netplay_rb_boot_dig0_note_local(uint32_t core);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t core);
// 0 admit, 1 hold (the peers' tick-0 core digests are not both known and equal).
int psx_netplay_rb_boot_dig0_gate(void);
// When the current tick-0 mismatch was first seen (host ms); 0 once synced or while none is seen.
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer_core);
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local_core, uint32_t peer_core);

// ---- queries ----
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_episode_count(void);
uint64_t psx_netplay_rb_rtt_estimate_ms(void);
uint32_t psx_netplay_rb_snap_count(void);
int psx_netplay_rb_load_pending(void);
// A running episode or a pending load: the controller admits the frames (a tip hold alone is live
// play, and so is an idle engine).
int psx_netplay_rb_admits_frames(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_platform_fork_accepted(uint32_t tick);
int psx_netplay_rb_lockstep_no_invent(void);
// Movie windows: media active, the unmatched-desync hold, the pinned post-movie heal and the
// settle after a movie.
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_sticky(void);
int psx_netplay_rb_fmv_settle_active(void);
// The baseline fork cap (0 when none): episodes load below it until agreed history passes it.
uint32_t psx_netplay_rb_baseline_fork_cap(void);
// The last tick from `start` on at which every seat's input is confirmed (start-1 when none).
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start);
uint32_t psx_netplay_rb_confirmed_remaining(void);
// A copy of the CPU context with its PC word zeroed, for digests that must not see where a frame stopped.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* cpu);
int psx_netplay_rb_top_level_resume_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
// Recovers a resume at address 0 after a restore; 1 with *pc set.
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc);
// ---- FMV windows and the post-FMV heal ----
// 1 while FMV media is active: a 24-bit display, a recent MDEC decode or an XA stream.
int psx_netplay_rb_fmv_media_active(void);
// 1 while rewinds wait for the media to end and the cores to settle.
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_settle_active(void);
// 1 while the FMV desync hold keeps inventing and episode begins off (it expires first when due).
int psx_netplay_rb_fmv_desync_hold(void);
// Clears the desync hold (a completed netplay save resynchronised the peers).
void psx_netplay_rb_clear_fmv_desync_hold(const char* reason);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_post_fmv_heal_sticky(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick);
int psx_netplay_rb_fmv_unlock_grace_active(void);

// ---- media keyframes (the save and load barrier's state transfers of kind 3) ----
// The answer to the host's keyframe probe: 1 when this side's snapshot of the load tick matches.
// The probe is noted as answered, so that a later copy of it is known.
int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum);
// 1 when the probe is a copy of one already answered, arriving once no episode awaits its keyframe
// (none runs, or its keyframe is sealed); `match` then holds the answer due. 0 for a probe to
// answer with `psx_netplay_rb_media_kf_probe_match`.
int psx_netplay_rb_media_kf_late_probe(uint32_t size, uint32_t checksum, int* match);
// A keyframe transfer ended, with the received bytes or without (size 0).
int psx_netplay_rb_media_kf_on_ready(const uint8_t* bytes, size_t size);
// 1 while a media-keyframe episode waits for its keyframe.
int psx_netplay_rb_media_kf_busy(void);

// Replayed ticks since the last take (then 0), and since the controller started.
uint64_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);

}  // extern "C"
