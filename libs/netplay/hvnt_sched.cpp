// hvnt_sched.cpp — the pacing and admission scheduler and the remote-miss policy (see
// hvnt_sched.h).
//
// Sections: 1. switches  2. state  3. binding accessors and helpers  4. diagnostics
// 5. pre-admission (tip tracking, time sync, automatic delay, scorecard, cushion)
// 6. notes from the driver  7. remote-miss policy and invention grace
#include "libs/netplay/hvnt_sched.h"

#include "runtime/config/env/env_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// =================================================================================================
// 1. Switches
// =================================================================================================

// The HVBE_RB_ switch, or its PSX_RB_ twin when that is unset or empty; `fallback` when both are.
int env_int(const EnvInt& hvbe, const EnvInt& psx, int fallback, bool* was_set = nullptr) {
    // The twin is consulted only when the first switch is not given, so an HVBE_RB_ value of 0
    // still wins over a PSX_RB_ value of 1.
    const EnvInt& v = hvbe.given() ? hvbe : psx;
    if (was_set) *was_set = v.given();
    if (!v.given()) return fallback;
    const long long n = v.value;  // its leading number: text that is no number reads as 0
    // Clamped while still 64 bits wide, since narrowing a huge number to int first could change
    // its sign.
    return n > 1000000 ? 1000000 : (n < -1000000 ? -1000000 : int(n));
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The switches as read at the first call of env(). They are kept for the life of the process, so a
// change to the environment record afterwards has no effect here.
struct Switches {
    bool read = false;
    bool zero_delay = false;
    bool timesync = true;
    bool auto_delay = true;
    bool adapt_delay = true;
    bool gap1_invent = true;
    bool gap1_fixed = false;  // HVBE_RB_GAP1_GRACE_MS set: a flat cap
    int gap1_cap = 0;
    int grace_floor = 8;
    bool pacing_diag = false;
};
Switches g_env;

const Switches& env() {
    if (!g_env.read) {
        g_env.read = true;
        const EnvNetplaySwitches& n = vessik_env_record().netplay;
        g_env.zero_delay = env_int(n.hvbe_rb_zero_delay, n.rb_zero_delay, 0) != 0;
        g_env.timesync = env_int(n.hvbe_rb_timesync, n.rb_timesync, 1) != 0;
        g_env.auto_delay = env_int(n.hvbe_rb_auto_delay, n.rb_auto_delay, 1) != 0;
        g_env.adapt_delay = env_int(n.hvbe_rb_adapt_delay, n.rb_adapt_delay, 1) != 0;
        g_env.gap1_invent = env_int(n.hvbe_rb_gap1_invent, n.rb_gap1_invent, 1) != 0;
        // gap1_fixed records that the switch was given, whatever its value. An explicit 0
        // therefore selects a flat cap of 0 ms (invent at once), which differs from leaving it
        // unset; 90 is cut to 40.
        g_env.gap1_cap = clampi(env_int(n.hvbe_rb_gap1_grace_ms, n.rb_gap1_grace_ms, 0, &g_env.gap1_fixed), 0, 40);
        // A floor of 0 turns the invention grace off altogether, because np_invent_grace_stall_ex
        // then answers 0 before starting a wait.
        g_env.grace_floor = clampi(env_int(n.hvbe_rb_invent_grace_ms, n.rb_invent_grace_ms, 8), 0, 200);
        // The HVBE_ switch, else its PSX_NETPLAY_ twin, on only as exactly "1".
        const EnvFlag& diag =
            n.hvbe_cross_os_pacing_diag.given() ? n.hvbe_cross_os_pacing_diag : n.netplay_cross_os_pacing_diag;
        g_env.pacing_diag = diag.on;
    }
    return g_env;
}

// =================================================================================================
// 2. State
// =================================================================================================

// Everything reset per session by hvnt_sched_reset_session.
struct Session {
    // Why the current tick is held, as text; empty when nothing holds it. Longer texts are cut to
    // 79 characters.
    char stall[80];

    // Remote tip tracking.
    bool tip_seen;
    uint32_t last_tip;
    // When the tip last changed, not when it was last looked at, so the difference from now is the
    // tip's age.
    int64_t tip_at;
    uint32_t tip_arrival_ema;  // ms between tip advances; 0 = no estimate

    // Time synchronisation.
    uint32_t ts_tick_ema;  // ms per wire tick; 0 = no estimate
    bool ts_wire_seen;
    uint32_t ts_last_wire;
    int64_t ts_last_wire_at;
    // Milliseconds this side still has to give up. Negative leads and mispredicts add to it, and
    // timesync_pace pays it off at no more than 6 ms per wire tick.
    uint32_t ts_debt;
    int64_t ts_stall_until;
    // Consecutive checks with a negative lead. One check at zero or above starts it over.
    uint32_t ahead_streak;
    // Consecutive mispredicts that found the debt already at its cap; enough of them switch time
    // sync off for a while.
    uint32_t pegged_streak;
    // End of the off period, with 0 meaning there is none.
    int64_t ts_off_until;
    bool pace_log_fresh;  // print the next shave
    int32_t lead_min, lead_max;
    int64_t lead_sum;
    uint32_t lead_count;
    uint32_t mispredicts, mispredict_age_max;
    uint64_t mispredict_age_sum;
    uint32_t debt_added, note_late, suppressed_rb, suppressed_off;

    // Cushion.
    bool cushion_rebuild;
    // When the rebuild flag went up. A partly rebuilt cushion is accepted only after the flag has
    // been up for 400 ms.
    int64_t cushion_raised_at;
    // While this lies ahead, a lead above the cap no longer blocks invention during a rebuild. 0
    // means not armed.
    int64_t absurd_catchup_until;

    // Automatic-delay window.
    int32_t ad_lead_min;
    int64_t ad_lead_sum;
    uint32_t ad_ticks, ad_misses, ad_late_count, ad_late_sum, ad_late_max;
    // A miss has been counted and its outcome is open: a later hit turns it into a lateness
    // sample, an invention takes it back.
    bool miss_pending;
    int64_t miss_pending_at;
    bool transit_valid;
    // Estimated transit in sixteenths of a tick, so 40 stands for 2.5 ticks. It means something
    // only while transit_valid is set.
    uint32_t transit_x16;
    bool ad_changed;  // a change was applied this session

    // Prediction-cap freeze.
    bool frozen;
    int64_t freeze_window_start;
    uint32_t freezes_in_window;
    // Refreshed on every held attempt at the cap, and blocks a lower automatic delay for 30
    // seconds. 0 means none this session, so a clock reading of 0 is stored as 1.
    int64_t last_freeze_at;
    int64_t last_bump_at;

    // Admission counters.
    uint32_t invent_gap1, invent_gap2, invent_gap3p;
    uint32_t gap1_grace, gap1_case_a, gap1_case_b;
    uint32_t invent_runway_empty, invent_tip_stale, invent_gap1_legacy, invent_gap1_phase;
    uint32_t cushion_wait, pcap_stalls, pcap_enters;
    // Admission is retried many times for one tick; this pair lets a wait count once per wire
    // tick.
    bool wait_counted;  // cushion wait / gap-1 grace counted for this wire
    uint32_t wait_counted_wire;
    bool boot_tip_logged;
    uint32_t gap1_expiry_streak;
    int64_t gap1_shrink_until;

    // Scorecard window.
    bool sc_started;
    int64_t sc_start;
    int32_t sc_episodes0;
    uint64_t sc_replay0;
    uint32_t sc_gap1_0, sc_tip_stale0;
    uint32_t sc_miss_need;
    int64_t sc_lead_sum;
    uint32_t sc_lead_count;
    int32_t sc_lead_min, sc_lead_max;
    uint64_t sc_slack_sum;
    uint32_t sc_slack_count, sc_slack_min, sc_slack_max;
    bool sc_sim_seen;
    uint32_t sc_last_sim;

    // The counters above at the previous pacing line; they restart with the counters.
    uint32_t pd_debt_added, pd_gap1, pd_gap2, pd_gap3p, pd_grace, pd_tip_stale, pd_runway, pd_cushion;
};

// Kept across sessions.
struct Process {
    // State that hvnt_sched_reset_session leaves alone: the binding, the once-only announcements,
    // the grace timers, the automatic-delay history and the log rate limits. A field that must
    // restart with a session belongs in Session.
    HvntSchedBinding binding;
    bool bound;
    bool consumption_announced, auto_delay_announced, gap1_announced, gap1_cap_announced;
    bool grace_floor_announced, delay_floor_announced;

    // Miss tracking.
    bool miss_counted_valid;
    uint32_t miss_counted_wire;
    bool missed_valid;
    uint32_t last_missed_wire;
    int64_t miss_start;

    // Invention grace.
    struct Grace {
        // One wait per seat. It belongs to a single wire tick, and `expired` stays set so that
        // retries for that tick do not begin a second wait.
        bool active;
        uint32_t wire;
        int64_t start;
        bool expired, budget_logged;
    } grace[8];
    uint32_t grace_tick_ema;
    uint32_t grace_expiry_streak;
    int64_t grace_off_until;
    int64_t invent_log_at;
    uint32_t invent_burst;

    // Automatic delay memory.
    int ad_last_target;
    // The last proposal, which the next evaluation compares with its own. For a decrease it holds
    // the milder of the two values, not the latest one.
    bool ad_last_was_decrease;
    uint32_t ad_streak;
    int64_t ad_last_change_at;
    int64_t ad_last_eval_at;
    bool ad_eval_started;

    // Diagnostic rate limits.
    int64_t runway_log_at, admit_log_at, pacing_log_at, cushion_log_at, hole_log_at;
    bool runway_logged, admit_logged, pacing_logged, cushion_logged, hole_logged;
    uint32_t hole_need, hole_tip;
};

Session s;
Process p;

// =================================================================================================
// 3. Binding accessors and helpers
// =================================================================================================

const HvntSchedBinding& b() { return p.binding; }
// The binding's clock is 32-bit milliseconds, which wraps (as a signed count after 24.8 days of
// uptime). Every deadline here is kept on a 64-bit count extended from its steps, so a wrap is
// one more step rather than a jump that would hold admission until the clock came round again.
bool g_clock_seen = false;
int32_t g_clock_last = 0;
int64_t g_clock_ms = 0;

// Extends the raw clock by the signed difference from the previous reading. A step from 2147483647
// to -2147483648 is a difference of 1, so the count goes on rising. This holds as long as two
// readings are less than about 24.8 days apart. Without a clock callback the time is 0 throughout.
int64_t now() {
    if (!b().now_ms) return 0;
    const int32_t raw = b().now_ms(b().user);
    if (!g_clock_seen) {
        g_clock_seen = true;
        g_clock_ms = raw;
    } else {
        g_clock_ms += int32_t(uint32_t(raw) - uint32_t(g_clock_last));
    }
    g_clock_last = raw;
    return g_clock_ms;
}
int delay_d() { return b().delay ? int(int32_t(*b().delay)) : 0; }
bool has_prediction() { return b().prediction != nullptr; }
// Gives 0 both for a missing pointer and for a real prediction of 0; has_prediction tells the two
// apart.
int prediction_p() { return b().prediction ? *b().prediction : 0; }
int local_seat() { return b().local_seat ? *b().local_seat : 0; }
HvntSession* session() { return b().session ? *b().session : nullptr; }
int rtt_raw() { return b().rtt_ms ? b().rtt_ms(b().user) : 0; }
// A callback left null answers false, so a partly filled binding reads as no episode, no tip hold,
// no media and no ban on invention.
bool ask(bool (*fn)(void*)) { return fn && fn(b().user); }
bool episode_active() { return ask(b().episode_active); }
bool tip_holding() { return ask(b().tip_holding); }
bool media_active() { return ask(b().media_active); }
bool lockstep_no_invent() { return ask(b().lockstep_no_invent); }

// A millisecond of the input delay, as the pacing rules count it.
uint32_t delay_ms_floor(int d) { return d > 0 ? uint32_t(d * 17 / 4 > 24 ? 24 : d * 17 / 4) : 17u; }

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// True at the first call and then once the period has passed. The separate flag is needed because
// 0 is a valid time and could not mark "not yet logged". A true answer uses up the period, so
// callers test their other conditions first.
bool due(int64_t t, bool* logged, int64_t* at, int64_t period) {
    if (*logged && t - *at < period) return false;
    *logged = true;
    *at = t;
    return true;
}

// Copies the text, so the caller's string need not outlive the call. Null or empty clears the
// stall.
void set_stall(const char* text) {
    if (!text || !*text) {
        s.stall[0] = '\0';
        return;
    }
    std::snprintf(s.stall, sizeof s.stall, "%s", text);
}

int32_t signed_lead(const HvntSessionStats* st) { return st->remote_lead; }

// =================================================================================================
// 4. Diagnostics
// =================================================================================================

void np_scorecard_window_reset(int64_t t) {
    s.sc_started = true;
    s.sc_start = t;
    // The totals run on across windows, so their starting values are kept and the report prints
    // differences. The last sampled sim tick is deliberately not cleared here: otherwise a tick
    // held across the boundary would be sampled in both windows.
    s.sc_episodes0 = b().episode_count ? b().episode_count(b().user) : 0;
    s.sc_replay0 = b().replay_ticks_total ? b().replay_ticks_total(b().user) : 0;
    s.sc_gap1_0 = s.invent_gap1;
    s.sc_tip_stale0 = s.invent_tip_stale;
    s.sc_miss_need = 0;
    s.sc_lead_sum = 0;
    s.sc_lead_count = 0;
    s.sc_lead_min = s.sc_lead_max = 0;
    s.sc_slack_sum = 0;
    s.sc_slack_count = s.sc_slack_min = s.sc_slack_max = 0;
}

void np_cross_os_maybe_log(int64_t t, uint32_t sim, const HvntSessionStats* st) {
    if (!env().pacing_diag || !st) return;
    // Tested after the switch and the null check, so a call that prints nothing does not use up
    // the one-second period.
    if (!due(t, &p.pacing_logged, &p.pacing_log_at, 1000)) return;
    const uint32_t tip_age = s.tip_seen ? uint32_t(t - s.tip_at) : 0;
    say("hvbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u "
        "tip_age=%u debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u "
        "runway=%u cushion_wait=%u stall=%s freeze=%d cushion=%d",
        "windows", local_seat(), sim, 1u, signed_lead(st), delay_d(), prediction_p(), s.tip_arrival_ema,
        tip_age, s.ts_debt, s.debt_added - s.pd_debt_added, s.invent_gap1 - s.pd_gap1, s.invent_gap2 - s.pd_gap2,
        s.invent_gap3p - s.pd_gap3p, s.gap1_grace - s.pd_grace, s.invent_tip_stale - s.pd_tip_stale,
        s.invent_runway_empty - s.pd_runway, s.cushion_wait - s.pd_cushion, s.stall[0] ? s.stall : "-",
        s.frozen ? 1 : 0, s.cushion_rebuild ? 1 : 0);
    // Remembers the totals just printed, so each line shows only what happened since the previous
    // one.
    s.pd_debt_added = s.debt_added;
    s.pd_gap1 = s.invent_gap1;
    s.pd_gap2 = s.invent_gap2;
    s.pd_gap3p = s.invent_gap3p;
    s.pd_grace = s.gap1_grace;
    s.pd_tip_stale = s.invent_tip_stale;
    s.pd_runway = s.invent_runway_empty;
    s.pd_cushion = s.cushion_wait;
}

void np_admit_maybe_log_stats(int64_t t) {
    if (!due(t, &p.admit_logged, &p.admit_log_at, 5000)) return;
    say("hvbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u "
        "tip_ema=%u invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u "
        "pcap_stalls=%u pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u "
        "suppressed_rb=%u suppressed_off=%u debt_ms=%u debt_added=%u",
        s.invent_gap1, s.invent_gap2, s.invent_gap3p, s.gap1_grace, s.gap1_case_a, s.gap1_case_b,
        s.tip_arrival_ema, s.invent_runway_empty, s.invent_tip_stale, s.invent_gap1_legacy, s.cushion_wait,
        s.pcap_stalls, s.pcap_enters, s.frozen ? 1 : 0, delay_d(), prediction_p(), s.cushion_rebuild ? 1 : 0,
        s.mispredicts, s.note_late, s.suppressed_rb, s.suppressed_off, s.ts_debt, s.debt_added);
}

// The needed tick lies below the remote tip: a hole the peers' resends may no longer cover.
// Returns the stall text to show.
const char* np_diag_wire_hole(int seat, uint32_t sim, uint32_t need, const HvntSessionStats* st,
                              const char* stall) {
    // A needed tick at or past the tip is simply not here yet, and the caller's reason stands.
    // Only a tick below the tip means newer input arrived while this one did not.
    if (!st || need >= st->remote_tip) return stall;
    const uint32_t tip = st->remote_tip;
    int first_present = -1;
    uint32_t hole_end = tip;
    if (HvntSession* ses = session()) {
        // Bounded by the input ring: nothing older than 128 ticks below the tip is held.
        const uint32_t span = tip - need > 128 ? 128 : tip - need;
        // Looks upward from the needed tick for the first input that is held. With need 100, tip
        // 103 and input 102 present, first_present is 102, hole_end 101 and the span 2. When
        // nothing is found the hole is reported as reaching the tip.
        for (uint32_t k = 1; k <= span; ++k) {
            HvntInputPacket pkt;
            if (hvnt_session_peek_remote_input(ses, seat, need + k, &pkt)) {
                first_present = int(need + k);
                hole_end = need + k - 1;
                break;
            }
        }
    }
    const int64_t t = now();
    // A new needed tick or a moved tip is printed at once; the same hole repeats only once a
    // second, since every retry comes through here.
    const bool changed = !p.hole_logged || p.hole_need != need || p.hole_tip != tip;
    if (changed || t - p.hole_log_at >= 1000) {
        p.hole_logged = true;
        p.hole_log_at = t;
        p.hole_need = need;
        p.hole_tip = tip;
        const int d = delay_d();
        // The ticks assumed to be covered by resends: delay + 1, at least 3. With D = 4 and tip
        // 103 the window starts at 99, so a needed tick 100 is still inside it.
        const int64_t window = d + 1 > 3 ? d + 1 : 3;
        // Signed 64-bit, because near the start of a session the window would begin below tick 0.
        const int64_t lo64 = int64_t(tip) + 1 - window;
        const uint32_t red_lo = lo64 < 0 ? 0 : uint32_t(lo64);
        say("hvbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
            "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)",
            seat, sim, need, tip, hole_end, hole_end - need + 1, first_present, signed_lead(st), red_lo,
            need >= red_lo ? 1 : 0, stall ? stall : "-");
    }
    return "wire_hole";
}

// =================================================================================================
// 5. Pre-admission
// =================================================================================================

void track_tip(int64_t t, uint32_t tip) {
    // Returning on an unchanged tip keeps tip_at at the last real change, which the gap-1 rule
    // needs to judge whether the tip is stale.
    if (s.tip_seen && tip == s.last_tip) return;
    if (s.tip_seen) {
        const int64_t iv = t - s.tip_at;
        // Gaps of 0 ms or above 250 ms are bursts or pauses and stay out of the average. A new
        // sample weighs a quarter: an estimate of 20 and a gap of 28 give (28 + 60) / 4 = 22.
        if (iv >= 1 && iv <= 250)
            s.tip_arrival_ema = s.tip_arrival_ema ? uint32_t((iv + 3 * int64_t(s.tip_arrival_ema)) / 4) : uint32_t(iv);
    }
    s.tip_seen = true;
    s.last_tip = tip;
    s.tip_at = t;
}

// The switch, and not inside an off period after mispredicts kept landing at the cap.
bool timesync_on() {
    if (!env().timesync) return false;
    return !(s.ts_off_until && now() < s.ts_off_until);
}

// Shaves owed debt at each new wire tick; true while the current shave has not elapsed.
bool timesync_pace(int64_t t, uint32_t wire) {
    // Debt built up before media playback is dropped together with the running wait, so it is not
    // paid off afterwards.
    if (media_active()) {
        s.ts_debt = 0;
        s.ts_stall_until = 0;
        s.pace_log_fresh = true;
        return false;
    }
    if (!s.ts_wire_seen || wire != s.ts_last_wire) {
        // Only a step of exactly one tick is timed. After a jump the interval would cover several
        // ticks, or none, and spoil the tick estimate.
        if (s.ts_wire_seen && wire == s.ts_last_wire + 1) {
            const int64_t iv = t - s.ts_last_wire_at;
            if (iv >= 1 && iv <= 250)
                s.ts_tick_ema = s.ts_tick_ema ? uint32_t((iv + 7 * int64_t(s.ts_tick_ema)) / 8) : uint32_t(iv);
        }
        s.ts_wire_seen = true;
        s.ts_last_wire = wire;
        s.ts_last_wire_at = t;
        if (s.ts_debt > 0) {
            // At most 6 ms per new wire tick spreads the correction out: a debt of 14 is paid as
            // 6, 6 and 2 over three ticks.
            const uint32_t shave = s.ts_debt < 6 ? s.ts_debt : 6;
            // Prints the first shave after a reset or media playback and any shave that clears the
            // debt, leaving out the ones between.
            if (shave == s.ts_debt || s.pace_log_fresh) {
                say("hvbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)", s.ts_debt, s.ts_tick_ema);
                s.pace_log_fresh = false;
            }
            s.ts_debt -= shave;
            // The debt is charged when the wait begins. Retries for the same tick only test this
            // deadline and do not pay again.
            s.ts_stall_until = t + shave;
        }
    }
    if (s.ts_stall_until > t) return true;
    s.ts_stall_until = 0;
    return false;
}

void add_lead_stats(int32_t lead) {
    if (s.lead_count == 0 || lead < s.lead_min) s.lead_min = lead;
    if (s.lead_count == 0 || lead > s.lead_max) s.lead_max = lead;
    s.lead_sum += lead;
    ++s.lead_count;
}

void detect_ahead(int32_t lead) {
    // Leaving here keeps the streak as it was, so an episode or a media pause neither lengthens
    // nor breaks it.
    if (!timesync_on() || media_active() || episode_active() || tip_holding() || lockstep_no_invent()) return;
    if (lead < 0)
        ++s.ahead_streak;
    else
        s.ahead_streak = 0;
    // Debt is added at streaks of 8, 12, 16 and so on: a short dip is ignored and a lasting one is
    // corrected in steps.
    if (s.ahead_streak < 8 || (s.ahead_streak - 8) % 4 != 0) return;
    // Half a tick per step, kept within 4 to 12 ms; a 17 ms tick gives 8. The cap below is three
    // ticks, 51 ms in that case, or 50 without an estimate.
    const uint32_t h = s.ts_tick_ema ? uint32_t(clampi(int(s.ts_tick_ema / 2), 4, 12)) : 8u;
    const uint32_t cap = s.ts_tick_ema ? 3 * s.ts_tick_ema : 50u;
    const uint32_t before = s.ts_debt;
    s.ts_debt = s.ts_debt + h > cap ? cap : s.ts_debt + h;
    // The cap follows the tick estimate and can fall below the present debt, which then shrinks.
    // Only a rise is counted, as the unsigned difference would otherwise wrap.
    if (s.ts_debt > before) s.debt_added += s.ts_debt - before;
}

void log_runway(int64_t t, uint32_t sim, uint32_t wire, const HvntSessionStats* st) {
    if (!due(t, &p.runway_logged, &p.runway_log_at, 1000)) return;
    const int d = delay_d(), pr = prediction_p();
    const uint32_t tip = st->remote_tip;
    const uint32_t depth = wire > tip ? wire - tip : 0;
    const int raw = rtt_raw();
    uint32_t rtt = raw > 0 ? uint32_t(raw) : 0;
    const uint32_t floor_ms = d >= 1 ? uint32_t(clampi(d * 17 / 4, 8, 24)) : 17u;
    if (rtt < floor_ms) rtt = floor_ms;
    say("hvbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d "
        "cushion=%d rtt=%u rtt_raw=%u",
        sim, wire, tip, d, pr, depth, signed_lead(st), pr - int(depth), s.cushion_rebuild ? 1 : 0, rtt,
        uint32_t(raw > 0 ? raw : 0));
    const int32_t avg = s.lead_count ? int32_t(s.lead_sum / s.lead_count) : 0;
    const uint32_t age_avg = s.mispredicts ? uint32_t(s.mispredict_age_sum / s.mispredicts) : 0;
    say("hvbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u debt_added=%u "
        "mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u suppressed_rb=%u "
        "suppressed_off=%u D=%d",
        local_seat(), sim, signed_lead(st), avg, s.lead_min, s.lead_max, s.ts_debt, s.debt_added, s.mispredicts,
        age_avg, s.mispredict_age_max, s.note_late, s.suppressed_rb, s.suppressed_off, d);
    // The lead figures restart with every printed line, so each average covers the time since the
    // previous line. The mispredict figures are session totals and stay.
    s.lead_min = s.lead_max = 0;
    s.lead_sum = 0;
    s.lead_count = 0;
}

void apply_auto_delay(int64_t t, int d, int target, uint32_t misses, uint32_t ticks, uint32_t permille,
                      uint32_t late_avg, uint32_t late_max, uint32_t late_n, double lead_avg, int32_t lead_min) {
    // A refusal leaves the streak and the time of the last change untouched, so the next
    // evaluation may propose again without a new waiting time.
    if (!hvnt_session_request_delay_change(session(), target)) return;  // refused: nothing changes
    p.ad_last_change_at = t;
    p.ad_streak = 0;
    s.ad_changed = true;
    say("hvbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
        "lead_min=%d transit_est=%.2f ticks)",
        d, target, misses, ticks, permille, late_avg, late_max, late_n, lead_avg, lead_min,
        s.transit_valid ? s.transit_x16 / 16.0 : -1.0);
}

void auto_delay(int64_t t) {
    if (!env().auto_delay || !session() || !hvnt_sched_real_delay_enabled()) return;
    // The first call only starts the five-second period, as there is no full window to judge yet.
    if (!p.ad_eval_started) {
        p.ad_eval_started = true;
        p.ad_last_eval_at = t;
        return;
    }
    if (t - p.ad_last_eval_at < 5000) return;
    p.ad_last_eval_at = t;
    // Take and clear the window.
    const int32_t lead_min = s.ad_lead_min;
    const int64_t lead_sum = s.ad_lead_sum;
    const uint32_t ticks = s.ad_ticks, misses = s.ad_misses;
    const uint32_t late_n = s.ad_late_count, late_sum = s.ad_late_sum, late_max = s.ad_late_max;
    s.ad_lead_min = 0;
    s.ad_lead_sum = 0;
    // The window is emptied before any of the exits below, so samples gathered around media
    // playback or in too short a window do not leak into the next evaluation.
    s.ad_ticks = s.ad_misses = s.ad_late_count = s.ad_late_sum = s.ad_late_max = 0;
    if (media_active()) return;
    // Fewer than 120 sampled ticks say too little. The streak is broken as well, because proposals
    // on either side of such a window are not consecutive.
    if (ticks < 120) {
        p.ad_streak = 0;
        p.ad_last_was_decrease = false;
        return;
    }
    const int d = delay_d();
    const int64_t lead_avg_x16 = lead_sum * 16 / int64_t(ticks);
    // With no transit time the lead would be about D - 1, so what is lacking is taken as transit.
    // For D = 4 and an average lead of 1.5 this is 48 - 24 = 24 sixteenths, or 1.5 ticks. The
    // sample is limited to 12 ticks.
    const int64_t sample = clampi(int(int64_t(d - 1) * 16 - lead_avg_x16), 0, 192);
    // The first sample is taken whole; later ones weigh an eighth, so one bad window moves the
    // estimate little.
    s.transit_x16 = s.transit_valid ? uint32_t((sample + 7 * int64_t(s.transit_x16)) / 8) : uint32_t(sample);
    s.transit_valid = true;
    // Placed after the estimate on purpose: every seat needs the transit figure in cushion_check,
    // even those that propose nothing.
    if (local_seat() != 0) return;  // only the host proposes

    const uint32_t permille = uint32_t(uint64_t(misses) * 1000 / ticks);
    const uint32_t late_avg = late_n ? late_sum / late_n : 0;
    int k = d;
    // Raising needs more than 2% missed ticks and at least one measured late arrival, since
    // without one there is no lateness to size the step from.
    if (permille > 20 && late_n > 0) {
        const uint32_t tick = s.ts_tick_ema ? s.ts_tick_ema : 17;
        // Average lateness in whole ticks, rounded up: 30 ms at 17 ms per tick gives 46 / 17 = 2.
        // Lateness alone asks for at most 2 ticks, but the worst lead may raise that: a minimum of
        // -2 asks for 3. The final limit is 4.
        int bump = int((late_avg + tick - 1) / tick);
        if (bump > 2) bump = 2;
        if (bump < 1 - lead_min) bump = 1 - lead_min;
        if (bump < 1) bump = 1;
        if (bump > 4) bump = 4;
        k = d + bump;
    } else if (permille == 0 && lead_min >= 3) {
        // Without a single miss the spare lead is given back until its minimum would be 2. D = 8
        // with a lowest lead of 5 proposes 8 - 3 = 5.
        k = d - (lead_min - 2);
    }
    // The limits apply even when neither rule fired, so a delay of 2 is proposed up to 3, or to 6
    // under force_turn.
    const int target = clampi(k, b().force_turn ? 6 : 3, 16);
    const double lead_avg = double(lead_sum) / double(ticks);
    if (target == d) {
        p.ad_streak = 0;
        p.ad_last_target = d;
        p.ad_last_was_decrease = false;
        return;
    }
    if (target > d) {
        if (p.ad_last_target == target && !p.ad_last_was_decrease)
            ++p.ad_streak;
        else
            p.ad_streak = 1;
        p.ad_last_target = target;
        p.ad_last_was_decrease = false;
        // The first change of a session goes through at once. After that the same higher target
        // must come up in two evaluations running, so one bad window does not raise the delay
        // again.
        if (s.ad_changed && p.ad_streak < 2) return;
        apply_auto_delay(t, d, target, misses, ticks, permille, late_avg, late_max, late_n, lead_avg, lead_min);
        return;
    }
    // A decrease: the milder of two consecutive proposals.
    int want = target;
    if (p.ad_last_was_decrease) {
        // The higher delay is the smaller cut. At D = 8, a proposal of 6 followed by one of 5
        // applies 6.
        if (p.ad_last_target > want) want = p.ad_last_target;
        ++p.ad_streak;
    } else {
        p.ad_streak = 1;
    }
    p.ad_last_target = want;
    p.ad_last_was_decrease = true;
    if (p.ad_streak < (s.ad_changed ? 2u : 1u)) return;
    // A lower delay waits until 30 seconds after the last change and after the last freeze at the
    // prediction cap. The streak is already updated, so the proposal can go through at the first
    // evaluation after that. Increases are not held back this way.
    if (p.ad_last_change_at && t - p.ad_last_change_at < 30000) return;
    if (s.last_freeze_at && t - s.last_freeze_at < 30000) return;
    apply_auto_delay(t, d, want, misses, ticks, permille, late_avg, late_max, late_n, lead_avg, lead_min);
}

void scorecard(int64_t t, uint32_t sim, uint32_t wire, const HvntSessionStats* st) {
    if (!s.sc_started) np_scorecard_window_reset(t);
    // Pre-admission runs again and again while a tick is held; sampling only when the sim tick
    // changes keeps long waits from weighing more than short ones.
    if (!s.sc_sim_seen || sim != s.sc_last_sim) {
        s.sc_sim_seen = true;
        s.sc_last_sim = sim;
        const int32_t lead = signed_lead(st);
        if (s.sc_lead_count == 0 || lead < s.sc_lead_min) s.sc_lead_min = lead;
        if (s.sc_lead_count == 0 || lead > s.sc_lead_max) s.sc_lead_max = lead;
        s.sc_lead_sum += lead;
        ++s.sc_lead_count;
        // The automatic-delay window is pickier than the scorecard: ticks during an episode or tip
        // hold, and leads beyond 31 either way, do not reflect ordinary arrival and are left out.
        if (!episode_active() && !tip_holding() && lead >= -31 && lead <= 31) {
            if (s.ad_ticks == 0 || lead < s.ad_lead_min) s.ad_lead_min = lead;
            s.ad_lead_sum += lead;
            ++s.ad_ticks;
        }
        if (HvntSession* ses = session()) {
            for (int seat = 0; seat < 8; ++seat) {
                const uint32_t age = hvnt_session_remote_arrival_age_ms(ses, seat, wire);
                // The all-ones value marks a seat without an arrival age for this tick; counted as
                // a number it would swamp the average.
                if (age == 0xFFFFFFFFu) continue;
                if (s.sc_slack_count == 0 || age < s.sc_slack_min) s.sc_slack_min = age;
                if (s.sc_slack_count == 0 || age > s.sc_slack_max) s.sc_slack_max = age;
                s.sc_slack_sum += age;
                ++s.sc_slack_count;
            }
        }
    }
    if (t - s.sc_start < 30000) return;
    // The driver's count may have restarted since the window began, giving a negative difference;
    // the report then prints 0 episodes and an average depth of 0.
    const int32_t episodes = (b().episode_count ? b().episode_count(b().user) : 0) - s.sc_episodes0;
    const uint64_t replayed = (b().replay_ticks_total ? b().replay_ticks_total(b().user) : 0) - s.sc_replay0;
    say("hvbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f "
        "min=%d max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d",
        double(t - s.sc_start) / 1000.0, uint32_t(episodes > 0 ? episodes : 0),
        episodes > 0 ? double(replayed) / episodes : 0.0, s.invent_gap1 - s.sc_gap1_0,
        s.invent_tip_stale - s.sc_tip_stale0, s.sc_miss_need,
        s.sc_lead_count ? double(s.sc_lead_sum) / s.sc_lead_count : 0.0, s.sc_lead_min, s.sc_lead_max,
        s.sc_slack_count ? double(s.sc_slack_sum) / s.sc_slack_count : 0.0, s.sc_slack_min, s.sc_slack_max,
        s.sc_slack_count, s.transit_valid ? s.transit_x16 / 16.0 : -1.0, delay_d(), s.cushion_rebuild ? 1 : 0);
    np_scorecard_window_reset(t);
}

void cushion_check(int64_t t, const HvntSessionStats* st) {
    if (!s.cushion_rebuild || episode_active()) return;
    const int d = delay_d();
    const int d0 = d > 0 ? d : 0;
    const int pr = prediction_p();
    // A lead above this is not believed. It is D + P with a prediction of at least 1, else D + 4,
    // and the next line keeps at least two ticks above D. D = 4 and P = 8 give 12; P = 1 gives 6.
    int cap = has_prediction() && pr >= 1 ? d + pr : d + 4;
    if (d0 + 1 >= cap) cap = d0 + 2;
    // The lead that can be expected once transit is taken off. With D = 4 and 24 sixteenths,
    // transit rounds to 2 and 4 - 2 - 1 = 1 is enough. It is at least 1 and must stay below D to
    // replace the plain D - 1.
    int achievable = d - 1;
    if (s.transit_valid) {
        int a = d - int((s.transit_x16 + 8) / 16) - 1;
        if (a < 1) a = 1;
        if (a < d) achievable = a;
    }
    const int32_t lead = signed_lead(st);
    const int64_t held = t - s.cushion_raised_at;
    // A lead of D or more ends the rebuild at once. A smaller but achievable one ends it only
    // after the flag has been up for 400 ms, which leaves time for the full cushion to come back.
    if (lead >= d0 && lead <= cap) {
        s.cushion_rebuild = false;
        s.absurd_catchup_until = 0;
        say("hvbe: cushion rebuilt FULL remote_lead=%d D=%d", lead, d);
    } else if (lead >= achievable && lead < d0 && lead <= cap) {
        if (held >= 400) {
            s.cushion_rebuild = false;
            s.absurd_catchup_until = 0;
            say("hvbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums", lead,
                achievable, d, s.transit_valid ? s.transit_x16 / 16.0 : -1.0, uint32_t(held));
        }
    } else if (lead > cap) {
        // Too large a lead does not end the rebuild: the flag stays up, and only an armed catch-up
        // lets invention pass meanwhile. An expired catch-up is disarmed here.
        const bool catching_up = s.absurd_catchup_until && t < s.absurd_catchup_until;
        if (!catching_up) s.absurd_catchup_until = 0;
        if (due(t, &p.cushion_logged, &p.cushion_log_at, 1000)) {
            if (catching_up)
                say("hvbe: cushion CATCHUP (absurd lead=%d > %d — invent allowed until catchup expires)", lead, cap);
            else
                say("hvbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)", lead, cap);
        }
    }
}

// =================================================================================================
// 7. Remote-miss policy (helpers used by the entry points below)
// =================================================================================================

int invent(int64_t t, uint32_t sim, uint32_t wire, const HvntSessionStats* st, const char* reason,
           const char** out_reason) {
    // The reason text doubles as the key of the counters, so a reason that is not listed here is
    // counted under runway empty.
    if (std::strcmp(reason, "TIP_STALE") == 0)
        ++s.invent_tip_stale;
    else if (std::strcmp(reason, "GAP1_PHASE") == 0)
        ++s.invent_gap1_phase;
    else if (std::strcmp(reason, "GAP1_LEGACY") == 0)
        ++s.invent_gap1_legacy;
    else
        ++s.invent_runway_empty;
    const uint32_t tip = st->remote_tip;
    // A wire tick at or below the tip has depth 0 and is counted together with depth 1.
    const uint32_t depth = wire > tip ? wire - tip : 0;
    if (depth <= 1)
        ++s.invent_gap1;
    else if (depth == 2)
        ++s.invent_gap2;
    else
        ++s.invent_gap3p;
    bool print = true;
    const char* suffix = "";
    // Measured from the last printed line, not from the last invention. Within 50 ms of it only
    // every 16th invention is printed, marked as a burst.
    if (p.invent_log_at && t - p.invent_log_at < 50) {
        ++p.invent_burst;
        print = p.invent_burst % 16 == 0;
        suffix = " (burst)";
    } else {
        p.invent_burst = 0;
    }
    if (print) {
        p.invent_log_at = t ? t : 1;
        say("hvbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s", sim, wire, tip,
            delay_d(), depth, signed_lead(st), reason, suffix);
    }
    // An invented input is not a late arrival: take the pending miss back.
    if (s.miss_pending) {
        // The window may have been emptied since the miss was counted, so the count can already be
        // 0 and must not wrap.
        if (s.ad_misses) --s.ad_misses;
        s.miss_pending = false;
    }
    s.stall[0] = '\0';
    if (out_reason) *out_reason = reason;
    // 0 lets the tick go ahead with an invented input; stall below answers 1, which holds it for
    // another try.
    return 0;
}

int stall(int seat, uint32_t sim, uint32_t wire, const HvntSessionStats* st, const char* reason,
          const char** out_reason) {
    // When the needed tick lies below the tip, "wire_hole" replaces the rule's own reason both in
    // the stored stall text and in what the caller receives. The pointer handed out is the text
    // itself, not a copy.
    const char* shown = np_diag_wire_hole(seat, sim, wire, st, reason);
    set_stall(shown);
    if (out_reason) *out_reason = shown;
    return 1;
}

// Counts a wait of the tip-stale or gap-1 grace kind once per wire tick.
bool first_wait_of_wire(uint32_t wire) {
    // The mark is shared by both kinds of wait, so a tick that passes from one to the other is
    // still counted once.
    if (s.wait_counted && s.wait_counted_wire == wire) return false;
    s.wait_counted = true;
    s.wait_counted_wire = wire;
    return true;
}

}  // namespace

