// netplay_traces.cpp — the CD bisect window and the start-gesture traces (netplay_traces.h).
#include "runtime/netplay/netplay_traces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/host_time.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"

namespace {

constexpr uint32_t kDefaultLo = 150, kDefaultHi = 250, kDefaultArmSpan = 48;

int s_cd_bisect_inited = 0;
NpCdBisect s_cd_bisect{};
uint32_t s_cd_bisect_arm_until = 0;  // exclusive end, 0 = not armed

// A switch that is exactly 1, read once; `on_line` is printed the first time it reads on.
struct Switch {
    int word = -1;
    int read(const char* name, const char* on_line) {
        if (word < 0) {
            word = np_switch_exactly_1(std::getenv(name));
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
SeatNote s_seat_note[3]{};

void cd_bisect_init() {
    if (s_cd_bisect_inited) return;
    s_cd_bisect_inited = 1;
    np_cd_bisect_parse(std::getenv("PSX_RB_CD_BISECT"), std::getenv("PSX_RB_CD_BISECT_ARM"), &s_cd_bisect);
    if (s_cd_bisect.enabled)
        std::fprintf(stderr,
                     "vessik: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + cd-cmd "
                     "ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
                     unsigned(s_cd_bisect.lo), unsigned(s_cd_bisect.hi), unsigned(s_cd_bisect.arm_span));
}

const char* mode_text() { return psx_netplay_active() ? "online" : "offline"; }
const char* stage_bit(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

extern "C" {

int np_switch_exactly_1(const char* value) { return value && std::strcmp(value, "1") == 0 ? 1 : 0; }

void np_cd_bisect_parse(const char* value, const char* arm, NpCdBisect* out) {
    *out = NpCdBisect{0, kDefaultLo, kDefaultHi, kDefaultArmSpan};
    if (!value || !value[0] || value[0] == '0') return;
    out->enabled = 1;
    const char* dash = std::strchr(value, '-');
    unsigned lo = 0, hi = 0;
    if (dash && dash != value && std::sscanf(value, "%u-%u", &lo, &hi) == 2 && hi >= lo) {
        out->lo = lo;
        out->hi = hi;
    }
    if (arm && arm[0]) {
        const int span = std::atoi(arm);
        if (span >= 1 && span <= 4095) out->arm_span = uint32_t(span);
    }
}

int np_cd_bisect_covers(const NpCdBisect* b, int active, uint32_t tick, uint32_t arm_until) {
    if (!b->enabled) return 0;
    if (!active) return b->lo == 0 || arm_until != 0 ? 1 : 0;
    return (tick >= b->lo && tick <= b->hi) || tick < arm_until ? 1 : 0;
}

uint32_t np_cd_bisect_arm_end(const NpCdBisect* b, uint32_t tick, uint32_t span) {
    if (span == 0) span = b->arm_span ? b->arm_span : kDefaultArmSpan;
    return tick > 0xFFFFFFFFu - span ? 0xFFFFFFFFu : tick + span;
}

int psx_netplay_cd_bisect_active(void) {
    cd_bisect_init();
    return np_cd_bisect_covers(&s_cd_bisect, psx_netplay_active(), psx_netplay_sim_tick(), s_cd_bisect_arm_until);
}

void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span) {
    cd_bisect_init();
    if (!s_cd_bisect.enabled) return;
    s_cd_bisect_arm_until = np_cd_bisect_arm_end(&s_cd_bisect, tick, span);
    const uint32_t last = s_cd_bisect_arm_until == 0xFFFFFFFFu ? 0xFFFFFFFEu : s_cd_bisect_arm_until - 1;
    std::fprintf(stderr, "vessik: rb CD bisect arm sim=%u..%u (media flush_resume)\n", unsigned(tick), unsigned(last));
}

void np_traces_cold_reset(void) {
    s_cd_bisect_arm_until = 0;
    s_bisect_lines = 0;
    s_consumer_lines = 0;
    s_offline_frame = 0;
    std::memset(s_seat_note, 0, sizeof s_seat_note);
}

int psx_start_bisect_enabled(void) {
    return s_start_bisect.read("PSX_START_BISECT",
                               "vessik: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; "
                               "hold Start 1s offline + online; compare streams)");
}
int psx_start_bisect_no_gc_update_in_admit(void) {
    return s_no_gc.read("PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                        "vessik: start-bisect NO GameControllerUpdate in admit spin");
}
int psx_start_bisect_no_tiphold_capture(void) {
    return s_no_tiphold.read("PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "vessik: start-bisect NO TipHold capture refresh");
}
int psx_start_bisect_no_catchup(void) {
    return s_no_catchup.read("PSX_START_BISECT_NO_CATCHUP", "vessik: start-bisect NO catch-up budget");
}
int psx_start_bisect_no_replay_produce(void) {
    return s_no_replay.read("PSX_START_BISECT_NO_REPLAY_PRODUCE", "vessik: start-bisect NO Replay tip produce");
}
int psx_start_bisect_spin_log(void) { return s_spin.read("PSX_START_BISECT_SPIN", nullptr); }

void psx_start_bisect_log(const char* tag, uint64_t tick, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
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
    return s_start_consumer.read("PSX_START_CONSUMER",
                                 "vessik: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; "
                                 "hold Start offline + online; compare game-visible timelines)");
}

uint64_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_offline_frame : 0; }

void psx_start_consumer_note(int seat, uint64_t tick, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || seat < 0 || seat > 2) return;
    SeatNote& note = s_seat_note[seat];
    const int start = (buttons & 0x0008) == 0;
    if (note.have && note.tick == tick && note.start == start) return;
    const char* edge = !note.have || note.start == start ? "-" : start ? "↓" : "↑";
    std::fprintf(stderr,
                 "vessik: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 unsigned(++s_consumer_lines), mode_text(), unsigned(tick), seat, start, edge, unsigned(buttons),
                 unsigned(psx_host_mono_ms()), psx_netplay_is_resimulating());
    std::fflush(stderr);
    note = SeatNote{1, tick, start};
}

}  // extern "C"
