// hvnt_rollback.cpp — the rollback episode engine (see hvnt_rollback.h).
#include "libs/netplay/hvnt_rollback.h"

#include <cstring>
#include <new>

// Keeps the record of one rollback episode at a time: its phase, its tick range and a table of
// sealed inputs, one row per tick and one column per seat. Beginning an episode drops the old
// seal; sealing then fills the rows through the `input_row` callback, and rows from peers are
// merged on top. The caller moves the phase along, while extending the target adds rows to the
// same seal. Ending or holding an episode raises `resolved_through`, which outlives the episode
// and decides whether the next one counts as a light tip. A separate ring queues fixed-size
// events.
struct HvntRollback {
    HvntRollbackConfig cfg;
    HvntRollbackCallbacks cb;
    uint32_t phase;
    uint32_t epoch_id, mismatch_tick, load_tick, target_tick;
    int32_t corrected_seat;
    uint8_t local_origin, from_peer_notify, corr_flags;
    // Allocated once for the full capacity; only the first `span` rows belong to the current seal.
    HvntInputFrame* rows;  // span_capacity x 8, row r seat s at r * 8 + s
    uint32_t span;
    uint32_t seal_base_tick;
    uint8_t sealed;
    // Bit r of a seat's mask means row r holds confirmed input or was reported by a peer. A word
    // covers rows 0 to 63.
    uint64_t fill_mask[HVNT_RB_SEATS];
    // Highest tick settled so far. It only rises, except through the explicit demotion call.
    uint32_t resolved_through;
    uint8_t events[HVNT_RB_EVENT_SLOTS][HVNT_RB_EVENT_BYTES];
    // Equal indices mean an empty queue, so one slot stays free to tell a full queue from an empty
    // one.
    uint32_t event_head, event_tail;
};

namespace {

// Brings the caller's settings into range; for several fields zero asks for the default. A span
// capacity outside the range becomes the maximum, not the nearest bound, so 0 also gives the
// maximum.
HvntRollbackConfig clamped(const HvntRollbackConfig& in) {
    HvntRollbackConfig c = in;
    if (c.span_capacity < 1 || c.span_capacity > HVNT_RB_MAX_SPAN) c.span_capacity = HVNT_RB_MAX_SPAN;
    if (c.seats == 0) c.seats = 2;
    if (c.seats > HVNT_RB_SEATS) c.seats = HVNT_RB_SEATS;
    if (c.tip_runway > 32) c.tip_runway = 32;
    // Zero already means "default" here, so all ones is the way to ask for no slack. With a runway
    // of 4, a slack of 0 becomes 2 and a slack of 12 becomes 8.
    if (c.tip_seal_slack == 0xFFFFFFFFu)
        c.tip_seal_slack = 0;
    else if (c.tip_seal_slack == 0)
        c.tip_seal_slack = c.tip_runway ? 2 : 0;
    else if (c.tip_seal_slack > 8)
        c.tip_seal_slack = 8;
    if (c.light_tip_max_depth == 0) c.light_tip_max_depth = 16;
    if (c.light_tip_max_depth > 32) c.light_tip_max_depth = 32;
    return c;
}

// The stride is the full seat count, not `cfg.seats`, so the table layout does not depend on how
// many seats play.
HvntInputFrame& row(HvntRollback* rb, uint32_t r, uint32_t seat) { return rb->rows[r * HVNT_RB_SEATS + seat]; }
const HvntInputFrame& row(const HvntRollback* rb, uint32_t r, uint32_t seat) {
    return rb->rows[r * HVNT_RB_SEATS + seat];
}

// The bound keeps the shift inside the 64-bit mask; rows from 64 on leave no mark.
void set_fill(HvntRollback* rb, uint32_t seat, uint32_t r) {
    if (r < 64) rb->fill_mask[seat] |= uint64_t(1) << r;
}

bool fill_bit(const HvntRollback* rb, uint32_t seat, uint32_t r) {
    return r < 64 && (rb->fill_mask[seat] >> r) & 1;
}

bool confirmed(const HvntInputFrame& f) { return f.present && !f.predicted; }

// Keeps the maximum, so settling an older tick cannot move the mark back.
void raise_resolved(HvntRollback* rb, uint32_t tick) {
    if (tick > rb->resolved_through) rb->resolved_through = tick;
}

// Clears row r of every seat and asks for each seat's input of its tick.
void fill_row(HvntRollback* rb, uint32_t r, uint32_t tick) {
    for (uint32_t seat = 0; seat < rb->cfg.seats; ++seat) {
        HvntInputFrame& dst = row(rb, r, seat);
        // The tick is set even when no input arrives, so an absent row still names its place in
        // the span.
        dst = HvntInputFrame{};
        dst.tick = tick;
        HvntInputFrame got{};
        const bool ok = rb->cb.input_row(rb->cb.user, seat, tick, &got);
        // The local seat's input is taken as the callback gives it, predicted or not, and sets no
        // fill bit, because completeness is only asked of peers.
        if (seat == rb->cfg.local_seat) {
            if (ok) {
                dst = got;
                dst.tick = tick;
            }
        } else if (ok && confirmed(got)) {
            // A peer's input enters only when confirmed. Otherwise the row stays absent and
            // unmarked until a later re-sign or the peer's own seal rows supply it.
            dst = got;
            dst.tick = tick;
            set_fill(rb, seat, r);
        }
    }
}

// The row contents stay in memory, but a span of 0 and the cleared flag keep the lookups from
// reading them.
void unseal(HvntRollback* rb) {
    rb->sealed = 0;
    rb->span = 0;
    std::memset(rb->fill_mask, 0, sizeof rb->fill_mask);
}

bool phase_allows_extend(uint32_t phase) {
    return phase != HVNT_RB_IDLE && phase != HVNT_RB_COMMITTED && phase != HVNT_RB_ABORTED;
}

}  // namespace