// =================================================================================================
// Entry points
// =================================================================================================

extern "C" {

void hvnt_sched_reset_session(void) {
    // Works because Session holds only plain data and zero means "none" or "no estimate" in its
    // fields. A new field must keep to that or be set afterwards, as pace_log_fresh is.
    std::memset(&s, 0, sizeof s);
    s.pace_log_fresh = true;
}

void hvnt_sched_bind(const HvntSchedBinding* binding) {
    hvnt_sched_reset_session();
    // The struct is copied, but the pointers inside it are followed at every use and must stay
    // valid until the next bind. Binding null empties it, after which the accessors give their
    // defaults.
    p.binding = binding ? *binding : HvntSchedBinding{};
    p.bound = binding != nullptr;
}

bool hvnt_sched_real_delay_enabled(void) {
    const bool real = !env().zero_delay;
    if (!p.consumption_announced) {
        p.consumption_announced = true;
        if (real)
            say("hvbe: consumption REAL-DELAY (guest tick T plays wire T; local sample stored at T+D — D is a real "
                "cushion; HVBE_RB_ZERO_DELAY=1 restores legacy)");
        else
            say("hvbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no "
                "cushion, permanent pred_depth 1)");
    }
    // The answer decides the numbering in hvnt_sched_wire_for_sim and also whether the automatic
    // delay and the delay floor apply.
    return real;
}

uint32_t hvnt_sched_wire_for_sim(uint32_t sim) {
    if (hvnt_sched_real_delay_enabled()) return sim;
    if (!b().delay) return sim;
    const int d = delay_d();
    if (d < 0) return sim;
    // Only the zero-delay mode shifts the tick: sim 100 with D = 3 uses wire 103. The shift is
    // limited to 255, and a negative delay gives none.
    return sim + uint32_t(d > 255 ? 255 : d);
}

void hvnt_sched_sync_delay_from_session(void) {
    HvntSession* ses = session();
    if (!ses || !b().delay) return;
    const uint32_t committed = hvnt_session_committed_delay(ses);
    // A committed delay of 0 or 1 is ignored and the bound delay keeps its value.
    if (committed <= 1) return;
    uint32_t r = committed;
    if (committed == 2 && b().rollback_floor && *b().rollback_floor && hvnt_sched_real_delay_enabled()) {
        r = 3;
        if (!p.delay_floor_announced) {
            p.delay_floor_announced = true;
            say("hvbe: delay floor %u → %u (rollback min D; lobby seed was undersized)", committed, r);
        }
    }
    // Writes through the binding's pointer, so the owner of the delay and the rules here see the
    // same new value. Announced only when it differs.
    if (r != *b().delay) {
        say("hvbe: delay committed %d → %u (session)", delay_d(), r);
        *b().delay = r;
    }
}

int hvnt_sched_pre_admit(uint32_t sim, uint32_t wire, const HvntSessionStats* st) {
    if (!st) return 0;
    const int64_t t = now();
    if (!p.auto_delay_announced) {
        p.auto_delay_announced = true;
        if (env().auto_delay)
            say("hvbe: auto delay ON (D provisioned from arrival misses/lateness, host-proposed; "
                "HVBE_RB_AUTO_DELAY=0 off)");
    }
    // Before the holds below, so the tip's age and arrival rate stay true while admission is being
    // held.
    track_tip(t, st->remote_tip);

    const char* hold_text = nullptr;
    // The driver's own hold comes first. The pacing below is not reached, so no debt is charged
    // for a tick that could not start anyway.
    if (b().pre_admit_hold && b().pre_admit_hold(b().user, sim, wire, &hold_text)) {
        set_stall(hold_text && *hold_text ? hold_text : "pre_admit_hold");
        np_cross_os_maybe_log(t, sim, st);
        return 1;
    }

    // Pacing is left out during an episode. A paced call returns before the statistics, so waits
    // caused here do not feed the ahead detector or the lead averages.
    if (!episode_active() && timesync_on() && timesync_pace(t, wire)) {
        set_stall("timesync_pace");
        return 1;
    }
    const int32_t lead = signed_lead(st);
    add_lead_stats(lead);
    detect_ahead(lead);
    log_runway(t, sim, wire, st);
    np_cross_os_maybe_log(t, sim, st);
    // Runs before the scorecard, which fills its window, so this tick's sample goes into the next
    // window. The cushion check comes last and so sees the newest transit estimate.
    auto_delay(t);
    scorecard(t, sim, wire, st);
    cushion_check(t, st);
    return 0;
}

void hvnt_sched_note_episode_boundary(void) {
    s.pegged_streak = 0;
    // A second boundary during a rebuild keeps the first time, so episodes in quick succession do
    // not keep restarting the 400 ms wait.
    if (!s.cushion_rebuild) {
        s.cushion_rebuild = true;
        const int64_t t = now();
        s.cushion_raised_at = t ? t : 1;
    }
}

void hvnt_sched_timesync_on_episode_boundary(void) { hvnt_sched_note_episode_boundary(); }

void hvnt_sched_arm_absurd_invent_catchup(void) {
    const int64_t until = now() + 2500;
    // 0 means not armed, so a deadline that happens to be 0 is stored as 1.
    s.absurd_catchup_until = until ? until : 1;
    say("hvbe: absurd invent catchup armed %u ms (baseline-abort realign — invent allowed despite absurd lead)", 2500u);
}

void hvnt_sched_note_mispredict(uint32_t age) {
    // The totals come before every early return, so they also cover mispredicts that add no debt.
    ++s.mispredicts;
    s.mispredict_age_sum += age;
    if (age > s.mispredict_age_max) s.mispredict_age_max = age;
    if (!env().timesync) return;
    // Mispredicts seen during an episode, a tip hold or media playback are counted as suppressed,
    // not taken as a sign that this side runs ahead.
    if (episode_active() || tip_holding() || media_active()) {
        ++s.suppressed_rb;
        return;
    }
    const int64_t t = now();
    if (s.ts_off_until && t < s.ts_off_until) {
        ++s.suppressed_off;
        return;
    }
    s.ts_off_until = 0;
    // One and a quarter ticks, 21 ms for a 17 ms tick, or 20 without an estimate.
    const uint32_t l = s.ts_tick_ema ? s.ts_tick_ema * 5 / 4 : 20;
    const uint32_t cap = s.ts_tick_ema ? 3 * s.ts_tick_ema : 50;
    const int d = delay_d();
    const uint32_t dp = d > 0 ? uint32_t(d) : 2;
    // A mispredict older than the delay costs a quarter more for each extra tick. With l = 21, D =
    // 4 and age 8 this adds 21 + 21 * 4 / 4 = 42 ms.
    const uint32_t add = age > dp ? l + l * (age - dp) / 4 : l;
    if (s.ts_debt >= cap) {
        // The 18th mispredict in a row that finds the debt at its cap stops time sync for 10
        // seconds and drops the debt. One that still adds debt, or an episode boundary, starts the
        // count over.
        if (++s.pegged_streak > 17) {
            s.pegged_streak = 0;
            s.ts_debt = 0;
            s.ts_off_until = t + 10000;
            say("hvbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
                "skew)");
        }
        return;
    }
    s.pegged_streak = 0;
    const uint32_t before = s.ts_debt;
    // Added in 64 bits, so a very large age cannot wrap the sum past the comparison with the cap.
    s.ts_debt = uint64_t(s.ts_debt) + add > cap ? cap : s.ts_debt + add;
    s.debt_added += s.ts_debt - before;
    ++s.note_late;
}

void hvnt_sched_set_admit_stall(const char* text) { set_stall(text); }
void hvnt_sched_clear_admit_stall(void) { s.stall[0] = '\0'; }
// Hands out the live buffer: the text changes with the next stall and is empty while nothing holds
// the tick. Copy it to keep it.
const char* hvnt_sched_admit_stall_tag(void) { return s.stall; }

// Gives late input a short time to arrive before it is invented: 1 while the seat should wait for
// this wire tick, 0 once the wait is over or switched off. The caller asks again on each retry,
// and the first call for a tick starts its timer.
int np_invent_grace_stall_ex(int seat, uint32_t wire, int cap, bool count_expiry) {
    const int floor_ms = env().grace_floor;
    if (!p.grace_floor_announced) {
        p.grace_floor_announced = true;
        say("hvbe: invent grace floor=%d ms (minimum stall before hold-last invent; HVBE_RB_INVENT_GRACE_MS — actual "
            "per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; gap=1 uses a "
            "short cap)",
            floor_ms);
    }
    if (floor_ms == 0 || seat < 0 || seat >= 8) return 0;
    const int64_t t = now();
    if (p.grace_off_until && t < p.grace_off_until) return 0;
    p.grace_off_until = 0;
    Process::Grace& g = p.grace[seat];
    if (!g.active || g.wire != wire) {
        // Moving on to another tick with the old wait unexpired means that wait did not run out,
        // so the streak of expiries ends.
        if (g.active && !g.expired) p.grace_expiry_streak = 0;
        if (g.active && wire == g.wire + 1) {
            const int64_t iv = t - g.start;
            if (iv >= 1 && iv <= 250)
                p.grace_tick_ema = p.grace_tick_ema ? uint32_t((iv + 3 * int64_t(p.grace_tick_ema)) / 4) : uint32_t(iv);
        }
        g = Process::Grace{true, wire, t, false, false};
        // The first call for a tick waits whatever the budget is; the budget is worked out from
        // the second call on.
        return 1;
    }
    if (g.expired) return 0;
    const int raw = rtt_raw();
    const uint32_t rtt = b().rtt_ms ? uint32_t(raw > 8 ? raw : 8) : 8u;
    const int d = delay_d();
    const uint32_t dms = delay_ms_floor(d);
    const uint32_t delay_ms = uint32_t(d > 0 ? d : 0) * (p.grace_tick_ema ? p.grace_tick_ema : 17);
    // The budget is the smallest of three: half the delay within 20 to 80 ms, one and a half times
    // the larger of RTT and delay time (at least the floor), and the caller's cap. For RTT 40, D =
    // 4 and no tick estimate these are 34 and 60, so a cap of 12 decides.
    uint32_t budget = uint32_t(clampi(int(delay_ms / 2), 20, 80));
    const uint32_t base = rtt > dms ? rtt : dms;
    uint32_t scaled = base * 3 / 2;
    if (scaled < uint32_t(floor_ms)) scaled = uint32_t(floor_ms);
    const uint32_t ucap = uint32_t(cap > 0 ? cap : 0);
    const uint32_t limit = ucap < scaled ? ucap : scaled;
    if (limit < budget) budget = limit;
    if (!g.budget_logged) {
        g.budget_logged = true;
        say("hvbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) slot=%d "
            "wire=%u",
            budget, floor_ms, rtt, uint32_t(raw > 0 ? raw : 0), p.grace_tick_ema, delay_ms, ucap, seat, wire);
    }
    if (t - g.start < int64_t(budget)) return 1;
    g.expired = true;
    // Only callers that pass count_expiry feed the streak. The 15th expiry in a row turns the
    // grace off for 5 seconds, as waiting that keeps failing only slows the game.
    if (count_expiry && ++p.grace_expiry_streak > 14) {
        p.grace_expiry_streak = 0;
        p.grace_off_until = t + 5000;
        say("hvbe: invent grace OFF 5s (remote input consistently later than %u ms)", budget);
    }
    return 0;
}

// Decides what to do when a seat's input for this wire tick is absent: 1 holds the tick, 0 lets it
// run on an invented input, and out_reason names the rule. The checks go from absolute bans to
// timed waits and the first that applies decides, so their order is part of the policy.
int hvnt_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const HvntSessionStats* st, int prediction,
                              const char** out_reason) {
    if (out_reason) *out_reason = nullptr;
    if (!st) return 1;
    const int64_t t = now();

    // 1. One miss per wire tick, pending until the input arrives or is invented.
    if (!p.miss_counted_valid || p.miss_counted_wire != wire) {
        // Keyed on the wire tick alone, so retries, or several seats missing the same tick, count
        // as one miss.
        p.miss_counted_valid = true;
        p.miss_counted_wire = wire;
        ++s.sc_miss_need;
        ++s.ad_misses;
        s.miss_pending = true;
        s.miss_pending_at = t;
    }

    // 2. The controller forbids invention.
    if (lockstep_no_invent()) {
        const char* tag = b().lockstep_stall_tag ? b().lockstep_stall_tag(b().user) : nullptr;
        if (!tag || !*tag) tag = media_active() ? "media" : (ask(b().desync_hold) ? "desync_hold" : "lockstep_no_invent");
        return stall(seat, sim, wire, st, tag, out_reason);
    }

    // 3. No invention until the peer's inputs are past the delay prefix.
    const int d = delay_d();
    // The first ticks are covered by the delay itself, so a tip there proves no real input yet.
    // With D = 4 the tip must reach 5; the prefix is at least 2.
    const uint32_t dp = b().delay ? uint32_t(d > 2 ? d : 2) : 2u;
    const uint32_t tip = st->remote_tip;
    if (tip <= dp) {
        if (!s.boot_tip_logged) {
            s.boot_tip_logged = true;
            say("hvbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past delay-prefix — "
                "rematch dig asymmetry)",
                sim, wire, tip, d);
        }
        return stall(seat, sim, wire, st, "boot_tip_wait", out_reason);
    }

    // 4. The prediction cap.
    if (uint64_t(tip) + uint64_t(int64_t(prediction > 0 ? prediction : 0)) < uint64_t(wire)) {
        ++s.pcap_stalls;
        s.last_freeze_at = t ? t : 1;
        // `frozen` stays set until hvnt_sched_post_admit, so the retries of one freeze count as a
        // single entry.
        if (!s.frozen) {
            s.frozen = true;
            ++s.pcap_enters;
            say("hvbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d", wire, tip, prediction, wire - tip, d);
            // Freezes that keep coming ask the session for one more tick of delay.
            HvntSession* ses = session();
            if (ses && env().adapt_delay && local_seat() == 0 && !media_active()) {
                if (!s.freeze_window_start || t - s.freeze_window_start > 5000) {
                    s.freeze_window_start = t ? t : 1;
                    s.freezes_in_window = 1;
                } else {
                    ++s.freezes_in_window;
                }
                // Asks exactly at the third freeze within 5 seconds, at most every 10 seconds, and
                // not beyond a delay of 16. After a refusal the count runs past 3, so the next
                // request needs a new window.
                if (s.freezes_in_window == 3 && (!s.last_bump_at || t - s.last_bump_at >= 10000) && d <= 15 &&
                    hvnt_session_request_delay_change(ses, d + 1)) {
                    s.last_bump_at = t ? t : 1;
                    s.freeze_window_start = t ? t : 1;
                    s.freezes_in_window = 0;
                    say("hvbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)", d, d + 1, prediction);
                }
            }
        }
        np_admit_maybe_log_stats(t);
        return stall(seat, sim, wire, st, "pcap_freeze", out_reason);
    }

    // 5. The cushion is being rebuilt after an episode.
    const int32_t lead = signed_lead(st);
    if (s.cushion_rebuild && !episode_active()) {
        const int cap = prediction == 1 ? d + 2 : (prediction < 1 ? d + 4 : d + prediction);
        const bool armed = s.absurd_catchup_until != 0;
        // Only a lead above the cap is let through, and only while the catch-up lasts; an ordinary
        // short cushion still waits.
        if (armed && t < s.absurd_catchup_until && lead > cap) {
            // Provisional text: the rules below either replace it with their own stall or clear it
            // by inventing.
            set_stall("absurd_catchup");
        } else {
            if (armed && t >= s.absurd_catchup_until) s.absurd_catchup_until = 0;
            return stall(seat, sim, wire, st, "cushion_rebuild", out_reason);
        }
    }

    // 6. The invention rules.
    const Switches& e = env();
    if (!p.gap1_announced) {
        p.gap1_announced = true;
        say("hvbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)", e.gap1_invent ? "ON" : "OFF",
            e.gap1_invent ? "" : "; HVBE_RB_GAP1_INVENT=0");
    }
    const uint32_t gap = wire > tip ? wire - tip : 0;
    if (!p.missed_valid || p.last_missed_wire != wire) {
        p.missed_valid = true;
        p.last_missed_wire = wire;
        // Starts when a tick first reaches the invention rules. Time spent in the holds above is
        // not included, so the limits below are measured from here.
        p.miss_start = t;
    }
    const int64_t missed_for = t - p.miss_start;
    const int raw = rtt_raw();
    const bool trusted_rtt = raw > 3;

    // With gap-1 invention switched off, a seat that still has a positive lead waits much longer.
    // A lead of 0 or less falls through to the depth rule.
    if (!e.gap1_invent && lead > 0) {
        // a. Tip-stale rule: wait up to a few round trips.
        const int rtt = raw > 8 ? raw : 8;
        const int dms = int(delay_ms_floor(d));
        // Four times the larger of RTT and delay time, within 150 to 400 ms: an RTT of 60 waits
        // 240 ms, and an RTT of 8 at D = 4 waits the minimum of 150.
        const int limit = clampi(4 * (rtt > dms ? rtt : dms), 150, 400);
        if (missed_for >= limit) return invent(t, sim, wire, st, "TIP_STALE", out_reason);
        if (first_wait_of_wire(wire)) {
            ++s.cushion_wait;
            if (gap == 1) {
                ++s.gap1_grace;
                np_admit_maybe_log_stats(t);
            }
        }
        return stall(seat, sim, wire, st, "tip_stale_wait", out_reason);
    }

    if (e.gap1_invent && gap == 1) {
        // b. Gap-1 grace.
        if (!p.gap1_cap_announced) {
            p.gap1_cap_announced = true;
            if (e.gap1_fixed)
                say("hvbe: gap1 invent grace cap=%d ms (HVBE_RB_GAP1_GRACE_MS override; adaptive split disabled)",
                    e.gap1_cap);
            else
                say("hvbe: gap1 invent grace: adaptive split (healthy/advancing tip waits a few ms; stale tip invents "
                    "now; HVBE_RB_GAP1_GRACE_MS forces a flat cap)");
        }
        const uint32_t ema = s.tip_arrival_ema ? s.tip_arrival_ema : 17;
        // The tip counts as advancing when it moved less than one and a half arrival intervals ago
        // and the lead is at least 1. With an interval of 17 ms, an age of 25 passes (50 < 51) and
        // 26 does not.
        const bool case_a = s.tip_seen && lead >= 1 && 2 * (t - s.tip_at) < 3 * int64_t(ema);
        const char* reason = case_a ? "GAP1_PHASE" : "GAP1_LEGACY";
        int cap;
        if (!e.gap1_fixed) {
            if (case_a)
                ++s.gap1_case_a;
            else
                ++s.gap1_case_b;
            if (media_active()) return invent(t, sim, wire, st, reason, out_reason);
            // A stale tip will not improve by waiting: invent at once.
            if (!case_a) return invent(t, sim, wire, st, reason, out_reason);
            // Half the round trip plus 4 ms, at most 20: an RTT of 20 waits up to 14 ms. Without
            // an RTT callback it is 4 ms.
            cap = b().rtt_ms ? (raw / 2 + 4 < 20 ? raw / 2 + 4 : 20) : 4;
        } else {
            cap = e.gap1_cap;
            if (cap == 0) return invent(t, sim, wire, st, "GAP1_LEGACY", out_reason);
            // Under a flat cap, repeated fruitless waits cut it to 6 ms for one second, but only
            // while the RTT is above 3 ms.
            if (trusted_rtt && s.gap1_shrink_until && t < s.gap1_shrink_until)
                cap = cap < 6 ? cap : 6;
            else
                s.gap1_shrink_until = 0;
        }
        // These expiries are passed as not counted, so frequent short gap-1 waits cannot switch
        // off the grace that the depth rule also uses.
        if (np_invent_grace_stall_ex(seat, wire, cap, false)) {
            if (first_wait_of_wire(wire)) {
                ++s.gap1_grace;
                np_admit_maybe_log_stats(t);
            }
            return stall(seat, sim, wire, st, "gap1_grace", out_reason);
        }
        if (trusted_rtt) {
            // The tenth time in a row that the grace gives way to an invention starts the
            // shortened period. A remote hit or a low RTT reading resets the count.
            if (++s.gap1_expiry_streak > 9) {
                s.gap1_expiry_streak = 0;
                s.gap1_shrink_until = t + 1000;
                say("hvbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; trusted RTT "
                    "only)",
                    6u, 1000u);
            }
        } else {
            s.gap1_expiry_streak = 0;
        }
        return invent(t, sim, wire, st, reason, out_reason);
    }

    // c. Depth rule: a deeper gap waits about one round trip, then the invention grace.
    const int limit = raw > 40 ? raw : 40;
    // At least 40 ms, or one round trip when that is longer. It applies to gaps of two or more;
    // smaller gaps that get this far go straight to the grace.
    if (gap >= 2 && missed_for < limit) return stall(seat, sim, wire, st, "depth_stale_wait", out_reason);
    // Up to 12 ms more, and here expiries do count towards the 5-second switch-off.
    if (np_invent_grace_stall_ex(seat, wire, 12, true)) return stall(seat, sim, wire, st, "runway_grace", out_reason);
    return invent(t, sim, wire, st, "RUNWAY_EMPTY", out_reason);
}

