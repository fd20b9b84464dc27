// netplay_session.h — the netplay driver: it opens a session of the netplay library from the start
// configuration, stages the local pad, admits every emulated frame only when every seat's input of
// its tick is known (delay-sync lockstep), applies the admitted pads to the console ports, and
// answers the questions the rest of the machine asks about the running match.
//
// Start-up calls `psx_netplay_start` once the disc, BIOS and cards are ready; its admission
// barrier stages the local pad (`psx_netplay_stage_local`), pumps (`psx_netplay_pump`) and loops on
// `psx_netplay_poll_admit` with `psx_netplay_wait_recv` (1 ms) before every guest frame; the frame
// loop closes each frame with `psx_netplay_finish_frame`. Main thread only; no locks.
//
// In rollback mode a frame may run ahead of a missing remote input when the pacing scheduler
// allows (the seat's last input held), and the rollback controller (psx_netplay_rb.h) re-simulates
// from a snapshot when a prediction proves wrong.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "psx_net_pad.h"
#include "runtime/netplay/netplay_config.h"

typedef struct HvntSession HvntSession;
typedef struct HvntInputPacket HvntInputPacket;

extern "C" {

// 0, or -1 unusable configuration, -2 session not created, -3 LAN transport did not start, -4 no
// usable online transport, -5 content identity or host-relay refusal, -6 host profile or start
// gate refusal. Every refusal says why on standard error; a failed start leaves nothing running.
int psx_netplay_start(const PsxNetplayConfig* cfg);
// Sends the farewell, ends the session and zeroes the driver (the bound CPU survives).
void psx_netplay_shutdown(void);
// Forgets every per-session cache (latches, local view, applied pads, bisect arming).
void psx_netplay_cold_reset(void);
void psx_netplay_bind_cpu(CPUState* cpu);
// What the console boots from (the disc's identity; 0 without one), folded into the core digest of
// tick 0 that the peers compare before a rollback match runs: peers with other discs then hold at
// the boot digest gate and the match ends as consoles that started differently.
void psx_netplay_set_boot_identity(uint32_t identity);
// Both pad slots into the canonical connected digital state for a session.
void psx_netplay_release_pads(void);
// The front end's routine that makes the software copy of VRAM authoritative; the start calls it.
void psx_netplay_bind_force_sw_gpu(void (*force_sw_gpu)(void));
// The last refusal a start or the gate left for the player (empty when none).
const char* psx_netplay_last_error(void);

// 1 when this frame may run (always without a session); a second call in an admitted frame
// answers 1 at once.
int psx_netplay_poll_admit(void);
// Whether the guest may resume now after the rollback controller realigned it outside an
// episode: 1 without a session or with the frame already admitted (or a save or load barrier
// running), 0 while the host start gate is not ready; otherwise rollback mode admits the next
// frame as usual and answers whether it did.
int psx_netplay_live_realign_admit(void);
// The rollback controller queued a live realignment: the frame running now (when one does) belongs
// to the timeline it abandons. Its admission no longer counts, so its end neither commits nor
// advances the tick, and the frame the guest resumes into is admitted afresh with its own pads.
void psx_netplay_abandon_running_frame(void);
// Closes the emulated frame: advances the session's tick when the frame was admitted.
void psx_netplay_finish_frame(void);
// Waits up to `ms` for a datagram; without a session returns the active flag.
int psx_netplay_wait_recv(int ms);
// Frames the frame loop may run without presenting.
int psx_netplay_catchup_budget(void);
void psx_netplay_catchup_consume_frame(void);
// The silence after which the peer counts as gone: 1500 without a session, 0 before tick 48.
uint32_t psx_netplay_running_liveness_timeout_ms(void);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
void psx_netplay_touch_peer_liveness(void);
// The admission-stall tag ("" when none): why the last poll waited.
const char* psx_netplay_admit_stall_tag(void);

int psx_netplay_is_running(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_local_slot(void);
int psx_netplay_seat_count(void);
uint32_t psx_netplay_peer_seats(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_remote_lead(void);
int psx_netplay_input_delay(void);
// The delay, prediction and seats the running session uses after the start's clamps (for tests).
int psx_netplay_effective_delay(void);
int psx_netplay_effective_prediction(void);
uint32_t psx_netplay_occupied_mask(void);
HvntSession* psx_netplay_session(void);

// 1 while the rollback controller re-simulates (its episode is between baseline and verify).
int psx_netplay_is_resimulating(void);
// The session's simulation tick; 0 outside a session.
uint32_t psx_netplay_sim_tick(void);
// 1 when every peer's state digest agreed through `tick`.
int psx_netplay_hash_confirm_through(uint32_t tick);
// 1 when the match has settled through `tick`: no rollback episode, load, joint recovery or tip
// hold is in progress and every peer's digest agreed through it. Until then it repeats this side's
// recent frame commits, at most once per 16 ms, so that the peer can confirm too. In a delay-sync
// match, called while the next tick is held back: 1 once every peer has played through `tick`, and
// until then this side's inputs and confirmations go out again.
int psx_netplay_match_settled_through(uint32_t tick);
// Takes the oldest rollback sync message that the host start gate held back (four words, the seat
// byte, kind, flags and the sender); 0 when nothing is held or an output is missing.
int psx_netplay_take_deferred_rb_sync(uint32_t* w0, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint8_t* seat,
                                      uint8_t* kind, uint8_t* index, int* from);
// The guest PC at which execution resumes after a rollback load from this point (0 when none is safe).
uint32_t psx_netplay_snap_resume_hint(const CPUState* cpu);
// 1 when the CD bisect diagnostic (netplay_traces.h) covers the current simulation tick; the
// CD-ROM controller asks it before each command trace line.
int psx_netplay_cd_bisect_active(void);

// ---- local input ----
// Stages the host's pad sample; the first sample of a tick is that tick's input. Null clears.
void psx_netplay_stage_local(const PsxNetPad* pad);
// 1 while the session still needs this tick's sample (or is not running yet).
int psx_netplay_needs_local_sample(void);
int psx_netplay_live_pad_buttons(uint16_t* out);
// 1 with the pad applied to `seat` (0..2) for the current tick.
int psx_netplay_sim_pad(int seat, uint64_t* out);
// The session's sample and publish callbacks (public so a test can drive them).
void host_sample_local(uint32_t tick, HvntInputPacket* out, void* user);
void host_publish(uint32_t tick, const HvntInputPacket* row, int count, void* user);
// The console port a seat drives (-1: none).
int np_seat_port(int seat);

// ---- local view ----
uint32_t psx_netplay_present_local_view(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void psx_netplay_local_view_clear(void);
int psx_netplay_local_view_shed(void);

}  // extern "C"
