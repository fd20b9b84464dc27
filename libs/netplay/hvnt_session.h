// hvnt_session.h — one seat-based netplay session between two to eight peers.
//
// The session owns its transport, runs the HELLO / READY / START handshake, exchanges every
// seat's per-tick input redundantly until it is acknowledged, admits a tick only when every
// seat's input is present and every peer confirmed the same row checksum, carries the rollback
// control messages in bounded queues, and answers the liveness and statistics queries. Seat 0
// hosts; an observer has the local seat equal to the seat count.
//
// Everything runs on the caller's thread (the emulation thread) and never blocks, except
// `hvnt_session_wait_recv`, which waits only when asked. Peers are untrusted: every datagram
// passes the codec and the session id check, and no length or index from the wire is used
// unchecked. The record is one fixed allocation; nothing is allocated per tick or datagram.
//
// The module's files: hvnt_session_internal.h holds the session record and the helpers the files
// share;
//   hvnt_session.cpp            shared helpers, lifecycle (create, start on each link, pump, stop)
//   hvnt_session_handshake.cpp  HELLO / READY / START
//   hvnt_session_pump.cpp       the receive loop and dispatch, ICE agents, links
//   hvnt_session_input.cpp      input bundles, row confirmation, delay changes, admission
//   hvnt_session_rollback.cpp   the rollback control channel, mod set and SIO link cable messages
//   hvnt_session_profile.cpp    profile agreement
//   hvnt_session_liveness.cpp   liveness and statistics
//   hvnt_session_transfer.cpp   state transfer and probes
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_input_frame.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_rings.h"