extern "C" {

// Returns null when a required callback is missing, the seats do not fit or memory runs out. The
// config is clamped before the seat check and the allocation, since both use the corrected values.
// A local seat equal to the seat count is accepted: that is an observer, who owns no column among
// the playing seats.
HvntRollback* hvnt_rb_create(const HvntRollbackConfig* config, const HvntRollbackCallbacks* callbacks) {
    if (!config || !callbacks || !callbacks->load_state || !callbacks->advance_sim || !callbacks->input_row)
        return nullptr;
    const HvntRollbackConfig cfg = clamped(*config);
    if (cfg.seats < cfg.local_seat) return nullptr;
    auto* rb = new (std::nothrow) HvntRollback{};
    if (!rb) return nullptr;
    rb->rows = new (std::nothrow) HvntInputFrame[size_t(cfg.span_capacity) * HVNT_RB_SEATS]{};
    if (!rb->rows) {
        delete rb;
        return nullptr;
    }
    rb->cfg = cfg;
    rb->cb = *callbacks;
    // Zero is a real seat, so "no corrected seat" needs -1.
    rb->corrected_seat = -1;
    return rb;
}

void hvnt_rb_destroy(HvntRollback* rb) {
    if (!rb) return;
    delete[] rb->rows;
    delete rb;
}

void hvnt_rb_session_reset(HvntRollback* rb) {
    if (!rb) return;
    rb->phase = HVNT_RB_IDLE;
    rb->epoch_id = rb->mismatch_tick = rb->load_tick = rb->target_tick = 0;
    rb->corrected_seat = -1;
    rb->local_origin = rb->from_peer_notify = rb->corr_flags = 0;
    unseal(rb);
    rb->seal_base_tick = 0;
    rb->event_head = rb->event_tail = 0;
}

uint32_t hvnt_rb_get_phase(const HvntRollback* rb) { return rb ? rb->phase : 0; }
uint32_t hvnt_rb_get_epoch_id(const HvntRollback* rb) { return rb ? rb->epoch_id : 0; }
uint32_t hvnt_rb_get_mismatch_tick(const HvntRollback* rb) { return rb ? rb->mismatch_tick : 0; }
uint32_t hvnt_rb_get_load_tick(const HvntRollback* rb) { return rb ? rb->load_tick : 0; }
uint32_t hvnt_rb_get_target_tick(const HvntRollback* rb) { return rb ? rb->target_tick : 0; }
int hvnt_rb_get_corrected_slot(const HvntRollback* rb) { return rb ? rb->corrected_seat : -1; }
bool hvnt_rb_is_from_peer_notify(const HvntRollback* rb) { return rb && rb->from_peer_notify; }
uint8_t hvnt_rb_get_corr_flags(const HvntRollback* rb) { return rb ? rb->corr_flags : 0; }
// Bit 0 of the correction flags is the light-tip recommendation, set when the episode begins.
bool hvnt_rb_recommend_light_tip(const HvntRollback* rb) { return rb && (rb->corr_flags & 1); }
uint32_t hvnt_rb_get_tip_runway(const HvntRollback* rb) { return rb ? rb->cfg.tip_runway : 0; }
uint32_t hvnt_rb_get_tip_seal_slack(const HvntRollback* rb) { return rb ? rb->cfg.tip_seal_slack : 0; }
uint32_t hvnt_rb_get_light_tip_max_depth(const HvntRollback* rb) {
    return rb ? rb->cfg.light_tip_max_depth : 16;
}
bool hvnt_rb_inputs_sealed(const HvntRollback* rb) { return rb && rb->sealed; }
uint32_t hvnt_rb_get_seal_span(const HvntRollback* rb) { return rb ? rb->span : 0; }
uint32_t hvnt_rb_get_seal_base_tick(const HvntRollback* rb) { return rb ? rb->seal_base_tick : 0; }
uint32_t hvnt_rb_resolved_through(const HvntRollback* rb) { return rb ? rb->resolved_through : 0; }

bool hvnt_rb_is_active(const HvntRollback* rb) { return rb && rb->phase != HVNT_RB_IDLE; }
// A range test, so it depends on the numeric order of the phases from AWAITING_BASELINE to VERIFY.
bool hvnt_rb_is_resimulating(const HvntRollback* rb) {
    return rb && rb->phase >= HVNT_RB_AWAITING_BASELINE && rb->phase <= HVNT_RB_VERIFY;
}
bool hvnt_rb_is_tip_holding(const HvntRollback* rb) { return rb && rb->phase == HVNT_RB_TIP_HOLD; }
bool hvnt_rb_is_observer(const HvntRollbackConfig* config) {
    return config && config->local_seat >= config->seats;
}

bool hvnt_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved_through,
                                       uint32_t max_depth) {
    // The order of the two tests matters: once target is known not to be below load, the unsigned
    // subtraction cannot wrap.
    if (target < load || target - load > max_depth) return false;
    // With nothing resolved yet, only a depth of up to 2 qualifies: load 10 and target 12 pass,
    // target 13 does not. Afterwards the load tick must not lie before the resolved mark.
    return resolved_through ? load >= resolved_through : target - load <= 2;
}

