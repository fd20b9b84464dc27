// netplay_wire_reconcile.cpp — settling predicted remote inputs when the real ones arrive (see
// netplay_wire_reconcile.h): promote when the prediction was right or the difference is absorbed,
// otherwise ask the rollback controller to rewind to the tick.
#include "runtime/netplay/netplay_wire_reconcile.h"

#include <cstring>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_contract.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_sched.h"
#include "vessik_byte_order.h"

using namespace psx_rb;

namespace {

// Compares the predicted input of each remote seat with what has arrived on the wire and decides
// whether history alone can be corrected or the simulation must rewind. Each pump tries a
// postponed rewind, settles recent ticks seat by seat, looks past a held tip, logs a summary and
// finally flushes confirmed frame commits. During a sweep, cooldown or lockstep, settling corrects
// history only, and a wrong completed tick is noted for a later rewind. The input history in g_b
// is shared with the rest of the rollback, while s_rc carries the log folding and the in-flight
// guard between pumps.
constexpr uint32_t kWindow = 64;

// What one pump counted, with the first case of each kind for the summary.
struct Count {
    // `n` counts every case, but the other fields describe only the first. `pub` is the button
    // word history held and `wire` the one that arrived.
    uint32_t n, tick;
    int seat;
    uint16_t pub, wire;
    void note(uint32_t t, int s, uint16_t p, uint16_t w) {
        if (!n++) tick = t, seat = s, pub = p, wire = w;
    }
};

struct PumpCounts {
    Count hc_silent, no_resim, soft, rewind, contract;
    uint32_t opened, refused;
    const char* reason;
};

struct ReconcileState {
    int hc_silent = -1;  // PSX_RB_HC_SILENT, read at the first button difference
    // Matches no ordinary tick, so the first summary is not folded away.
    uint32_t summary_tick = 0xFFFFFFFFu;
    uint32_t suppressed = 0;
    // Set while a rewind is being opened, so code reached from that call cannot ask for a second
    // one.
    uint32_t in_flight = 0;
    uint32_t coalesce_tip = 0, coalesce_edge = 0, coalesce_repeats = 0;  // the last coalesce-ahead line
};
ReconcileState s_rc;

bool hc_silent_on() {
    if (s_rc.hc_silent < 0) {
        s_rc.hc_silent = vessik_env_record().netplay.rb_hc_silent.value_or(true) ? 1 : 0;
        rb_log("vessik: rb hc-silent promote %s (button mispredict + hash_confirm through tick → hist only; "
               "PSX_RB_HC_SILENT=0 disables)",
               s_rc.hc_silent ? "ON" : "OFF");
    }
    return s_rc.hc_silent != 0;
}

// Without a hash confirmer nothing counts as confirmed, which keeps mismatches on the paths that
// may rewind.
bool confirmed_through(uint32_t tick) { return g_b.hash_confirm && hvnt_hc_confirm_through(g_b.hash_confirm, tick); }

// R: the peer's input at `wire` as the history frame of `tick`; false without wire input.
bool wire_frame(HvntSession* s, int seat, uint32_t wire, uint32_t tick, HvntInputFrame* out) {
    HvntInputPacket pkt{};
    // No packet for this tick yet: the caller leaves the prediction standing and looks again on a
    // later pump.
    if (hvnt_session_peek_remote_input(s, seat, wire, &pkt) != 1) return false;
    // A packet that is marked invalid or shorter than 8 bytes counts as this neutral pad: all
    // buttons released and sticks centred.
    PsxNetPad pad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
    if (pkt.valid && pkt.len >= 8) {
        pad.buttons = vessik_le16(pkt.data);
        std::memcpy(pad.axes, pkt.data + 2, 4);
        // A pad type of 4 or more is read as 0.
        pad.pad_type = pkt.data[6] >= 4 ? 0 : pkt.data[6];
    }
    psx_netplay_normalize_pad(&pad);
    // Stamped with the simulation tick, not the wire tick, because history is looked up by the
    // former.
    netplay_ih_pad_to_frame(&pad, tick, 0, out);
    return true;
}

struct Diff {
    // These three are true when the two frames agree, unlike the two flags below, which report a
    // difference.
    bool extras, buttons, sticks;
    bool missed_press, release_only;
    bool identical() const { return extras && buttons && sticks; }
};

Diff diff_of(const HvntInputFrame& l, const HvntInputFrame& r) {
    Diff d{};
    d.extras = l.mode == r.mode && l.rx == r.rx && l.ry == r.ry;
    d.buttons = l.buttons == r.buttons;
    d.sticks = l.lx == r.lx && l.ly == r.ly;
    // Buttons are active low, so this finds presses in the real input that the held frame lacked:
    // ffff against fff7 is a missed press.
    d.missed_press = (l.buttons & ~r.buttons & 0xFFFF) != 0;
    // True only when something was released and nothing pressed: fff7 against ffff qualifies, but
    // fff7 against ffef releases one button and presses another, so it counts as a missed press.
    d.release_only = !d.buttons && !d.missed_press && (r.buttons & ~l.buttons & 0xFFFF) != 0;
    return d;
}

// The contract's promote gate: the digests already agree through the tick.
struct GateUser {
    const HvntHashConfirm* hc;
    uint32_t tick;
};
bool promote_gate(void* user) { return np_hash_confirm_promote_gate(static_cast<const GateUser*>(user)) != 0; }

bool contract_absorbs(const HvntInputFrame& l, const HvntInputFrame& r, uint32_t tick, int strict) {
    HvntInputContractParams params{};
    hvnt_input_contract_params_init_defaults(&params);
    // Lives on this stack frame, and the hooks point at it only for the decision call below.
    GateUser gate{g_b.hash_confirm, tick};
    HvntInputContractHooks hooks{};
    hooks.user = &gate;
    hooks.accept_predicted = promote_gate;
    HvntInputContractFrame held{}, incoming{};
    hvnt_ih_frame_to_contract(&l, &held);
    hvnt_ih_frame_to_contract(&r, &incoming);
    return hvnt_input_contract_stick_replace_decide(&held, &incoming, strict, &params, &hooks) > 1;
}

void promote(int seat, const HvntInputFrame& r) { hvnt_ih_promote(g_b.input_history, seat, &r); }

// After a pure release the predictions ahead may still repeat the old hold, so they are corrected
// as well. A missed press or a stick change does not spread forward.
void promote_and_scrub(int seat, uint32_t tick, const HvntInputFrame& r, const Diff& d) {
    promote(seat, r);
    if (d.sticks && d.release_only) np_scrub_ahead_predicted(uint32_t(seat), tick, &r);
}

void rewind_request(int seat, uint32_t tick, const HvntInputFrame& l, const HvntInputFrame& r, const Diff& d,
                    PumpCounts& c) {
    if (s_rc.in_flight) return;
    s_rc.in_flight = 1;
    c.rewind.note(tick, seat, l.buttons, r.buttons);
    // History takes the real input before the rewind is requested, so the replay reads the
    // corrected frame.
    promote_and_scrub(seat, tick, r, d);
    if (psx_netplay_rb_begin_rewind(tick, seat)) {
        ++c.opened;
        np_rewind_began_void_running_frame();
    } else {
        ++c.refused;
        // The held episode must not commit quietly past a correction it could not take.
        if (psx_netplay_rb_tip_holding()) psx_netplay_rb_tip_hold_block_quiet(1);
    }
    s_rc.in_flight = 0;
}

// One predicted tick of a remote seat against its wire input.
void settle(HvntSession* s, int seat, uint32_t i, uint32_t sim, bool promote_only, const char* only_reason,
            PumpCounts& c) {
    HvntInputFrame l{}, r{};
    // Settled ticks are no longer predicted, so scanning the same window on every pump costs them
    // one lookup and cannot count them twice.
    if (!hvnt_ih_get(g_b.input_history, seat, i, &l) || !l.present || !l.predicted) return;
    if (!wire_frame(s, seat, np_sched_wire_for_sim(i), i, &r)) return;
    const Diff d = diff_of(l, r);
    if (d.identical()) {
        promote(seat, r);
        return;
    }
    if (i < sim) {
        const bool confirmed = confirmed_through(i);
        // The tick was completed with wrong input and its digests are not confirmed, so frame
        // commits are taken back to it before any way of settling it is chosen.
        if (!confirmed) np_frame_commit_rewind_to(i);
        // Matching digests show that the wrong buttons did not alter the state through this tick,
        // so correcting history is enough.
        if (d.extras && !d.buttons && hc_silent_on() && confirmed) {
            promote_and_scrub(seat, i, r, d);
            c.hc_silent.note(i, seat, l.buttons, r.buttons);
            return;
        }
        // The depth of the miss: with the simulation at 500 and a wrong tick 497 it is 3. Silent
        // promotions have already returned and are not counted.
        np_sched_note_mispredict(sim - i);
        if (promote_only) {
            promote(seat, r);
            // The simulation still holds the result of the wrong input, so the tick is kept for
            // deferred_rewind once rewinds are allowed again.
            np_deferred_rewind_note(i, seat);
            // The reason is fixed by the first case, like the tick and buttons it is printed with.
            if (!c.no_resim.n && !c.reason) c.reason = only_reason;
            c.no_resim.note(i, seat, l.buttons, r.buttons);
            return;
        }
        // On a completed tick a difference in mode or right stick is never offered to the contract
        // and goes straight to a rewind.
        if (d.extras && contract_absorbs(l, r, i, 1)) {
            promote_and_scrub(seat, i, r, d);
            c.contract.note(i, seat, l.buttons, r.buttons);
            return;
        }
    } else {
        // Here `i` equals `sim`, the tick still in progress, so the miss has no depth and needs no
        // deferred rewind.
        np_sched_note_mispredict(0);
        if (promote_only) {
            promote(seat, r);
            if (!c.no_resim.n && !c.reason) c.reason = only_reason;
            c.no_resim.note(i, seat, l.buttons, r.buttons);
            return;
        }
        if (contract_absorbs(l, r, i, 0)) {
            promote_and_scrub(seat, i, r, d);
            c.contract.note(i, seat, l.buttons, r.buttons);
            return;
        }
    }
    // Nothing absorbed the mismatch. While the FMV defer window or the unlock grace is open, so is
    // the lockstep window, which makes the pump promote-only: no FMV case reaches this point.
    rewind_request(seat, i, l, r, d, c);
}

void log_coalesce(uint32_t tip, uint32_t edge, int seat, uint16_t tip_buttons) {
    // Repeats of the same tip and edge are only counted; the total is logged when a different pair
    // arrives.
    if (tip == s_rc.coalesce_tip && edge == s_rc.coalesce_edge) {
        ++s_rc.coalesce_repeats;
        return;
    }
    if (s_rc.coalesce_repeats) {
        rb_log("vessik: rb tip-hold coalesce-ahead (suppressed %u repeats)", s_rc.coalesce_repeats);
        s_rc.coalesce_repeats = 0;
    }
    s_rc.coalesce_tip = tip;
    s_rc.coalesce_edge = edge;
    rb_log("vessik: rb tip-hold coalesce-ahead tip=%u edge=%u slot=%d tip_btn=%04x", tip, edge, seat, tip_buttons);
}

// While the tip is held, the peers' inputs past it are taken in up to the first one that differs
// from the tip frame, so that the held episode absorbs that edge instead of a later new episode.
void coalesce_ahead(HvntSession* s) {
    if (s_rc.in_flight || !psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending() ||
        psx_netplay_rb_is_resimulating())
        return;
    const uint32_t tip = psx_netplay_rb_episode_target();
    const int runway = psx_netplay_rb_tip_runway();
    // A target of 0 is taken as no tip at all.
    if (!tip || runway <= 0) return;
    const int seats = rb_seat_count();
    for (int seat = 0; seat < seats; ++seat) {
        HvntInputFrame at{}, edge_frame{};
        if (uint32_t(seat) == rb_local_seat() || !hvnt_ih_get(g_b.input_history, seat, tip, &at) || !at.present)
            continue;
        uint32_t edge = 0;
        for (uint32_t e = tip + 1; e <= tip + uint32_t(runway); ++e) {
            // Stops at the first gap in the wire input, so an edge is accepted only when every
            // tick before it has arrived.
            if (!wire_frame(s, seat, np_sched_wire_for_sim(e), e, &edge_frame)) break;
            if (!diff_of(at, edge_frame).identical()) {
                edge = e;
                break;
            }
        }
        if (!edge) continue;
        // With the tip at 600 and the first difference at 603, ticks 601..603 all become real
        // input, so the run up to the edge contains no guess.
        for (uint32_t j = tip + 1; j <= edge; ++j) {
            HvntInputFrame r{};
            if (!wire_frame(s, seat, np_sched_wire_for_sim(j), j, &r)) break;
            promote(seat, r);
        }
        const Diff d = diff_of(at, edge_frame);
        if (d.sticks && d.release_only) np_scrub_ahead_predicted(uint32_t(seat), edge, &edge_frame);
        log_coalesce(tip, edge, seat, at.buttons);
        // A rewind to the edge is tried only when the held episode cannot be extended. The first
        // seat for which either succeeds ends the pass.
        if (psx_netplay_rb_tip_extend(edge, seat) || psx_netplay_rb_begin_rewind(edge, seat)) {
            np_rewind_began_void_running_frame();
            return;
        }
        // Neither was possible, so the held episode must not commit quietly past this edge.
        psx_netplay_rb_tip_hold_block_quiet(1);
    }
}

void deferred_rewind() {
    uint32_t tick = 0;
    int32_t seat = -1;
    if (s_rc.in_flight || !np_deferred_rewind_take(&tick, &seat)) return;
    // The digests have since agreed through the tick, so the rewind is no longer needed and its
    // note is dropped.
    if (confirmed_through(tick)) {
        np_deferred_rewind_clear();
        return;
    }
    // An episode or load is under way; leaving without clearing the note lets a later pump try
    // again.
    if (psx_netplay_rb_active() || psx_netplay_rb_load_pending()) return;
    if (np_deferred_rewind_log_once())
        rb_log("vessik: rb deferred rewind t=%u slot=%d (completed-tick correction was promote-only in cooldown)", tick,
               seat);
    s_rc.in_flight = 1;
    const int began = psx_netplay_rb_begin_rewind(tick, seat);
    s_rc.in_flight = 0;
    // The note is cleared only once the rewind has begun; a refusal keeps it.
    if (began) {
        np_rewind_began_void_running_frame();
        np_deferred_rewind_clear();
    }
}

void summary(uint32_t sim, PumpCounts& c) {
    if (!(c.hc_silent.n || c.no_resim.n || c.soft.n || c.opened || c.refused)) return;
    // More pumps on the same tick are counted instead of logged, unless an episode opened or a
    // silent promotion happened.
    if (sim == s_rc.summary_tick && !c.opened && !c.hc_silent.n) {
        ++s_rc.suppressed;
        return;
    }
    if (s_rc.suppressed) {
        rb_log("vessik: rb wire diag (+%u similar pumps suppressed)", s_rc.suppressed);
        s_rc.suppressed = 0;
    }
    s_rc.summary_tick = sim;
    if (const Count& k = c.hc_silent; k.n)
        rb_log("vessik: rb wire hc-silent-promote sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x (digests matched "
               "through t — hist only, no resim)",
               sim, k.n, k.tick, k.seat, k.pub, k.wire);
    if (const Count& k = c.no_resim; k.n)
        rb_log("vessik: rb wire promote-no-resim sim=%u n=%u reason=%s first_t=%u slot=%d pub=%04x wire=%04x (hist ok; "
               "sim NOT rolled back — remote feels rejected)",
               sim, k.n, c.reason ? c.reason : "?", k.tick, k.seat, k.pub, k.wire);
    if (const Count& k = c.soft; k.n)
        rb_log("vessik: rb wire soft-promote release-only sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x%s%s", sim,
               k.n, k.tick, k.seat, k.pub, k.wire, c.reason ? " reason=" : "", c.reason ? c.reason : "");
    if (c.opened || c.refused) {
        const Count& k = c.rewind;
        rb_log("vessik: rb wire rewind-request sim=%u t=%u slot=%d pub=%04x wire=%04x → episode_open=%u "
               "begin_refused=%u contract_promote=%u",
               sim, k.tick, k.seat, k.pub, k.wire, c.opened, c.refused, c.contract.n);
    }
}

}  // namespace

