// hvnt_rollback.h — the bookkeeping of one rollback correction (an episode).
//
// A divergence or a late input was found at the mismatch tick; the machine goes back to a stored
// snapshot (the load tick) and resimulates up to the target tick with inputs every peer agrees
// on. The engine holds the episode's phase, identifiers and ticks, the sealed input rows (one
// frame per seat and tick of the span) with one fill mask per seat recording which peers' rows
// have arrived, and the resolved-through tick (the newest tick every side agrees on), which
// outlives the episode. It never touches the machine: it only asks the `input_row` callback for
// rows. The rollback controller drives it on the emulation thread.
//
// Every call accepts a null engine and then changes nothing and answers 0, false or -1. The rows
// (at most 64 ticks x 8 seats) are allocated once, by create; nothing allocates afterwards.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_contract.h"
#include "libs/netplay/hvnt_input_frame.h"

extern "C" {

#define HVNT_RB_MAX_SPAN 64
#define HVNT_RB_SEATS 8
#define HVNT_RB_EVENT_BYTES 28
#define HVNT_RB_EVENT_SLOTS 8

enum HvntRbPhase {
    HVNT_RB_IDLE = 0,
    HVNT_RB_SEALING = 1,
    HVNT_RB_AWAITING_BASELINE = 2,
    HVNT_RB_REPLAY = 3,
    HVNT_RB_VERIFY = 4,
    HVNT_RB_TIP_HOLD = 5,
    HVNT_RB_COMMITTED = 6,
    HVNT_RB_ABORTED = 7,
};

typedef struct HvntRollbackConfig {
    uint32_t local_seat;           // equal to (or above) `seats`: an observer
    uint32_t input_delay;          // carried for the controller
    uint32_t span_capacity;        // 1..64 ticks per sealed span; anything else gives 64
    uint32_t seats;                // 0 gives 2, above 8 gives 8
    uint32_t tip_runway;           // ticks the controller may run past the target; at most 32
    uint32_t tip_seal_slack;       // added to a suggested target; 0xFFFFFFFF = an explicit 0
    uint32_t light_tip_max_depth;  // 0 gives 16, at most 32
    uint32_t seat_mask;            // seats taking part; 0 = every seat
} HvntRollbackConfig;

// `load_state`, `advance_sim` and `input_row` are required; the engine itself calls only
// `input_row` (fill `out` with the seat's input of `tick`, true when filled). The other slots are
// carried for the controller that implements them.
typedef struct HvntRollbackCallbacks {
    void* user;
    bool (*save_state)(void* user, uint32_t tick);
    bool (*load_state)(void* user, uint32_t tick);
    bool (*advance_sim)(void* user);
    uint32_t (*state_digest)(void* user);
    uint32_t (*hash_confirm_through)(void* user);
    bool (*input_row)(void* user, uint32_t seat, uint32_t tick, HvntInputFrame* out);
    void (*hash_confirm_promote)(void* user, uint32_t tick);
} HvntRollbackCallbacks;

typedef struct HvntRollbackBegin {
    uint32_t epoch_id;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    int32_t corrected_seat;
    uint8_t local_origin;
    uint8_t from_peer_notify;
    uint8_t corr_flags;  // bit 0: light-tip correction recommended
} HvntRollbackBegin;

typedef struct HvntRollback HvntRollback;

// Null when a required callback is missing, `local_seat` exceeds the (clamped) seat count, or
// memory runs out.
HvntRollback* hvnt_rb_create(const HvntRollbackConfig* config, const HvntRollbackCallbacks* callbacks);
void hvnt_rb_destroy(HvntRollback* rb);
// Ends any episode (phase 0, everything cleared); the resolved-through tick stays.
void hvnt_rb_session_reset(HvntRollback* rb);

uint32_t hvnt_rb_get_phase(const HvntRollback* rb);
uint32_t hvnt_rb_get_epoch_id(const HvntRollback* rb);
uint32_t hvnt_rb_get_mismatch_tick(const HvntRollback* rb);
uint32_t hvnt_rb_get_load_tick(const HvntRollback* rb);
uint32_t hvnt_rb_get_target_tick(const HvntRollback* rb);
int hvnt_rb_get_corrected_slot(const HvntRollback* rb);
bool hvnt_rb_is_from_peer_notify(const HvntRollback* rb);
uint8_t hvnt_rb_get_corr_flags(const HvntRollback* rb);
bool hvnt_rb_recommend_light_tip(const HvntRollback* rb);
uint32_t hvnt_rb_get_tip_runway(const HvntRollback* rb);
uint32_t hvnt_rb_get_tip_seal_slack(const HvntRollback* rb);
uint32_t hvnt_rb_get_light_tip_max_depth(const HvntRollback* rb);
bool hvnt_rb_inputs_sealed(const HvntRollback* rb);
uint32_t hvnt_rb_get_seal_span(const HvntRollback* rb);
uint32_t hvnt_rb_get_seal_base_tick(const HvntRollback* rb);
uint32_t hvnt_rb_resolved_through(const HvntRollback* rb);

bool hvnt_rb_is_active(const HvntRollback* rb);         // phase 1..7
bool hvnt_rb_is_resimulating(const HvntRollback* rb);   // phase 2..4
bool hvnt_rb_is_tip_holding(const HvntRollback* rb);    // phase 5
bool hvnt_rb_is_observer(const HvntRollbackConfig* config);

// A short correction right at the tip, past everything already agreed.
bool hvnt_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved_through,
                                       uint32_t max_depth);
