// The rollback episode engine over a fake input binding: config clamps and observers, sealing
// limits, light tips, peer rows predicted against confirmed, extending from verify back to replay,
// the resolved-through tick, the event queue, no allocation after create, and one scripted episode
// between two engines exchanging their rows in chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_rollback.h"
#include "tests/netplay/counting_alloc.h"

namespace {

// One side's view of the inputs: its history (confirmed local frames, predicted remote ones).
struct Side {
    HvntInputHistory hist;
    int row_calls = 0;
    // The history is reset before a test can write to it, so a Side is ready as soon as it is
    // declared.
    Side() { hvnt_ih_reset(&hist, 2); }
};

// The engine fetches its rows through this callback, with `user` being the Side set in
// callbacks(). A result from the history other than exactly 1 counts as no row, which is how a
// test makes a fetch fail.
bool input_row(void* user, uint32_t seat, uint32_t tick, HvntInputFrame* out) {
    auto* s = static_cast<Side*>(user);
    ++s->row_calls;
    return hvnt_ih_get(&s->hist, int(seat), tick, out) == 1;
}
// There is no simulation behind these tests: loading and advancing just report success, and the
// tests move an episode along themselves with hvnt_rb_set_phase.
bool load_state(void*, uint32_t) { return true; }
bool advance_sim(void*) { return true; }

// The callbacks hold a bare pointer to the Side, so it must outlive the engine. The tests declare
// the Side before the Engine, and destruction in reverse order then ends the engine first.
HvntRollbackCallbacks callbacks(Side* side) {
    HvntRollbackCallbacks cb{};
    cb.user = side;
    cb.load_state = load_state;
    cb.advance_sim = advance_sim;
    cb.input_row = input_row;
    return cb;
}

// Fields not set here stay zero, among them span_capacity, tip_seal_slack and seat_mask. Several
// tests rely on what the engine makes of those zeros, such as a span capacity of 64.
HvntRollbackConfig config(uint32_t local_seat, uint32_t seats = 2) {
    HvntRollbackConfig c{};
    c.local_seat = local_seat;
    c.seats = seats;
    c.input_delay = 2;
    c.tip_runway = 24;
    c.light_tip_max_depth = 24;
    return c;
}

// `present` marks the row as existing at all, and `predicted` tells a guess from a real input. The
// engine treats the two kinds differently when rows are sealed or merged, so a test must set the
// flag on purpose.
HvntInputFrame pad(uint32_t tick, uint16_t buttons, uint8_t predicted = 0) {
    HvntInputFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.rx = f.ry = 0x80;
    f.predicted = predicted;
    f.present = 1;
    return f;
}

// Gives each seat and tick its own value, so a row stored under the wrong seat or tick shows up:
// seat 1 at tick 13 is 0xF10D. Only the low 8 bits of the tick are used, so ticks in one test must
// stay below 256 to be distinct.
uint16_t buttons_of(uint32_t seat, uint32_t tick) { return uint16_t(0xF000 | (seat << 8) | (tick & 0xFF)); }

// Seat `local` confirmed over first..last; the other seat predicted (its input held as 0xFFFF).
void fill_side(Side& s, uint32_t local, uint32_t first, uint32_t last) {
    // Both ends are included. The other seat is computed as 1 - local, so this works for seats 0
    // and 1 only.
    for (uint32_t t = first; t <= last; ++t) {
        const HvntInputFrame mine = pad(t, buttons_of(local, t));
        hvnt_ih_put(&s.hist, int(local), &mine);
        // 0xFFFF can't come from buttons_of for seat 0 or 1, so a guess that was never replaced is
        // told apart from a real input.
        const HvntInputFrame guess = pad(t, 0xFFFF, 1);
        hvnt_ih_put(&s.hist, int(1 - local), &guess);
    }
}

// The mismatch and load ticks are the same, so the episode starts right at the mispredicted tick.
// The epoch and load tick given here must be repeated when peer rows are applied, or the engine
// refuses them.
HvntRollbackBegin begin(uint32_t epoch, uint32_t load, uint32_t target, uint8_t from_peer = 0) {
    HvntRollbackBegin b{};
    b.epoch_id = epoch;
    b.mismatch_tick = load;
    b.load_tick = load;
    b.target_tick = target;
    b.corrected_seat = 1;
    b.from_peer_notify = from_peer;
    return b;
}

// Owns one engine handle and destroys it at the end of the scope, also when an ASSERT leaves the
// test early. Pass on the `rb` pointer rather than a copy of the Engine, because each copy would
// destroy the same handle.
struct Engine {
    HvntRollback* rb;
    explicit Engine(HvntRollback* r) : rb(r) {}
    ~Engine() { hvnt_rb_destroy(rb); }
};

TEST(HvntRollbackEngine, CreateClampsAndObservers) {
    Side side;
    const HvntRollbackCallbacks cb = callbacks(&side);
    HvntRollbackConfig c = config(3, 2);
    EXPECT_EQ(hvnt_rb_create(&c, &cb), nullptr) << "local seat above the seat count";
    // Seats count from 0, so with two seats the number 2 is no player. It is accepted as an
    // observer, while 3 was refused above.
    c.local_seat = 2;
    Engine observer(hvnt_rb_create(&c, &cb));
    ASSERT_NE(observer.rb, nullptr);
    EXPECT_TRUE(hvnt_rb_is_observer(&c));
    EXPECT_EQ(hvnt_rb_expected_peer_mask(&c), 0x3u) << "an observer awaits every seat";
    c.local_seat = 1;
    EXPECT_EQ(hvnt_rb_expected_peer_mask(&c), 0x1u);
    // The mask leaves only seat 1 in the match, and that is the local seat, so no peer remains to
    // wait for.
    c.seat_mask = 0x2;
    EXPECT_EQ(hvnt_rb_expected_peer_mask(&c), 0x0u);

    HvntRollbackCallbacks missing = cb;
    missing.input_row = nullptr;
    // A valid configuration again, so the null result below can only come from the missing
    // input_row callback. The engine made after the loop uses this same configuration.
    c = config(0);
    EXPECT_EQ(hvnt_rb_create(&c, &missing), nullptr);
    EXPECT_EQ(hvnt_rb_create(nullptr, &cb), nullptr);

    struct Case {
        uint32_t runway, slack, depth;
        uint32_t want_runway, want_slack, want_depth;
    };
    // A slack of 0 means the default, which is 2 with a runway and 0 without one; 0xFFFFFFFF asks
    // for no slack at all. A depth of 0 becomes 16. Too large values are cut: runway 50 to 32,
    // slack 20 to 8, depth 40 to 32.
    for (const Case k : {Case{24, 0, 24, 24, 2, 24}, Case{0, 0, 0, 0, 0, 16}, Case{50, 20, 40, 32, 8, 32},
                         Case{5, 0xFFFFFFFFu, 1, 5, 0, 1}}) {
        HvntRollbackConfig cc = config(0);
        cc.tip_runway = k.runway;
        cc.tip_seal_slack = k.slack;
        cc.light_tip_max_depth = k.depth;
        Engine e(hvnt_rb_create(&cc, &cb));
        ASSERT_NE(e.rb, nullptr);
        EXPECT_EQ(hvnt_rb_get_tip_runway(e.rb), k.want_runway);
        EXPECT_EQ(hvnt_rb_get_tip_seal_slack(e.rb), k.want_slack) << k.slack;
        EXPECT_EQ(hvnt_rb_get_light_tip_max_depth(e.rb), k.want_depth);
        EXPECT_EQ(hvnt_rb_get_phase(e.rb), 0u);
        EXPECT_EQ(hvnt_rb_get_corrected_slot(e.rb), -1);
    }
    Engine e(hvnt_rb_create(&c, &cb));
    // The later tick, 14, is moved on by two. Input delay and defaulted seal slack are both 2 in
    // this configuration, so the check doesn't show which of them is added.
    EXPECT_EQ(hvnt_rb_suggest_target(e.rb, 10, 14), 16u);
    EXPECT_EQ(hvnt_rb_suggest_target(e.rb, 0xFFFFFFFFu, 3), 0xFFFFFFFFu) << "no wrap";
    EXPECT_EQ(hvnt_rb_suggest_target(nullptr, 10, 14), 14u);
    EXPECT_EQ(hvnt_rb_get_corrected_slot(nullptr), -1);
    EXPECT_EQ(hvnt_rb_get_light_tip_max_depth(nullptr), 16u);
}

TEST(HvntRollbackEngine, SealLimits) {
    Side side;
    // The history reaches well past both ends of every span below, so a refused seal is due to the
    // span's limits and not to missing inputs.
    fill_side(side, 0, 50, 170);
    const HvntRollbackCallbacks cb = callbacks(&side);
    struct Case {
        uint32_t capacity, first, last;
        bool sealed;
        uint32_t span;
    };
    const Case cases[] = {
        {0, 100, 163, true, 64},   // 64 rows fit the default capacity
        {0, 100, 164, false, 0},   // 65 do not
        {0, 100, 100, true, 1},    // one tick
        {0, 100, 99, false, 0},    // backwards
        {10, 100, 109, true, 10},
        {10, 100, 110, false, 0},
        {65, 100, 163, true, 64},  // an out-of-range capacity is 64
    };
    for (const Case& k : cases) {
        HvntRollbackConfig c = config(0);
        c.span_capacity = k.capacity;
        Engine e(hvnt_rb_create(&c, &cb));
        // The episode begins with its target on its first tick; sealing then moves the target to
        // the last sealed tick, which is checked below.
        const HvntRollbackBegin b = begin(1, k.first, k.first);
        ASSERT_EQ(hvnt_rb_begin_episode(e.rb, &b), 1);
        EXPECT_EQ(hvnt_rb_seal_inputs(e.rb, k.first, k.last), k.sealed ? 1 : 0) << k.first << ".." << k.last;
        EXPECT_EQ(hvnt_rb_inputs_sealed(e.rb), k.sealed);
        EXPECT_EQ(hvnt_rb_get_seal_span(e.rb), k.span);
        // A refused seal leaves no rows to read back.
        if (!k.sealed) continue;
        EXPECT_EQ(hvnt_rb_get_target_tick(e.rb), k.last);
        HvntInputFrame f{};
        EXPECT_EQ(hvnt_rb_get_sealed_frame(e.rb, 0, k.last, &f), 1);
        EXPECT_EQ(f.buttons, buttons_of(0, k.last));
        EXPECT_EQ(hvnt_rb_get_sealed_frame(e.rb, 0, k.last + 1, &f), 0);
        EXPECT_EQ(hvnt_rb_get_sealed_frame(e.rb, 8, k.last, &f), 0);
        // One tick before the span is the case where an unsigned tick - first would wrap to a huge
        // number, so it must be rejected as well.
        EXPECT_FALSE(hvnt_rb_tick_in_sealed_span(e.rb, k.first - 1));
    }
}

// Nothing is sealed here and the Side stays empty: the recommendation depends on the ticks, the
// resolved tick and who started the episode, not on inputs.
TEST(HvntRollbackEngine, LightTipRecommendation) {
    Side side;
    const HvntRollbackCallbacks cb = callbacks(&side);
    const HvntRollbackConfig c = config(0);
    struct Case {
        uint32_t resolved, load, target;
        uint8_t from_peer;
        bool light;
    };
    const Case cases[] = {
        {0, 50, 52, 0, true},     // depth 2, nothing resolved yet
        {0, 50, 53, 0, false},    // depth 3
        {0, 50, 52, 1, false},    // a peer's episode keeps its own flags
        {40, 50, 74, 0, true},    // past everything agreed, within 24
        {40, 50, 75, 0, false},   // deeper than 24
        {60, 50, 52, 0, false},   // loads before what is already agreed
    };
    for (const Case& k : cases) {
        Engine e(hvnt_rb_create(&c, &cb));
        // Must come before the episode begins in this test, so that the recommendation is judged
        // against it. With 40 resolved, 50..74 has depth 24 and passes, while 50..75 has 25 and
        // doesn't; with 0 resolved the limit is depth 2.
        hvnt_rb_set_peer_convergence(e.rb, k.resolved);
        const HvntRollbackBegin b = begin(7, k.load, k.target, k.from_peer);
        ASSERT_EQ(hvnt_rb_begin_episode(e.rb, &b), 1);
        EXPECT_EQ(hvnt_rb_recommend_light_tip(e.rb), k.light) << k.resolved << " " << k.load << ".." << k.target;
        EXPECT_EQ(hvnt_rb_get_phase(e.rb), uint32_t(HVNT_RB_SEALING));
        EXPECT_EQ(hvnt_rb_is_from_peer_notify(e.rb), k.from_peer != 0);
    }
    EXPECT_TRUE(hvnt_rb_is_light_tip_candidate(10, 12, 0));
    // A target before the load tick is never light. In the next check the depth is 27 - 10 = 17,
    // one more than the 16 an engine gets by default.
    EXPECT_FALSE(hvnt_rb_is_light_tip_candidate(10, 9, 0));
    EXPECT_FALSE(hvnt_rb_is_light_tip_candidate(10, 27, 5));
}

TEST(HvntRollbackEngine, PeerRowsPredictedAgainstConfirmed) {
    Side side;
    fill_side(side, 0, 0, 100);
    // Seat 1's tick 12 really arrived here; the rest of seat 1 is a guess.
    const HvntInputFrame real = pad(12, 0x1111);
    // Promoting replaces the guess in the history with the confirmed input. It has to happen
    // before the seal, which takes its rows from the history as it then stands.
    hvnt_ih_promote(&side.hist, 1, &real);
    const HvntRollbackCallbacks cb = callbacks(&side);
    const HvntRollbackConfig c = config(0);
    Engine e(hvnt_rb_create(&c, &cb));
    const HvntRollbackBegin b = begin(3, 10, 10);
    hvnt_rb_begin_episode(e.rb, &b);
    ASSERT_EQ(hvnt_rb_seal_inputs(e.rb, 10, 14), 1);
    EXPECT_TRUE(hvnt_rb_seat_row_authoritative(e.rb, 0, 10)) << "the local seat's own row";
    EXPECT_FALSE(hvnt_rb_seat_row_authoritative(e.rb, 1, 10)) << "a predicted peer row is not final";
    EXPECT_TRUE(hvnt_rb_seat_row_authoritative(e.rb, 1, 12));
    // Complete means that the peer has sent its rows, so one confirmed row from the local history
    // isn't enough.
    EXPECT_FALSE(hvnt_rb_peer_seal_rows_complete(e.rb, 1));

    HvntInputFrame rows[5];
    // Row r stands for tick 10 + r. The tick 999 is wrong on purpose, to show below that the
    // engine sets the tick from the row's position.
    for (uint32_t r = 0; r < 5; ++r) rows[r] = pad(999, buttons_of(1, 10 + r));
    rows[2] = pad(12, 0x2222, 1);  // the peer's own guess for a tick we hold for real
    EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 4, 10, 14, 1, 0, rows, 5), 0) << "another epoch";
    EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 3, 11, 14, 1, 0, rows, 5), 0) << "another base";
    EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 3, 10, 13, 1, 0, rows, 5), 0) << "an older target";
    EXPECT_FALSE(hvnt_rb_peer_seal_rows_complete(e.rb, 1));
    // Epoch, base and target now all match the sealed episode. The three refusals above each had
    // one of them wrong and left the fill bits untouched.
    ASSERT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 3, 10, 14, 1, 0, rows, 5), 1);
    EXPECT_TRUE(hvnt_rb_peer_seal_rows_complete(e.rb, 1)) << "a predicted row still sets the fill bit";
    EXPECT_TRUE(hvnt_rb_all_peer_seal_rows_complete(e.rb));
    HvntInputFrame f{};
    hvnt_rb_get_sealed_frame(e.rb, 1, 12, &f);
    EXPECT_EQ(f.buttons, 0x1111) << "a guess never overwrites a confirmed row";
    hvnt_rb_get_sealed_frame(e.rb, 1, 13, &f);
    EXPECT_EQ(f.buttons, buttons_of(1, 13));
    EXPECT_EQ(f.tick, 13u) << "the tick is the row's, not the sender's";
    // Rows past the span and null rows are ignored without reading further.
    EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 3, 10, 14, 1, 4, rows, 5), 1);
    EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 3, 10, 14, 1, 0, nullptr, 5), 0);
    EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(e.rb, 3, 10, 14, 9, 0, rows, 5), 0);
}