bool hvnt_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved_through) {
    return hvnt_rb_is_light_tip_candidate_ex(load, target, resolved_through, 16);
}

// Takes the later of the two ticks and adds the seal slack: mismatch 100, sim 105 and slack 2 give
// 107. Near the top of the range the slack is left off rather than wrapping to a small tick.
uint32_t hvnt_rb_suggest_target(const HvntRollback* rb, uint32_t mismatch, uint32_t sim) {
    const uint32_t t = mismatch > sim ? mismatch : sim;
    if (!rb) return t;
    const uint32_t slack = rb->cfg.tip_seal_slack;
    return t > 0xFFFFFFFFu - slack ? t : t + slack;
}

// Overwrites the previous episode whatever its phase, and returns 0 only for null arguments.
// `resolved_through` is kept, since the light-tip test below compares against it.
int hvnt_rb_begin_episode(HvntRollback* rb, const HvntRollbackBegin* b) {
    if (!rb || !b) return 0;
    rb->epoch_id = b->epoch_id;
    rb->mismatch_tick = b->mismatch_tick;
    rb->load_tick = b->load_tick;
    rb->target_tick = b->target_tick;
    rb->corrected_seat = b->corrected_seat;
    rb->local_origin = b->local_origin;
    rb->from_peer_notify = b->from_peer_notify;
    rb->corr_flags = b->corr_flags;
    // Only an episode not started by a peer's notice is judged here; for the others the flags are
    // kept exactly as given.
    if (!b->from_peer_notify &&
        hvnt_rb_is_light_tip_candidate_ex(b->load_tick, b->target_tick, rb->resolved_through,
                                          rb->cfg.light_tip_max_depth))
        rb->corr_flags |= 1;
    unseal(rb);
    rb->phase = HVNT_RB_SEALING;
    return 1;
}

