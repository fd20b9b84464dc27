// netplay_traces.cpp — the CD bisect window and the start-gesture traces (netplay_traces.h).
#include "runtime/netplay/netplay_traces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/host_time.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"

namespace {

// Prints developer traces to standard error and keeps the small state that decides which lines are
// worth printing. Each entry point first reads its cached switch and returns early when it is off.
// The pad trace points compare a sample with the previous one at the same point, then feed Start
// changes into one shared release watch, from which the next press gets its verdict. The CD bisect
// answers whether a tick lies in a fixed window or below the end of an arming. A cold reset clears
// what is tied to ticks, while the switches and the parsed bisect settings stay for the process.
constexpr uint32_t kDefaultLo = 150, kDefaultHi = 250, kDefaultArmSpan = 48;

int s_cd_bisect_inited = 0;
NpCdBisect s_cd_bisect{};
uint32_t s_cd_bisect_arm_until = 0;  // exclusive end, 0 = not armed
// No tick printed yet; 0 would make the first tick look already taken.
uint32_t s_cd_bisect_last_tick = 0xFFFFFFFFu;

// A switch that is exactly 1, read once; `on_line` is printed the first time it reads on.
struct Switch {
    // -1 means not read yet; afterwards 0 or 1.
    int word = -1;
    // Only the first call looks at `flag`; later calls return the cached word. Each Switch object
    // must therefore serve a single variable.
    int read(const EnvFlag& flag, const char* on_line) {
        if (word < 0) {
            word = flag.on ? 1 : 0;
            if (word && on_line) std::fprintf(stderr, "%s\n", on_line);
        }
        return word;
    }
};

Switch s_start_bisect, s_start_consumer, s_no_gc, s_no_tiphold, s_no_catchup, s_no_replay, s_spin;

uint32_t s_bisect_lines = 0;
uint32_t s_consumer_lines = 0;
uint32_t s_offline_frame = 0;
struct SeatNote {
    int have;
    uint64_t tick;
    int start;
};
// Indexed by seat 0..2, the range psx_start_consumer_note lets through.
SeatNote s_seat_note[3]{};

// Runs lazily from the functions that use s_cd_bisect, so the parse and its banner happen on first
// use, not at startup.
void cd_bisect_init() {
    if (s_cd_bisect_inited) return;
    s_cd_bisect_inited = 1;
    const EnvNetplaySwitches& env = vessik_env_record().netplay;
    np_cd_bisect_parse(env.rb_cd_bisect, env.rb_cd_bisect_arm, &s_cd_bisect);
    if (s_cd_bisect.enabled)
        std::fprintf(stderr,
                     "vessik: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + cd-cmd "
                     "ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
                     unsigned(s_cd_bisect.lo), unsigned(s_cd_bisect.hi), unsigned(s_cd_bisect.arm_span));
}

Switch s_pad_log, s_pad_trace;

// The Start-release watch and the last staged Start press.
int s_up_valid = 0;
// Meaningful only while s_up_valid is set.
uint32_t s_up_sim = 0;
// The all-ones value means no staged press yet; np_pad_trace_sio tests for it before comparing
// ticks.
uint32_t s_last_stage_down_sim = 0xFFFFFFFFu;
// The last buttons traced at a trace point; released before its first use.
struct TracePrev {
    int have;
    uint16_t buttons;
    // The buttons before `now`, and whether the point prints (changed, or first use).
    uint16_t take(uint16_t now, bool* print) {
        // The first use reports 0xFFFF, every button released, so a first sample of fff7 reads as
        // a Start press instead of being lost.
        const uint16_t old = have ? buttons : 0xFFFF;
        *print = !have || old != now;
        have = 1;
        buttons = now;
        return old;
    }
};
// Each point keeps its own history, so one sample passing through several points is reported at
// each of them.
TracePrev s_dev_prev, s_local_prev, s_live_prev, s_tip_prev;
int s_stage_start_held = 0;  // the last latched sample holds Start

// The last application on each console port; n counts re-applications of one tick's buttons.
struct SioApply {
    int have;
    uint16_t buttons;
    uint32_t tick;
    // Stops at 255 instead of wrapping back to 0.
    uint8_t n;
};
SioApply s_sio_apply[2];

bool pad_log_on() {
    return s_pad_log.read(vessik_env_record().netplay.rb_pad_log,
                          "vessik: rb pad-log ON (PSX_RB_PAD_LOG=1 — local edges + SIO apply; Start = bit3 → "
                          "buttons=fff7)") != 0;
}
bool pad_trace_on() {
    return s_pad_trace.read(vessik_env_record().netplay.rb_pad_trace,
                            "vessik: rb pad-trace ON (PSX_RB_PAD_TRACE=1 — dev/stage/tip/sio + VERDICT tags for "
                            "Start doubles)") != 0;
}

// Buttons are active low: fff7 has bit 3 clear, so Start is held; ffff is everything released.
bool start_pressed(uint16_t buttons) { return (buttons & 0x0008) == 0; }
// " START↓" / " START↑" when the change from `old` to `now` presses / releases Start.
const char* start_down_mark(uint16_t old, uint16_t now) { return (old & ~now & 0x0008) ? " START↓" : ""; }
const char* start_up_mark(uint16_t old, uint16_t now) { return (now & ~old & 0x0008) ? " START↑" : ""; }

// "tip_hold=%d resim=%d episode=%d D=%d"; the controller's words are 0 outside rollback mode. The
// controller holds no tip yet (its tip hold is still to come), so tip_hold reads 0.
const char* state_text() {
    // One static buffer, overwritten by every call, so the text must be printed before the next
    // call and used once per print.
    static char text[96];
    const int rb = psx_netplay_rollback_mode();
    const int resim = rb ? psx_netplay_rb_is_resimulating() : 0;
    const int episode = rb ? psx_netplay_rb_active() : 0;
    std::snprintf(text, sizeof text, "tip_hold=%d resim=%d episode=%d D=%d", 0, resim, episode,
                  psx_netplay_input_delay());
    return text;
}

// The release watch is shared by the trace points that call start_edge, so the first of them to
// see a press spends it and `src` names that point. With a release at tick 100, a press at 102 is
// a "pulse", one at 130 a "multipress", and one at 161 (gap 61) gets no verdict.
void start_down_verdicts(const char* name, uint32_t tick) {
    if (s_up_valid) {
        const uint32_t gap = tick - s_up_sim;
        if (const char* verdict = np_pad_gap_verdict(gap)) {
            const bool pulse = std::strcmp(verdict, "pulse") == 0;
            std::fprintf(stderr, "vessik: rb pad-trace VERDICT %s src=%s sim=%u gap_after_up=%u (%s) %s\n", verdict,
                         name, unsigned(tick), unsigned(gap),
                         pulse ? "bounce/debounce hole ≤2" : "capture saw multiple Start periods", state_text());
        }
        // Spent even without a verdict, so a second press needs a new release before it is judged.
        s_up_valid = 0;
    }
    // Only the staged press is remembered, because the SIO trace measures the input delay from it.
    if (std::strcmp(name, "stage") == 0) s_last_stage_down_sim = tick;
}

void start_release(uint32_t tick) {
    s_up_valid = 1;
    s_up_sim = tick;
}

// A Start press from `old` to `now` at trace point `name` runs the Start-down verdicts; a release
// starts the release watch.
void start_edge(const char* name, uint32_t tick, uint16_t old, uint16_t now) {
    // The change is tested on bit 3 alone, so edges of other buttons neither spend nor start the
    // watch.
    if (old & ~now & 0x0008) start_down_verdicts(name, tick);
    else if (now & ~old & 0x0008) start_release(tick);
}

const char* mode_text() { return psx_netplay_active() ? "online" : "offline"; }
// A negative value means the caller has no reading for that stage, which prints "na" rather than a
// false 0.
const char* stage_bit(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

extern "C" {

void np_cd_bisect_parse(const EnvText& window, const EnvInt& arm, NpCdBisect* out) {
    *out = NpCdBisect{0, kDefaultLo, kDefaultHi, kDefaultArmSpan};
    const char* value = window.text;
    // Returning here leaves the defaults in place with `enabled` 0.
    if (!value || !value[0] || value[0] == '0') return;
    out->enabled = 1;
    const char* dash = std::strchr(value, '-');
    unsigned lo = 0, hi = 0;
    // A value that names no valid range still enables the bisect with the default window:
    // "300-320" gives 300..320, while "1" or "320-300" keeps 150..250.
    if (dash && dash != value && std::sscanf(value, "%u-%u", &lo, &hi) == 2 && hi >= lo) {
        out->lo = lo;
        out->hi = hi;
    }
    if (arm.ok) {
        const int span = static_cast<int>(arm.value);  // atoi's reading
        // A span outside 1..4095 is ignored and leaves 48.
        if (span >= 1 && span <= 4095) out->arm_span = uint32_t(span);
    }
}

int np_cd_bisect_covers(const NpCdBisect* b, int active, uint32_t tick, uint32_t arm_until) {
    if (!b->enabled) return 0;
    // Without a session the tick is not compared with anything: an arming covers whatever its end
    // is.
    if (!active) return b->lo == 0 || arm_until != 0 ? 1 : 0;
    // The window includes both ends, but `arm_until` is exclusive and has no lower bound. With
    // 150..250 and an end of 400, ticks 250 and 399 are covered and 400 is not.
    return (tick >= b->lo && tick <= b->hi) || tick < arm_until ? 1 : 0;
}

uint32_t np_cd_bisect_arm_end(const NpCdBisect* b, uint32_t tick, uint32_t span) {
    if (span == 0) span = b->arm_span ? b->arm_span : kDefaultArmSpan;
    // The test is done by subtraction so that it cannot wrap itself. Tick 1000 with span 48 ends
    // at 1048; tick 0xFFFFFFF0 lies above 0xFFFFFFCF and gives 0xFFFFFFFF.
    return tick > 0xFFFFFFFFu - span ? 0xFFFFFFFFu : tick + span;
}

int psx_netplay_cd_bisect_active(void) {
    cd_bisect_init();
    return np_cd_bisect_covers(&s_cd_bisect, psx_netplay_active(), psx_netplay_sim_tick(), s_cd_bisect_arm_until);
}

int np_cd_bisect_take_crumb_tick(uint32_t tick) {
    cd_bisect_init();
    // Only the last tick granted is remembered, so an immediate repeat is refused, but an earlier
    // tick run again after a later one is granted once more: 200, 201, 200 gives three crumbs.
    if (tick == s_cd_bisect_last_tick || !np_cd_bisect_covers(&s_cd_bisect, 1, tick, s_cd_bisect_arm_until)) return 0;
    s_cd_bisect_last_tick = tick;
    return 1;
}

void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span) {
    cd_bisect_init();
    if (!s_cd_bisect.enabled) return;
    // A new arming replaces the old end, even when the new end is lower.
    s_cd_bisect_arm_until = np_cd_bisect_arm_end(&s_cd_bisect, tick, span);
    // The last covered tick, for the message: an exclusive end of 1048 prints as 1047.
    const uint32_t last = s_cd_bisect_arm_until == 0xFFFFFFFFu ? 0xFFFFFFFEu : s_cd_bisect_arm_until - 1;
    std::fprintf(stderr, "vessik: rb CD bisect arm sim=%u..%u (media flush_resume)\n", unsigned(tick), unsigned(last));
}

// Ticks recorded before a reset would be compared with ticks from after it, giving false gaps and
// missed first lines, so the tick-bound state goes back to its starting values. Both line counters
// restart too, and the next line of each stream is n=1.
void np_traces_cold_reset(void) {
    s_cd_bisect_arm_until = 0;
    s_cd_bisect_last_tick = 0xFFFFFFFFu;
    s_bisect_lines = 0;
    s_consumer_lines = 0;
    s_offline_frame = 0;
    std::memset(s_seat_note, 0, sizeof s_seat_note);
    s_up_valid = 0;
    s_up_sim = 0;
    s_last_stage_down_sim = 0xFFFFFFFFu;
    s_dev_prev = s_local_prev = s_live_prev = s_tip_prev = TracePrev{};
    s_stage_start_held = 0;
    std::memset(s_sio_apply, 0, sizeof s_sio_apply);
}

int psx_start_bisect_enabled(void) {
    return s_start_bisect.read(vessik_env_record().netplay.start_bisect,
                               "vessik: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; "
                               "hold Start 1s offline + online; compare streams)");
}
int psx_start_bisect_no_gc_update_in_admit(void) {
    return s_no_gc.read(vessik_env_record().netplay.start_bisect_no_gc_update_in_admit,
                        "vessik: start-bisect NO GameControllerUpdate in admit spin");
}
int psx_start_bisect_no_tiphold_capture(void) {
    return s_no_tiphold.read(vessik_env_record().netplay.start_bisect_no_tiphold_capture,
                             "vessik: start-bisect NO TipHold capture refresh");
}
int psx_start_bisect_no_catchup(void) {
    return s_no_catchup.read(vessik_env_record().netplay.start_bisect_no_catchup,
                             "vessik: start-bisect NO catch-up budget");
}
int psx_start_bisect_no_replay_produce(void) {
    return s_no_replay.read(vessik_env_record().netplay.start_bisect_no_replay_produce,
                            "vessik: start-bisect NO Replay tip produce");
}
// The null line makes this switch turn on without a banner.
int psx_start_bisect_spin_log(void) { return s_spin.read(vessik_env_record().netplay.start_bisect_spin, nullptr); }

void psx_start_bisect_log(const char* tag, uint64_t tick, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
    // Leaves before the line counter moves, so n numbers only lines that were printed.
    if (!psx_start_bisect_enabled()) return;
    std::fprintf(stderr,
                 "vessik: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 unsigned(++s_bisect_lines), mode_text(), tag ? tag : "?", unsigned(psx_host_mono_ms()),
                 unsigned(tick), stage_bit(sdl), stage_bit(cap), stage_bit(deb), stage_bit(sio), latch ? 1 : 0,
                 tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

int psx_start_consumer_enabled(void) {
    return s_start_consumer.read(vessik_env_record().netplay.start_consumer,
                                 "vessik: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; "
                                 "hold Start offline + online; compare game-visible timelines)");
}

// Counts from 1 and only while the consumer is on, so 0 tells the caller that it is off.
uint64_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_offline_frame : 0; }

void psx_start_consumer_note(int seat, uint64_t tick, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || seat < 0 || seat > 2) return;
    SeatNote& note = s_seat_note[seat];
    const int start = (buttons & 0x0008) == 0;
    // Drops a repeat for the same tick with Start unchanged. A new tick prints even when nothing
    // changed, and one tick prints again if Start differs.
    if (note.have && note.tick == tick && note.start == start) return;
    // The first note of a seat has nothing to compare with, so it shows "-" even when Start is
    // already held.
    const char* edge = !note.have || note.start == start ? "-" : start ? "↓" : "↑";
    std::fprintf(stderr,
                 "vessik: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 unsigned(++s_consumer_lines), mode_text(), unsigned(tick), seat, start, edge, unsigned(buttons),
                 unsigned(psx_host_mono_ms()), psx_netplay_is_resimulating());
    std::fflush(stderr);
    // Stored only after the edge was worked out from the old note.
    note = SeatNote{1, tick, start};
}

int np_pad_diag_enabled(void) {
    // Both switches are read before they are combined; a direct `||` of the two calls would skip
    // the second read, and its banner, whenever the first is on.
    const bool log = pad_log_on();
    const bool trace = pad_trace_on();
    return log || trace ? 1 : 0;
}

// Both limits are inclusive: 2 is still a pulse, 3 and 60 are multipresses, 61 gets null.
const char* np_pad_gap_verdict(uint32_t gap) { return gap <= 2 ? "pulse" : gap <= 60 ? "multipress" : nullptr; }

void np_pad_log_edge(const char* name, int seat, uint32_t tick, uint16_t old_buttons, uint16_t new_buttons) {
    if (!np_pad_diag_enabled()) return;
    // Active low, so a press is a bit going from 1 to 0: ffff→fff7 gives press 0008 and release
    // 0000.
    const uint16_t press = old_buttons & uint16_t(~new_buttons);
    const uint16_t release = new_buttons & uint16_t(~old_buttons);
    std::fprintf(stderr, "vessik: rb pad-edge %s slot=%d sim=%u buttons=%04x→%04x press=%04x release=%04x%s%s\n",
                 name ? name : "?", seat, unsigned(tick), unsigned(old_buttons), unsigned(new_buttons), unsigned(press),
                 unsigned(release), start_down_mark(old_buttons, new_buttons), start_up_mark(old_buttons, new_buttons));
    std::fflush(stderr);
    if (!pad_trace_on() || seat != psx_netplay_local_slot() || !name) return;
    // "sio" edges stop here: they show a press reaching the port, and judging them would run the
    // Start watch on the same press a second time.
    if (std::strcmp(name, "local") != 0 && std::strcmp(name, "stage") != 0 && std::strcmp(name, "dev") != 0) return;
    start_edge(name, tick, old_buttons, new_buttons);
}

// Runs only in an active session, since its lines are stamped with the session's simulation tick.
// A sample refused here does not touch the stored previous buttons.
void psx_netplay_pad_trace_dev(int card, int fallback, int sdl_start, uint16_t buttons) {
    if (!pad_trace_on() || !psx_netplay_active()) return;
    bool print = false;
    const uint16_t old = s_dev_prev.take(buttons, &print);
    if (!print) return;
    const uint32_t tick = psx_netplay_sim_tick();
    std::fprintf(stderr,
                 "vessik: rb pad-trace dev sim=%u ms=%u card=%d fallback=%d sdl_start=%d start_bit=%d "
                 "buttons=%04x→%04x%s%s %s\n",
                 unsigned(tick), unsigned(psx_host_mono_ms()), card, fallback, sdl_start, start_pressed(buttons) ? 1 : 0,
                 unsigned(old), unsigned(buttons), start_down_mark(old, buttons), start_up_mark(old, buttons),
                 state_text());
    std::fflush(stderr);
    start_edge("dev", tick, old, buttons);
}

void np_pad_trace_stage(int seat, uint32_t tick, uint16_t buttons) {
    if (!np_pad_diag_enabled()) return;
    bool print = false;
    const uint16_t old = s_local_prev.take(buttons, &print);
    // Tested on the buttons, not on `print`: a first sample of ffff is worth a trace line but is
    // no edge.
    if (old != buttons) np_pad_log_edge("local", seat, tick, old, buttons);
    // Updated before the early return below, so np_pad_trace_tip_produce sees the latest latch
    // even when nothing is printed for it.
    s_stage_start_held = start_pressed(buttons);
    if (!pad_trace_on() || !print) return;
    std::fprintf(stderr, "vessik: rb pad-trace stage sim=%u buttons=%04x→%04x latch=new%s%s %s\n", unsigned(tick),
                 unsigned(old), unsigned(buttons), start_down_mark(old, buttons), start_up_mark(old, buttons),
                 state_text());
    std::fflush(stderr);
    // For the local seat, the "local" edge above may already have spent the watch on this press;
    // this call still records the tick as the staged press.
    start_edge("stage", tick, old, buttons);
}

void np_pad_trace_live_only(uint32_t tick, uint16_t buttons) {
    if (!pad_trace_on()) return;
    bool print = false;
    const uint16_t old = s_live_prev.take(buttons, &print);
    if (!print) return;
    std::fprintf(stderr, "vessik: rb pad-trace live-only sim=%u (latched) buttons=%04x→%04x%s%s %s\n",
                 unsigned(tick), unsigned(old), unsigned(buttons), start_down_mark(old, buttons),
                 start_up_mark(old, buttons), state_text());
    std::fflush(stderr);
    start_edge("live", tick, old, buttons);
}

// Does not call start_edge: the tip is made from input traced elsewhere, and counting it would
// disturb the release watch.
void np_pad_trace_tip_produce(uint32_t tick, uint32_t wire, uint16_t buttons) {
    if (!pad_trace_on()) return;
    bool print = false;
    const uint16_t old = s_tip_prev.take(buttons, &print);
    if (!print) return;
    std::fprintf(stderr, "vessik: rb pad-trace tip-produce sim=%u wire=%u buttons=%04x→%04x%s%s path=replay/finish %s\n",
                 unsigned(tick), unsigned(wire), unsigned(old), unsigned(buttons), start_down_mark(old, buttons),
                 start_up_mark(old, buttons), state_text());
    // A produced press is suspicious only when the last latched sample does not hold Start.
    if (*start_down_mark(old, buttons) && !s_stage_start_held)
        std::fprintf(stderr,
                     "vessik: rb pad-trace VERDICT tip_without_stage sim=%u (produce Start↓ with no staged Start "
                     "— bypass) %s\n",
                     unsigned(tick), state_text());
    std::fflush(stderr);
}

void np_pad_traces_seed_after_load(const uint16_t ports[2], int seat, uint16_t sample, uint16_t merged) {
    // The ports hold the snapshot's pads now: the next application compares with them, as the first.
    for (int p = 0; p < 2; ++p) s_sio_apply[p] = SioApply{1, ports[p], 0xFFFFFFFFu, 0};
    // Without a local seat among the two ports only the port records are seeded, and the local
    // points keep their history.
    if (seat < 0 || seat > 1) return;
    // Without this the first sample after the load would be compared with buttons from the
    // abandoned timeline and print a false edge. The raw device point is left as it is.
    s_local_prev = s_live_prev = s_tip_prev = TracePrev{1, sample};
    // Replaces the value just taken from `ports`, so the seat's next application is compared with
    // the merged buttons.
    s_sio_apply[seat].buttons = merged;
    if (!start_pressed(sample)) s_up_valid = 0;  // a release before the load no longer precedes a press
}

void np_pad_trace_sio(int seat, int port, uint32_t tick, uint16_t buttons, int delay) {
    if (port < 0 || port > 1 || !np_pad_diag_enabled()) return;
    SioApply& a = s_sio_apply[port];
    const uint16_t old = a.have ? a.buttons : 0xFFFF;
    const bool changed = !a.have || old != buttons;
    // Only the same buttons in the same tick count as a re-application: fff7 applied twice at tick
    // 100 gives n=2, while a change of buttons or tick starts again at 1.
    if (a.have && a.tick == tick && a.buttons == buttons) {
        if (a.n < 255) ++a.n;
    } else {
        a.n = 1;
    }
    a.have = 1;
    a.buttons = buttons;
    a.tick = tick;
    if (old != buttons) np_pad_log_edge("sio", seat, tick, old, buttons);
    if (!pad_trace_on()) return;
    // A button held across ticks has n=1 and no change, so it prints nothing; a change or a repeat
    // within one tick does.
    if (a.n != 1 || changed) {
        std::fprintf(stderr, "vessik: rb pad-trace sio sim=%u slot=%d buttons=%04x→%04x apply_n=%u%s%s %s\n",
                     unsigned(tick), seat, unsigned(old), unsigned(buttons), unsigned(a.n), start_down_mark(old, buttons),
                     start_up_mark(old, buttons), state_text());
    }
    if (start_pressed(buttons)) {
        if (a.n != 1)
            std::fprintf(stderr,
                         "vessik: rb pad-trace VERDICT dup_sio slot=%d sim=%u apply_n=%u (same sim Start↓ "
                         "re-applied) %s\n",
                         seat, unsigned(tick), unsigned(a.n), state_text());
        // A Start applied exactly the input delay after it was staged is the delay at work.
        const uint32_t staged = s_last_stage_down_sim;
        const uint32_t d = delay > 0 ? uint32_t(delay) : 0;
        // Checking that `tick` is later keeps the unsigned difference from wrapping. With Start
        // staged at 100 and a delay of 2, applications at 100 and 102 match and one at 101 does
        // not.
        if (staged != 0xFFFFFFFFu && (tick == staged || (tick > staged && tick - staged == d)))
            std::fprintf(stderr,
                         "vessik: rb pad-trace VERDICT sample_vs_apply stage_sim=%u sio_sim=%u delta=%u D=%d (real-delay "
                         "pair — not a double press) %s\n",
                         unsigned(staged), unsigned(tick), unsigned(tick - staged), delay, state_text());
    }
    std::fflush(stderr);
}

}  // extern "C"