void hvnt_sched_note_remote_hit(void) {
    s.gap1_expiry_streak = 0;
    if (!s.miss_pending) return;
    const int64_t late = now() - s.miss_pending_at;
    // Only arrivals within two seconds become lateness samples, so a long pause cannot distort the
    // average that sizes the automatic delay. Unlike an invention, a hit leaves the miss counted.
    if (late >= 0 && late <= 1999) {
        ++s.ad_late_count;
        s.ad_late_sum += uint32_t(late);
        if (uint32_t(late) > s.ad_late_max) s.ad_late_max = uint32_t(late);
    }
    s.miss_pending = false;
}

void hvnt_sched_post_admit(bool log_stats) {
    s.stall[0] = '\0';
    const int64_t t = now();
    // An admitted tick is what ends a freeze; the next time the cap is hit counts as a new one and
    // may add to the delay-bump window.
    if (s.frozen) {
        s.frozen = false;
        say("hvbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u", delay_d(), s.pcap_enters);
    }
    if (log_stats) np_admit_maybe_log_stats(t);
    // Reads fresh statistics, as the caller passes none here. The line shares its one-second limit
    // with the call in pre-admission, so the two together print at most once per second.
    if (HvntSession* ses = session()) {
        HvntSessionStats st;
        hvnt_session_get_stats(ses, &st);
        np_cross_os_maybe_log(t, st.sim_tick, &st);
    }
}

}  // extern "C"