// Does not check that the move follows from the current phase; it only refuses values above
// ABORTED. An aborted episode settles its target tick just as a committed one does.
int hvnt_rb_set_phase(HvntRollback* rb, uint32_t phase) {
    if (!rb || phase > HVNT_RB_ABORTED) return 0;
    rb->phase = phase;
    if (phase == HVNT_RB_COMMITTED || phase == HVNT_RB_ABORTED) raise_resolved(rb, rb->target_tick);
    return 1;
}

int hvnt_rb_on_post_diverge(HvntRollback* rb) { return hvnt_rb_set_phase(rb, HVNT_RB_VERIFY); }
int hvnt_rb_on_post_match(HvntRollback* rb) { return hvnt_rb_set_phase(rb, HVNT_RB_COMMITTED); }

// Reached only from VERIFY with a seal in place. The target counts as resolved already, but the
// seal is kept, so the span can still be extended.
bool hvnt_rb_enter_tip_hold(HvntRollback* rb) {
    if (!rb || rb->phase != HVNT_RB_VERIFY || !rb->sealed) return false;
    raise_resolved(rb, rb->target_tick);
    rb->phase = HVNT_RB_TIP_HOLD;
    return true;
}

// Copies the inputs of ticks first to last, both included, and makes last the new target. The old
// seal is dropped before the range is checked, so a refused call leaves the episode unsealed.
int hvnt_rb_seal_inputs(HvntRollback* rb, uint32_t first, uint32_t last) {
    if (!rb) return 0;
    unseal(rb);
    // The difference is one less than the row count: 100 to 107 needs 8 rows, so a capacity of 8
    // accepts it and 7 does not.
    if (last < first || last - first >= rb->cfg.span_capacity) return 0;
    rb->seal_base_tick = first;
    for (uint32_t r = 0; r <= last - first; ++r) fill_row(rb, r, first + r);
    rb->span = last - first + 1;
    // Set after the rows are filled, so the callback never runs with a half-filled table marked as
    // sealed.
    rb->sealed = 1;
    rb->target_tick = last;
    return 1;
}

// A target already covered is accepted. A later one must fit the table counted from the seal's
// base: base 100 with capacity 16 allows up to 115.
bool hvnt_rb_can_extend_target(const HvntRollback* rb, uint32_t new_target) {
    if (!rb || !rb->sealed || !phase_allows_extend(rb->phase)) return false;
    return new_target <= rb->target_tick ||
           (rb->seal_base_tick <= new_target && new_target - rb->seal_base_tick < rb->cfg.span_capacity);
}

int hvnt_rb_extend_target(HvntRollback* rb, uint32_t new_target) {
    if (!hvnt_rb_can_extend_target(rb, new_target)) return 0;
    if (new_target > rb->target_tick) {
        const uint32_t last_row = new_target - rb->seal_base_tick;
        // Starts at the old span, so rows already sealed, including those received from peers, are
        // left untouched.
        for (uint32_t r = rb->span; r <= last_row; ++r) fill_row(rb, r, rb->seal_base_tick + r);
        rb->span = last_row + 1;
        rb->target_tick = new_target;
    }
    // A verification under way goes back to replay, as the target may now include ticks that were
    // not replayed.
    if (rb->phase == HVNT_RB_VERIFY) rb->phase = HVNT_RB_REPLAY;
    return 1;
}