extern "C" {

typedef struct HvntSession HvntSession;

typedef struct HvntSessionConfig {
    uint8_t seats;        // 2..8
    uint8_t local_seat;   // 0 = host; equal to `seats` = observer
    uint8_t relay_seat;   // wire seat override (0 = local seat; observers: 0 or >= seats)
    uint8_t input_delay;  // initial committed delay in ticks
    uint8_t input_slack;  // extra ticks of the input windows
    uint32_t session_id;
    uint32_t magic;
    uint32_t seat_mask;  // occupied seats; 0 = every seat below `seats`
} HvntSessionConfig;

typedef struct HvntSessionCallbacks {
    // Fills the local input of `tick` (the record arrives zeroed).
    void (*sample_local)(uint32_t tick, HvntInputPacket* frame, void* user);
    // An admitted tick: the row of every seat's frame, `seats` entries.
    void (*publish)(uint32_t tick, const HvntInputPacket* row, int seats, void* user);
    // Optional: the session clock in milliseconds (the monotonic clock when absent).
    uint64_t (*clock)(void* user);
    // Optional: an ICE signalling message for the remote side (from a hub agent with the guest's
    // seat in `slot`).
    void (*emit_signal)(const HvntIceSignal* signal, void* user);
    void* user;
} HvntSessionCallbacks;

enum HvntAdmitStall {
    HVNT_STALL_OK = 0,
    HVNT_STALL_NOT_RUNNING = 1,
    HVNT_STALL_STATE_XFER = 2,
    HVNT_STALL_SIM_MISMATCH = 3,
    HVNT_STALL_DESYNC = 4,
    HVNT_STALL_WAIT_LOCAL_INPUT = 5,
    HVNT_STALL_WAIT_REMOTE_INPUT = 6,
    HVNT_STALL_WAIT_CONFIRM = 7,
};

// A seat's profile record for profile agreement: `caps` bit 0 is the baseline every peer supports;
// `tag` is below 256.
typedef struct HvntSessionProfile {
    uint32_t word0, word1, caps, tag;
} HvntSessionProfile;

typedef struct HvntSessionStats {
    uint32_t sim_tick;
    uint8_t delay;
    uint8_t local_seat;
    uint8_t seats;
    uint32_t running;
    uint32_t peer_bye;
    uint64_t rx_age_ms;
    uint32_t remote_tip;
    int32_t remote_lead;
    uint32_t last_stall;
    uint32_t stall_count;
    uint32_t admitted;
    uint32_t stall_episodes;
    uint32_t stall_ms;
    uint32_t stall_max_ms;
    uint32_t input_desync;
    uint32_t desync_tick, desync_local, desync_remote;
    uint32_t ice_state;
    char path[16];
    char local_addr[96], remote_addr[96];
    uint32_t recv_drops;
    uint32_t state_busy;
    uint8_t xfer_kind;
    uint32_t xfer_outbound;
    uint32_t xfer_total;
    uint32_t xfer_done;
    uint32_t rx_datagrams;
    uint32_t input_datagrams;
    uint32_t xfer_receivers;
    uint32_t xfer_receivers_done;
    uint32_t inbound_mask;
    uint32_t probe_targets, probe_replied;
    uint32_t gone_mask;
    int64_t seat_rx_age_ms[8];
} HvntSessionStats;

// ---- lifecycle, handshake and pump ----
// Null when a record or a required callback is missing, `seats` is outside 2..8, `local_seat`
// exceeds `seats`, or an observer's non-zero `relay_seat` is below `seats`.
HvntSession* hvnt_session_create(const HvntSessionConfig* config,
                                 const HvntSessionCallbacks* callbacks);
void hvnt_session_destroy(HvntSession* s);
// A LAN point-to-point link bound to `bind_text`; a null or empty `peer_text` listens for the
// first valid sender. 0 or -1.
int hvnt_session_start_lan(HvntSession* s, const char* bind_text, const char* peer_text);
// A LAN hub (the host forwards between guests). 0 or -1.
int hvnt_session_start_lan_hub(HvntSession* s, const char* bind_text);

// One guest seat's connected agent, handed to the session.
typedef struct HvntIceHubEntry {
    uint8_t seat;  // 1..7
    HvntIceAgent* agent;
} HvntIceHubEntry;

// Every ICE start replaces the link and any agents the session held; the session owns the agents
// it creates or adopts and destroys them with itself. The handshake begins once the agents
// complete.
// One agent made from `config` (the session emits its signals and takes the peer's through
// hvnt_session_push_signal). 0 or -1.
int hvnt_session_start_ice(HvntSession* s, const HvntIceConfig* config);
// The host's ICE hub: one agent per guest seat of `guest_mask` (bits 1..7 only, not 0), each
// emitting with its seat in the signal's slot. 0 or -1 (no agent is kept then).
int hvnt_session_start_ice_hub(HvntSession* s, const HvntIceConfig* config, uint32_t guest_mask);
// Takes over `count` (1..7) completed agents of distinct guest seats as an ICE hub. On -1 the
// agents stay the caller's.
int hvnt_session_start_ice_hub_adopt(HvntSession* s, const HvntIceHubEntry* entries, int count);
// Takes over one completed agent as the link. On -1 it stays the caller's.
int hvnt_session_adopt_ice_agent(HvntSession* s, HvntIceAgent* agent);
// A signal from the peer for the single agent (ignored without one).
void hvnt_session_push_signal(HvntSession* s, const HvntIceSignal* signal);
// A signal from guest seat `seat` (1..7) for its hub agent: 0, or -1 without such an agent.
int hvnt_session_push_signal_from(HvntSession* s, int seat, const HvntIceSignal* signal);
// One non-blocking step: ICE agents (and the single agent's fall-back to a TURN relay while the
// direct path fails), receive, handshake, periodic sends, input bundle.
void hvnt_session_pump(HvntSession* s);
// 1 when a datagram is waiting on a LAN socket within `timeout_ms`; other links sleep and return 0.
int hvnt_session_wait_recv(HvntSession* s, int timeout_ms);
// BYE three times; -1 when no transport was started.
int hvnt_session_send_bye(HvntSession* s);
int hvnt_session_is_running(const HvntSession* s);
int hvnt_session_local_slot(const HvntSession* s);
int hvnt_session_is_observer(const HvntSession* s);

// ---- input exchange and admission ----
// 1 when tick `tick` was admitted (publish has run), 0 when it stalled (see the statistics).
int hvnt_session_try_admit(HvntSession* s, uint32_t tick);
void hvnt_session_advance(HvntSession* s);
// While the end of a run holds tick `tick` back: admits nothing, but keeps this side's part of the
// exchange going (its input for `tick` + delay, the bundle, the recent confirmations) so that a peer
// still short of the last ticks can play them. 1 once every playing peer has sent its own input for
// `tick` + delay, which it does only when it has played every tick before `tick`; also 1 for an
// observer and a session that is not running.
int hvnt_session_hold_at(HvntSession* s, uint32_t tick);
uint32_t hvnt_session_sim_tick(const HvntSession* s);
// The session clock in milliseconds (the configured clock, else the monotonic one).
uint64_t hvnt_session_now_ms(const HvntSession* s);
void hvnt_session_set_sim_tick(HvntSession* s, uint32_t tick);
uint8_t hvnt_session_committed_delay(const HvntSession* s);
int hvnt_session_request_delay_change(HvntSession* s, int delay);
int hvnt_session_input_desync(const HvntSession* s, uint32_t* tick, uint32_t* local_checksum,
                              uint32_t* remote_checksum);
int hvnt_session_peek_input(const HvntSession* s, int seat, uint32_t tick, HvntInputPacket* out);
int hvnt_session_peek_remote_input(const HvntSession* s, int seat, uint32_t tick,
                                   HvntInputPacket* out);
int hvnt_session_remote_tip(const HvntSession* s, int seat, uint32_t* out);
int hvnt_session_prepare_local_tip(HvntSession* s, uint32_t tick);
void hvnt_session_prime_delay_inputs(HvntSession* s, const uint8_t* data, int len);
void hvnt_session_set_input_send_suppress(HvntSession* s, int on);
uint32_t hvnt_session_remote_arrival_age_ms(const HvntSession* s, int seat, uint32_t tick);
void hvnt_session_clear_remote_inputs(HvntSession* s);
void hvnt_session_hard_resync(HvntSession* s);
// Sends this side's confirmation of `tick` again (at most every 16 ms) while it still holds it: a
// peer can wait on it after this side has moved on, as when both resume lockstep after a load and
// the one confirmation this side sent was lost. 1 when sent.
int hvnt_session_resend_confirm(HvntSession* s, uint32_t tick);
const char* hvnt_admit_stall_name(int kind);

// ---- state transfer and probes ----
// A blob of 1..8 MiB sent reliably in 1,120-byte chunks: the host to the guests (kinds 0..4, 6),
// a guest to the host (kind 5). While one runs, or a probe of non-zero size is open, the session
// is busy: input bundles stop and admission reports "state_xfer". The data of a finished transfer
// stays the session's until `hvnt_session_state_finish`.
int hvnt_session_state_begin(HvntSession* s, uint8_t kind, uint8_t sub, const void* data,
                             uint32_t size);
int hvnt_session_state_busy(const HvntSession* s);
int hvnt_session_state_take_ready(HvntSession* s, uint8_t* kind, uint8_t* sub,
                                  const uint8_t** data, uint32_t* size);
int hvnt_session_state_take_ready_from(HvntSession* s, int* seat, uint8_t* kind, uint8_t* sub,
                                       const uint8_t** data, uint32_t* size);
// Releases the taken transfer (else a done outbound one, else the first complete inbound one,
// else all); `resync` then runs the hard resync.
void hvnt_session_state_finish(HvntSession* s, int resync);
// -1 = every transfer; the local seat = the outbound one; 0..7 = that seat's inbound one.
void hvnt_session_state_finish_from(HvntSession* s, int seat, int resync);
int hvnt_session_state_drop_peer(HvntSession* s, int seat);
int hvnt_session_state_progress(const HvntSession* s, int seat, uint32_t* acked, uint32_t* total);
uint32_t hvnt_session_state_pending_receivers(const HvntSession* s);
uint32_t hvnt_session_state_inbound_mask(const HvntSession* s);
// The host asks every guest whether it holds a state of that kind, size and hash.
int hvnt_session_state_probe(HvntSession* s, uint8_t kind, uint8_t sub, uint32_t size,
                             uint32_t hash);
int hvnt_session_state_probe_take_reply(HvntSession* s, int* all_match);
int hvnt_session_state_probe_take_reply_from(HvntSession* s, int seat, int* match);
int hvnt_session_state_probe_replies(const HvntSession* s, uint32_t* targets, uint32_t* replied,
                                     uint32_t* matched);
int hvnt_session_state_probe_pending(const HvntSession* s, uint8_t* kind, uint8_t* sub,
                                     uint32_t* size, uint32_t* hash);
int hvnt_session_state_probe_reply(HvntSession* s, int match);
void hvnt_session_state_probe_finish(HvntSession* s);

// ---- rollback control channel and side channels ----
int hvnt_session_send_rb_sync(HvntSession* s, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                              uint8_t seat_byte, uint8_t kind, uint8_t flags);
int hvnt_session_send_rb_seal_rows(HvntSession* s, uint32_t epoch_id, uint32_t base_tick,
                                   uint32_t target_tick, uint8_t slot, uint32_t first_row,
                                   const HvntInputFrame* rows, int count);
int hvnt_session_send_rb_baseline(HvntSession* s, uint32_t epoch_id, uint32_t load_tick,
                                  uint32_t digest0, uint32_t ready, uint32_t digest1,
                                  uint32_t digest2);
int hvnt_session_send_rb_post(HvntSession* s, uint32_t epoch_id, uint32_t tip, uint32_t digest0,
                              uint32_t digest1, int flag);
int hvnt_session_send_rb_frame_commit(HvntSession* s, uint32_t tick, uint32_t digest);
int hvnt_session_send_rb_resolved(HvntSession* s, uint32_t resolved_tick);
int hvnt_session_take_rb_sync(HvntSession* s, uint32_t* w0, uint32_t* w1, uint32_t* w2,
                              uint32_t* w3, uint8_t* seat_byte, uint8_t* kind, uint8_t* flags);
// `rows` must hold 24 frames; row i gets tick `first_row` + i.
int hvnt_session_take_rb_seal_rows(HvntSession* s, uint32_t* epoch_id, uint32_t* base_tick,
                                   uint32_t* target_tick, uint8_t* slot, uint32_t* first_row,
                                   HvntInputFrame* rows, int* count);
int hvnt_session_take_rb_baseline(HvntSession* s, uint32_t* epoch_id, uint32_t* load_tick,
                                  uint32_t* digest0, uint32_t* ready, uint32_t* digest1,
                                  uint32_t* digest2);
int hvnt_session_take_rb_post(HvntSession* s, uint32_t* epoch_id, uint32_t* tip,
                              uint32_t* digest0, uint32_t* digest1, uint8_t* flag);
int hvnt_session_take_rb_frame_commit(HvntSession* s, uint32_t* tick, uint32_t* digest);
int hvnt_session_take_rb_resolved(HvntSession* s, uint32_t* resolved_tick);
int hvnt_session_rb_last_take_from(const HvntSession* s);
uint32_t hvnt_session_rb_ctrl_dropped(const HvntSession* s);
int16_t hvnt_session_rb_epoch(const HvntSession* s);  // for tests
void hvnt_session_set_rb_peer_slot(HvntSession* s, int seat);
int hvnt_session_send_modset(HvntSession* s, const char* text);
// 1 when a text is pending and fits `capacity` with its terminator; a text that does not fit stays
// pending.
int hvnt_session_take_modset(HvntSession* s, char* buffer, size_t capacity);
int hvnt_session_send_modset_ack(HvntSession* s, uint8_t status, const char* text);
int hvnt_session_take_modset_ack(HvntSession* s, uint8_t* status, char* buffer, size_t capacity);
int hvnt_session_send_sio_multi_xfer(HvntSession* s, uint8_t tag, uint32_t value, uint16_t h0,
                                     uint16_t h1);
int hvnt_session_poll_sio_multi_xfer(HvntSession* s, uint8_t* tag, uint32_t* value, uint16_t* h0,
                                     uint16_t* h1);

// ---- profile agreement ----
int hvnt_session_profiles_begin(HvntSession* s, uint32_t profile_id,
                                const HvntSessionProfile* profile);
// -1 not begun or failed, 0 pending, 1 agreed (with the chosen bit and the agreement hash).
int hvnt_session_profiles_status(const HvntSession* s, uint32_t* chosen, uint32_t* hash);
int hvnt_session_profiles_peer(const HvntSession* s, int seat, HvntSessionProfile* out);

// ---- liveness and statistics ----
int hvnt_session_peer_disconnected(const HvntSession* s, uint32_t timeout_ms);
int hvnt_session_peer_slot_disconnected(const HvntSession* s, int seat, uint32_t timeout_ms);
uint32_t hvnt_session_disconnected_peers(const HvntSession* s, uint32_t timeout_ms);
int hvnt_session_peer_gone(const HvntSession* s, int seat);
uint32_t hvnt_session_peer_gone_mask(const HvntSession* s);
int64_t hvnt_session_peer_rx_age_ms(const HvntSession* s, int seat);
void hvnt_session_touch_peer_liveness(HvntSession* s);
int hvnt_session_peer_wire_version_mismatch(const HvntSession* s);
// HvntIceState of the link: a hub's lowest agent state (5 when any failed), the single agent's
// state, 0 without agents.
int hvnt_session_ice_state(const HvntSession* s);
void hvnt_session_get_stats(const HvntSession* s, HvntSessionStats* out);

}  // extern "C"