bool hvnt_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved_through);
// The later of the two ticks plus the seal slack.
uint32_t hvnt_rb_suggest_target(const HvntRollback* rb, uint32_t mismatch, uint32_t sim);

// Phase 1 with the record's ids, ticks and flags; the span is unsealed.
int hvnt_rb_begin_episode(HvntRollback* rb, const HvntRollbackBegin* begin);
// 6 and 7 also raise the resolved-through tick to the target.
int hvnt_rb_set_phase(HvntRollback* rb, uint32_t phase);
int hvnt_rb_on_post_diverge(HvntRollback* rb);
int hvnt_rb_on_post_match(HvntRollback* rb);
// From phase 4 with sealed inputs only: phase 5, resolved through the target.
bool hvnt_rb_enter_tip_hold(HvntRollback* rb);

// Seals every seat's rows of first..last (fewer than span_capacity ticks apart); the target
// becomes `last`. 1, or 0 with nothing sealed.
int hvnt_rb_seal_inputs(HvntRollback* rb, uint32_t first_tick, uint32_t last_tick);
bool hvnt_rb_can_extend_target(const HvntRollback* rb, uint32_t new_target);
// Grows the span to `new_target` (filling the new rows); from phase 4 it goes back to 3.
int hvnt_rb_extend_target(HvntRollback* rb, uint32_t new_target);
// Fetches the seat's rows of from..to again; rows whose fetch fails keep their content.
int hvnt_rb_resign_slot_range(HvntRollback* rb, uint32_t seat, uint32_t from_tick, uint32_t to_tick);
bool hvnt_rb_tick_in_sealed_span(const HvntRollback* rb, uint32_t tick);
// The row's `present` byte, with a copy in `out` (may be null); 0 outside the span.
int hvnt_rb_get_sealed_frame(const HvntRollback* rb, uint32_t seat, uint32_t tick, HvntInputFrame* out);
bool hvnt_rb_seat_row_authoritative(const HvntRollback* rb, uint32_t seat, uint32_t tick);
bool hvnt_rb_peer_seal_rows_complete(const HvntRollback* rb, uint32_t seat);
uint32_t hvnt_rb_expected_peer_mask(const HvntRollbackConfig* config);
bool hvnt_rb_all_peer_seal_rows_complete(const HvntRollback* rb);
// Merges a peer's rows of this episode and base (extending to its target first); rows of another
// epoch or base are ignored. 1 when applied.
int hvnt_rb_apply_peer_seal_rows(HvntRollback* rb, uint32_t epoch_id, uint32_t seal_base_tick,
                                 uint32_t target_tick, uint32_t seat, uint32_t first_row,
                                 const HvntInputFrame* rows, uint32_t count);
// Up to `max_rows` of the seat's rows from `first_row` (never past the span); 1 (0 rows when
// first_row is past the span), 0 when not sealed, seat above 7 or an output is null.
int hvnt_rb_export_seal_rows_chunk(const HvntRollback* rb, uint32_t seat, uint32_t first_row,
                                   uint32_t max_rows, HvntInputFrame* out_rows, uint32_t* out_count);

// Raise (never lower) / lower (never raise) the resolved-through tick; commit raises it to the target.
void hvnt_rb_set_peer_convergence(HvntRollback* rb, uint32_t tick);
void hvnt_rb_demote_resolved_through(HvntRollback* rb, uint32_t tick);
void hvnt_rb_commit_promote_sealed(HvntRollback* rb);

// A small first-in first-out queue of opaque 28-byte events (7 pending at most; more are dropped).
int hvnt_rb_enqueue_event(HvntRollback* rb, const void* event);
int hvnt_rb_drain_next_event(HvntRollback* rb, void* out);
bool hvnt_rb_has_pending_events(const HvntRollback* rb);

// The input contract's verdict with its default parameters and no hooks.
int hvnt_rb_decide_stick_replace(const HvntRollback* rb, const HvntInputContractFrame* held,
                                 const HvntInputContractFrame* incoming, int flags);

}  // extern "C"