// Asks again for one seat's input over a tick range, both ends included, to pick up input that
// arrived after sealing. Ticks outside the sealed span are ignored, and 1 means the arguments were
// valid, not that a row changed.
int hvnt_rb_resign_slot_range(HvntRollback* rb, uint32_t seat, uint32_t from, uint32_t to) {
    if (!rb || !rb->sealed || seat >= HVNT_RB_SEATS || to < from) return 0;
    for (uint32_t r = 0; r < rb->span; ++r) {
        const uint32_t tick = rb->seal_base_tick + r;
        if (tick < from || tick > to) continue;
        HvntInputFrame got{};
        if (!rb->cb.input_row(rb->cb.user, seat, tick, &got)) continue;
        HvntInputFrame& dst = row(rb, r, seat);
        // An unconfirmed answer for a peer leaves the existing row alone, so a guess cannot
        // replace what was sealed.
        if (seat == rb->cfg.local_seat || confirmed(got)) {
            dst = got;
            dst.tick = tick;
        }
        if (confirmed(got)) set_fill(rb, seat, r);
    }
    return 1;
}

// The lower bound is tested before subtracting, since a tick before the base would wrap to a huge
// row number. It also covers a null engine for the lookups below.
bool hvnt_rb_tick_in_sealed_span(const HvntRollback* rb, uint32_t tick) {
    return rb && rb->sealed && tick >= rb->seal_base_tick && tick - rb->seal_base_tick < rb->span;
}

// The row is copied to `out` even when it is absent; the return value is its `present` field.
int hvnt_rb_get_sealed_frame(const HvntRollback* rb, uint32_t seat, uint32_t tick, HvntInputFrame* out) {
    if (seat >= HVNT_RB_SEATS || !hvnt_rb_tick_in_sealed_span(rb, tick)) return 0;
    const HvntInputFrame& f = row(rb, tick - rb->seal_base_tick, seat);
    if (out) *out = f;
    return f.present;
}

bool hvnt_rb_seat_row_authoritative(const HvntRollback* rb, uint32_t seat, uint32_t tick) {
    if (seat >= HVNT_RB_SEATS || !hvnt_rb_tick_in_sealed_span(rb, tick)) return false;
    const uint32_t r = tick - rb->seal_base_tick;
    const HvntInputFrame& f = row(rb, r, seat);
    // The local seat never waits for a peer, so its row counts as soon as it is present. For the
    // others a fill bit or a confirmed row is enough.
    if (seat == rb->cfg.local_seat) return f.present;
    if (fill_bit(rb, seat, r)) return true;
    return confirmed(f);
}

bool hvnt_rb_peer_seal_rows_complete(const HvntRollback* rb, uint32_t seat) {
    if (!rb || seat >= HVNT_RB_SEATS) return false;
    // Builds one bit per sealed row: a span of 5 wants 0x1F. A span of 64 needs its own case,
    // because shifting a 64-bit value by 64 is undefined.
    const uint64_t want = rb->span >= 64 ? ~uint64_t(0) : (uint64_t(1) << rb->span) - 1;
    return (rb->fill_mask[seat] & want) == want;
}

// Gives the seats whose rows must come from elsewhere. With 4 seats, local seat 1 and no seat
// mask, 0x0F loses bit 1 and becomes 0x0D. A zero seat mask means no restriction, and an observer
// has no bit to remove.
uint32_t hvnt_rb_expected_peer_mask(const HvntRollbackConfig* c) {
    if (!c) return 0;
    const uint32_t seats = c->seats >= 1 && c->seats <= 8 ? c->seats : 8;
    uint32_t mask = (seats >= 8 ? 0xFFu : (1u << seats) - 1);
    if (c->seat_mask) mask &= c->seat_mask;
    if (c->local_seat < seats) mask &= ~(1u << c->local_seat);
    return mask & 0xFFu;
}

bool hvnt_rb_all_peer_seal_rows_complete(const HvntRollback* rb) {
    if (!rb || !rb->sealed) return false;
    const uint32_t mask = hvnt_rb_expected_peer_mask(&rb->cfg);
    for (uint32_t seat = 0; seat < HVNT_RB_SEATS; ++seat)
        if ((mask >> seat) & 1 && !hvnt_rb_peer_seal_rows_complete(rb, seat)) return false;
    return true;
}