extern "C" {

// Takes an opaque pointer because GateUser is local to this source file; a null gate or a null
// confirmer refuses the promotion.
int np_hash_confirm_promote_gate(const void* gate) {
    const GateUser* g = static_cast<const GateUser*>(gate);
    return g && g->hc && hvnt_hc_confirm_through(g->hc, g->tick) ? 1 : 0;
}

void np_rollback_reconcile_reset(void) {
    const int hc_silent = s_rc.hc_silent;  // a switch: read once per process
    s_rc = ReconcileState{};
    s_rc.hc_silent = hc_silent;
}

void np_rollback_reconcile_wire(void) {
    HvntSession* s = rb_session();
    if (!s || !g_b.input_history) return;
    const bool sweep = psx_netplay_rb_take_promote_sweep() != 0;
    const bool cooldown = psx_netplay_rb_rewind_suppressed() != 0;
    const bool lockstep = psx_netplay_rb_lockstep_no_invent() != 0;
    const bool promote_only = sweep || cooldown || lockstep;
    const char* only_reason = sweep ? "sweep" : cooldown ? "cooldown" : lockstep ? "fmv-lockstep" : nullptr;
    const uint32_t sim = hvnt_session_sim_tick(s);
    if (!promote_only) deferred_rewind();

    PumpCounts c{};
    const int seats = rb_seat_count();
    // The clamp keeps the start from wrapping early on. At tick 500 the scan runs over 436..500
    // with both ends included; at 64 or below it starts from 0.
    const uint32_t from = sim > kWindow ? sim - kWindow : 0;
    for (int seat = 0; seat < seats; ++seat) {
        // The local seat's input is not predicted from the wire, so only the other seats are
        // settled.
        if (uint32_t(seat) == rb_local_seat()) continue;
        for (uint32_t i = from; i <= sim; ++i) settle(s, seat, i, sim, promote_only, only_reason, c);
    }
    coalesce_ahead(s);
    summary(sim, c);
    // Comes last, after settling has taken commits back to unconfirmed wrong ticks; flushing
    // earlier would act before those corrections.
    np_flush_confirmed_frame_commits();
}

void np_scrub_ahead_predicted(uint32_t seat, uint32_t edge, const HvntInputFrame* frame) {
    HvntSession* s = rb_session();
    if (!s || !frame || !g_b.input_history) return;
    const uint32_t sim = hvnt_session_sim_tick(s);
    // Nine ticks past the current one, or just the current one if that sum would wrap.
    uint32_t end = sim + 9 < sim ? sim : sim + 9;
    // A held tip lets play run on for its runway: the scrub covers that stretch instead.
    if (psx_netplay_rb_tip_holding()) {
        const uint32_t held_end = psx_netplay_rb_episode_target() + uint32_t(psx_netplay_rb_tip_runway());
        end = held_end > sim ? held_end : sim;
    }
    uint32_t n = 0;
    // `edge < end` also covers the largest tick, where edge + 1 would wrap to 0. With the
    // simulation at 500, no held tip and an edge at 498, this visits 499..509.
    for (uint32_t j = edge + 1; edge < end && j <= end; ++j) {
        HvntInputFrame f{};
        // Only guesses are replaced; input that really arrived for a later tick stays as it is.
        if (!hvnt_ih_get(g_b.input_history, int(seat), j, &f) || !f.present || !f.predicted) continue;
        if (f.buttons == frame->buttons && f.lx == frame->lx && f.ly == frame->ly && f.mode == frame->mode &&
            f.rx == frame->rx && f.ry == frame->ry)
            continue;
        HvntInputFrame g = *frame;
        // The copy still carries the edge's tick number and would be filed under the wrong tick
        // without this.
        g.tick = j;
        g.predicted = 0;
        g.present = 1;
        if (hvnt_ih_promote(g_b.input_history, int(seat), &g)) ++n;
    }
    if (n)
        rb_log("vessik: rb scrub-ahead release slot=%d from=%u end=%u sim=%u n=%u btn=%04x", int(seat), edge, end, sim,
               n, frame->buttons);
}

}  // extern "C"