// Extending keeps the rows already sealed and adds the new ones, but the added ticks haven't been
// simulated, so an episode already in verify must replay again.
TEST(HvntRollbackEngine, ExtendFromVerifyGoesBackToReplay) {
    Side side;
    fill_side(side, 0, 0, 200);
    const HvntRollbackCallbacks cb = callbacks(&side);
    const HvntRollbackConfig c = config(0);
    Engine e(hvnt_rb_create(&c, &cb));
    const HvntRollbackBegin b = begin(1, 100, 110);
    hvnt_rb_begin_episode(e.rb, &b);
    EXPECT_FALSE(hvnt_rb_can_extend_target(e.rb, 111)) << "not sealed yet";
    ASSERT_EQ(hvnt_rb_seal_inputs(e.rb, 100, 110), 1);
    hvnt_rb_set_phase(e.rb, HVNT_RB_VERIFY);
    EXPECT_TRUE(hvnt_rb_is_resimulating(e.rb));
    // The limit is the span capacity of 64 rows: 100..163 is exactly 64, and 164 would be the
    // 65th.
    EXPECT_TRUE(hvnt_rb_can_extend_target(e.rb, 163));
    EXPECT_FALSE(hvnt_rb_can_extend_target(e.rb, 164));
    ASSERT_EQ(hvnt_rb_extend_target(e.rb, 120), 1);
    EXPECT_EQ(hvnt_rb_get_phase(e.rb), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(hvnt_rb_get_seal_span(e.rb), 21u);
    EXPECT_EQ(hvnt_rb_get_target_tick(e.rb), 120u);
    HvntInputFrame f{};
    ASSERT_EQ(hvnt_rb_get_sealed_frame(e.rb, 0, 120, &f), 1) << "the new rows are filled";
    EXPECT_EQ(f.buttons, buttons_of(0, 120));
    hvnt_rb_set_phase(e.rb, HVNT_RB_VERIFY);
    // The span stays at 21 rows, 100..120, yet the phase still returns to replay. A caller can't
    // take an accepted extension to mean that the span grew.
    ASSERT_EQ(hvnt_rb_extend_target(e.rb, 115), 1) << "an earlier target keeps the span";
    EXPECT_EQ(hvnt_rb_get_phase(e.rb), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(hvnt_rb_get_seal_span(e.rb), 21u);
    // 100..200 would be 101 rows, over the capacity.
    EXPECT_EQ(hvnt_rb_extend_target(e.rb, 200), 0);
    hvnt_rb_set_phase(e.rb, HVNT_RB_ABORTED);
    // Tick 121 would fit the capacity, so it is the aborted phase alone that forbids the
    // extension.
    EXPECT_FALSE(hvnt_rb_can_extend_target(e.rb, 121));
    // An unknown phase number is refused and the current phase stays as it was.
    EXPECT_EQ(hvnt_rb_set_phase(e.rb, 8), 0);
    EXPECT_EQ(hvnt_rb_get_phase(e.rb), uint32_t(HVNT_RB_ABORTED));
}

TEST(HvntRollbackEngine, ResolvedThroughOnlyGrowsExceptWhenDemoted) {
    Side side;
    fill_side(side, 0, 0, 100);
    const HvntRollbackCallbacks cb = callbacks(&side);
    const HvntRollbackConfig c = config(0);
    Engine e(hvnt_rb_create(&c, &cb));
    hvnt_rb_set_peer_convergence(e.rb, 30);
    // A lower value than the one already held is ignored, so a late report from the peer can't
    // take back what was agreed.
    hvnt_rb_set_peer_convergence(e.rb, 20);
    EXPECT_EQ(hvnt_rb_resolved_through(e.rb), 30u);
    const HvntRollbackBegin b = begin(2, 40, 45);
    hvnt_rb_begin_episode(e.rb, &b);
    EXPECT_FALSE(hvnt_rb_enter_tip_hold(e.rb)) << "only from verify";
    hvnt_rb_seal_inputs(e.rb, 40, 45);
    hvnt_rb_set_phase(e.rb, HVNT_RB_VERIFY);
    // Entering tip hold counts the episode as agreed up to its target, which raises the resolved
    // tick from 30 to 45.
    ASSERT_TRUE(hvnt_rb_enter_tip_hold(e.rb));
    EXPECT_TRUE(hvnt_rb_is_tip_holding(e.rb));
    EXPECT_EQ(hvnt_rb_resolved_through(e.rb), 45u);
    hvnt_rb_session_reset(e.rb);
    EXPECT_EQ(hvnt_rb_get_phase(e.rb), 0u);
    EXPECT_FALSE(hvnt_rb_inputs_sealed(e.rb));
    EXPECT_EQ(hvnt_rb_resolved_through(e.rb), 45u) << "survives the reset";
    // Demoting can only lower the value: 50 leaves 45 alone, and 35 takes effect.
    hvnt_rb_demote_resolved_through(e.rb, 50);
    EXPECT_EQ(hvnt_rb_resolved_through(e.rb), 45u);
    hvnt_rb_demote_resolved_through(e.rb, 35);
    EXPECT_EQ(hvnt_rb_resolved_through(e.rb), 35u);
    const HvntRollbackBegin b2 = begin(3, 50, 60);
    hvnt_rb_begin_episode(e.rb, &b2);
    // A matching post commits the episode and raises the resolved tick to its target, 60, over the
    // demoted 35.
    hvnt_rb_on_post_match(e.rb);
    EXPECT_EQ(hvnt_rb_get_phase(e.rb), uint32_t(HVNT_RB_COMMITTED));
    EXPECT_EQ(hvnt_rb_resolved_through(e.rb), 60u);
}

TEST(HvntRollbackEngine, EventQueueHoldsSevenInOrder) {
    Side side;
    const HvntRollbackCallbacks cb = callbacks(&side);
    const HvntRollbackConfig c = config(0);
    Engine e(hvnt_rb_create(&c, &cb));
    uint8_t ev[HVNT_RB_EVENT_BYTES];
    for (int i = 0; i < 8; ++i) {
        // The same buffer is refilled for each event, so the queue must copy the bytes. Filling
        // the whole event with one value lets the first and last byte show below that all of it
        // was copied.
        std::memset(ev, i + 1, sizeof ev);
        EXPECT_EQ(hvnt_rb_enqueue_event(e.rb, ev), i < 7 ? 1 : 0) << i;
    }
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(hvnt_rb_drain_next_event(e.rb, ev), 1);
        EXPECT_EQ(ev[0], i + 1);
        EXPECT_EQ(ev[HVNT_RB_EVENT_BYTES - 1], i + 1);
    }
    EXPECT_FALSE(hvnt_rb_has_pending_events(e.rb));
    EXPECT_EQ(hvnt_rb_drain_next_event(e.rb, ev), 0);
    // The two frames differ only by 1 in the third value and by 2 in the fourth, which the engine
    // classes as a tiny adjustment. The queue plays no part in this check.
    const HvntInputContractFrame held{1, 0xFFFF, 30, 0, 0}, in{1, 0xFFFF, 31, 2, 0};
    EXPECT_EQ(hvnt_rb_decide_stick_replace(e.rb, &held, &in, 1), HVNT_IC_TINY_ADJUST);
}

// Two engines of one episode: each seals its own confirmed input and guesses the other's, then
// they exchange their own seat's rows in chunks of 24 until both hold every row for real.
TEST(HvntRollbackEngine, TwoPeerEpisodeExchangesRowsInChunks) {
    Side a, b;
    fill_side(a, 0, 0, 200);
    fill_side(b, 1, 0, 200);
    const HvntRollbackCallbacks cba = callbacks(&a), cbb = callbacks(&b);
    const HvntRollbackConfig ca = config(0), cfgb = config(1);
    Engine ea(hvnt_rb_create(&ca, &cba)), eb(hvnt_rb_create(&cfgb, &cbb));
    // Both engines begin the same episode. Epoch, load tick and target have to agree, since each
    // side checks them on every chunk it receives.
    const HvntRollbackBegin beg = begin(0x29, 100, 150);
    hvnt_rb_begin_episode(ea.rb, &beg);
    hvnt_rb_begin_episode(eb.rb, &beg);
    ASSERT_EQ(hvnt_rb_seal_inputs(ea.rb, 100, 150), 1);
    ASSERT_EQ(hvnt_rb_seal_inputs(eb.rb, 100, 150), 1);
    EXPECT_FALSE(hvnt_rb_all_peer_seal_rows_complete(ea.rb));

    // Counting starts once both engines exist and are sealed, so only the exchange itself is
    // measured.
    const uint64_t before = hvnt_test::allocations();
    HvntInputFrame chunk[24];
    int chunks = 0;
    // Each direction sends the sender's own seat, the one it holds confirmed: seat 0 goes from ea
    // to eb, then seat 1 back.
    for (auto [from, to, seat] : {std::tuple{ea.rb, eb.rb, 0u}, std::tuple{eb.rb, ea.rb, 1u}}) {
        // The loop ends on an empty chunk, not on an error: past the last row the export still
        // returns 1, with n = 0. For 51 rows, `first` runs 0, 24, 48, 72 and n is 24, 24, 3, 0.
        for (uint32_t first = 0;; first += 24) {
            uint32_t n = 0;
            ASSERT_EQ(hvnt_rb_export_seal_rows_chunk(from, seat, first, 24, chunk, &n), 1);
            if (n == 0) break;
            ASSERT_EQ(hvnt_rb_apply_peer_seal_rows(to, 0x29, 100, 150, seat, first, chunk, n), 1);
            ++chunks;
        }
    }
    // Taken before the checks below, so that nothing they allocate is counted.
    const uint64_t allocated = hvnt_test::allocations() - before;
    EXPECT_EQ(chunks, 6) << "51 rows are three chunks each way";
    EXPECT_EQ(allocated, 0u) << "the rows were allocated at create";
    for (HvntRollback* rb : {ea.rb, eb.rb}) {
        EXPECT_TRUE(hvnt_rb_all_peer_seal_rows_complete(rb));
        for (uint32_t t = 100; t <= 150; ++t)
            for (uint32_t seat = 0; seat < 2; ++seat) {
                HvntInputFrame f{};
                ASSERT_EQ(hvnt_rb_get_sealed_frame(rb, seat, t, &f), 1);
                EXPECT_EQ(f.buttons, buttons_of(seat, t)) << "seat " << seat << " tick " << t;
                EXPECT_EQ(f.predicted, 0);
                EXPECT_TRUE(hvnt_rb_seat_row_authoritative(rb, seat, t));
            }
    }
    uint32_t n = 7;
    EXPECT_EQ(hvnt_rb_export_seal_rows_chunk(ea.rb, 8, 0, 24, chunk, &n), 0);
    EXPECT_EQ(hvnt_rb_export_seal_rows_chunk(ea.rb, 0, 0, 24, nullptr, &n), 0);
}

// Sealed rows are the engine's own copies. A change in the history after the seal reaches them
// when the range is signed again, and a tick that can't be fetched then leaves its old row
// standing.
TEST(HvntRollbackEngine, ResignRefetchesRowsWithoutClearing) {
    Side side;
    fill_side(side, 0, 0, 100);
    const HvntRollbackCallbacks cb = callbacks(&side);
    const HvntRollbackConfig c = config(0);
    Engine e(hvnt_rb_create(&c, &cb));
    const HvntRollbackBegin b = begin(1, 10, 20);
    hvnt_rb_begin_episode(e.rb, &b);
    ASSERT_EQ(hvnt_rb_seal_inputs(e.rb, 10, 20), 1);
    // Seat 1's real inputs of 12..14 arrive; tick 13 of seat 0 is lost from the history.
    for (uint32_t t = 12; t <= 14; ++t) {
        const HvntInputFrame real = pad(t, buttons_of(1, t));
        hvnt_ih_promote(&side.hist, 1, &real);
    }
    // Clearing `present` makes the history lookup fail for this tick, and so input_row returns
    // false for it.
    side.hist.frames[0][13].present = 0;
    ASSERT_EQ(hvnt_rb_resign_slot_range(e.rb, 1, 12, 14), 1);
    // Returns 1 although the only row in the range can't be fetched: the result tells that the
    // range was accepted, not that rows were renewed.
    ASSERT_EQ(hvnt_rb_resign_slot_range(e.rb, 0, 13, 13), 1);
    HvntInputFrame f{};
    hvnt_rb_get_sealed_frame(e.rb, 1, 13, &f);
    EXPECT_EQ(f.buttons, buttons_of(1, 13));
    EXPECT_TRUE(hvnt_rb_seat_row_authoritative(e.rb, 1, 13));
    // Tick 15 lies outside the range signed again and is still the guess taken at the seal.
    EXPECT_FALSE(hvnt_rb_seat_row_authoritative(e.rb, 1, 15));
    hvnt_rb_get_sealed_frame(e.rb, 0, 13, &f);
    EXPECT_EQ(f.buttons, buttons_of(0, 13)) << "a failed refetch keeps the row";
    EXPECT_EQ(hvnt_rb_resign_slot_range(e.rb, 1, 14, 12), 0);
    EXPECT_EQ(hvnt_rb_resign_slot_range(e.rb, 8, 12, 14), 0);
}

// Queries on a null engine give a neutral value (0 or false) and actions report failure. The two
// calls without a result need only return.
TEST(HvntRollbackEngine, NullEngineIsHarmless) {
    EXPECT_EQ(hvnt_rb_get_phase(nullptr), 0u);
    EXPECT_FALSE(hvnt_rb_is_active(nullptr));
    EXPECT_EQ(hvnt_rb_seal_inputs(nullptr, 1, 2), 0);
    EXPECT_EQ(hvnt_rb_begin_episode(nullptr, nullptr), 0);
    EXPECT_FALSE(hvnt_rb_enter_tip_hold(nullptr));
    hvnt_rb_session_reset(nullptr);
    hvnt_rb_destroy(nullptr);
    EXPECT_EQ(hvnt_rb_expected_peer_mask(nullptr), 0u);
}

}  // namespace