int hvnt_rb_apply_peer_seal_rows(HvntRollback* rb, uint32_t epoch_id, uint32_t base, uint32_t target,
                                 uint32_t seat, uint32_t first_row, const HvntInputFrame* rows,
                                 uint32_t count) {
    // Row numbers count from the seal's base, so rows sealed under another epoch or base would
    // land on the wrong ticks. A target short of ours is refused as well.
    if (!rb || !rb->sealed || !rows || seat >= HVNT_RB_SEATS || epoch_id != rb->epoch_id ||
        base != rb->seal_base_tick || target < rb->target_tick)
        return 0;
    // Extending comes before the merge because it enlarges `span`, which limits the rows written
    // below.
    if (target > rb->target_tick && !hvnt_rb_extend_target(rb, target)) return 0;
    // Rows past the span are dropped: span 10, first row 8 and count 5 write only rows 8 and 9.
    // Testing `first_row` first keeps the subtraction from wrapping.
    for (uint32_t k = 0; k < count && first_row < rb->span && k < rb->span - first_row; ++k) {
        const HvntInputFrame& in = rows[k];
        if (!in.present) continue;
        const uint32_t r = first_row + k;
        // Marked before the guess test, so the row counts as reported even when our confirmed
        // input is kept.
        set_fill(rb, seat, r);
        HvntInputFrame& dst = row(rb, r, seat);
        if (in.predicted && confirmed(dst)) continue;  // a guess never overwrites a real input
        dst = in;
        // The tick comes from the row's position, not from the incoming frame.
        dst.tick = base + r;
    }
    return 1;
}

// A first row at or past the end succeeds with a count of 0, so a caller can advance by the
// returned count until nothing is left.
int hvnt_rb_export_seal_rows_chunk(const HvntRollback* rb, uint32_t seat, uint32_t first_row,
                                   uint32_t max_rows, HvntInputFrame* out_rows, uint32_t* out_count) {
    if (!rb || !rb->sealed || seat >= HVNT_RB_SEATS || !out_rows || !out_count) return 0;
    uint32_t n = 0;
    if (first_row < rb->span) {
        n = rb->span - first_row;
        if (n > max_rows) n = max_rows;
        for (uint32_t k = 0; k < n; ++k) out_rows[k] = row(rb, first_row + k, seat);
    }
    *out_count = n;
    return 1;
}

void hvnt_rb_set_peer_convergence(HvntRollback* rb, uint32_t tick) {
    if (rb) raise_resolved(rb, tick);
}

// The only way to lower the resolved mark; a tick at or above it changes nothing.
void hvnt_rb_demote_resolved_through(HvntRollback* rb, uint32_t tick) {
    if (rb && tick < rb->resolved_through) rb->resolved_through = tick;
}

void hvnt_rb_commit_promote_sealed(HvntRollback* rb) {
    if (rb) raise_resolved(rb, rb->target_tick);
}

// Copies a fixed number of bytes whatever the event is, so the caller's buffer must be at least
// that large. The same holds for the output of the drain call.
int hvnt_rb_enqueue_event(HvntRollback* rb, const void* event) {
    if (!rb || !event) return 0;
    const uint32_t next = (rb->event_tail + 1) % HVNT_RB_EVENT_SLOTS;
    if (next == rb->event_head) return 0;  // full: the new event is dropped
    std::memcpy(rb->events[rb->event_tail], event, HVNT_RB_EVENT_BYTES);
    rb->event_tail = next;
    return 1;
}

int hvnt_rb_drain_next_event(HvntRollback* rb, void* out) {
    if (!rb || !out || rb->event_head == rb->event_tail) return 0;
    std::memcpy(out, rb->events[rb->event_head], HVNT_RB_EVENT_BYTES);
    rb->event_head = (rb->event_head + 1) % HVNT_RB_EVENT_SLOTS;
    return 1;
}

bool hvnt_rb_has_pending_events(const HvntRollback* rb) { return rb && rb->event_head != rb->event_tail; }

// Hands the decision to the input contract with its default parameters. Only bit 0 of `flags` is
// passed on, and the engine serves only for the null check.
int hvnt_rb_decide_stick_replace(const HvntRollback* rb, const HvntInputContractFrame* held,
                                 const HvntInputContractFrame* incoming, int flags) {
    if (!rb) return HVNT_IC_SIGNIFICANT;
    HvntInputContractParams p;
    hvnt_input_contract_params_init_defaults(&p);
    return hvnt_input_contract_stick_replace_decide(held, incoming, flags & 1, &p, nullptr);
}

}  // extern "C"
