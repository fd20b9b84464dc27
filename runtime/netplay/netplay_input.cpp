// netplay_input.cpp — the pad path between the host and the netplay session: local staging, the
// session's sample and publish callbacks, pads onto the console ports, and this peer's local view
// (see netplay_session.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/devices/sio.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/netplay_traces.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_sched.h"
#include "vessik_byte_order.h"

namespace {

// Carries pads from the host to the session and back onto the console ports.
// psx_netplay_stage_local latches a pad in g_np, host_sample_local packs it into a session row,
// and host_publish unpacks the returned rows and applies them. With rollback,
// np_rb_apply_frame_slot and np_publish_hist_sio apply pads by way of the input history instead.
// Each of these paths notes the pad in s_sim_pad_cache for later queries. Separately, s_local_view
// holds the rectangle this peer presents, and s_shed decides when that view is given up because
// the peer lags.
constexpr PsxNetPad kNeutralPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
// Also has no button down and centred sticks, but the last two fields are 0. It replaces the
// staged pad when the host only spectates.
constexpr PsxNetPad kQuietPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};

// psx_netplay_sim_pad demands that tick be the current one, while np_last_applied_pad returns the
// pad whatever its tick.
struct SimPad {
    PsxNetPad pad;
    uint32_t tick;
    uint8_t have;
};
SimPad s_sim_pad_cache[3];

struct NpLocalView {
    uint32_t x, y, w, h, tick;
    uint8_t valid;
};
NpLocalView s_local_view;

struct ShedState {
    // Earliest tick at which shedding may end, compared by subtraction so that a wrapping counter
    // does no harm.
    uint32_t until;
    uint8_t active;
    uint64_t checks;
};
ShedState s_shed;

PsxNetPad normalized(const PsxNetPad& p) {
    PsxNetPad n = p;
    psx_netplay_normalize_pad(&n);
    return n;
}

uint32_t session_tick() { return g_np.session ? hvnt_session_sim_tick(g_np.session) : 0; }
bool running() { return g_np.active && g_np.session && hvnt_session_is_running(g_np.session); }

// Sets up both ports whichever seats are in use, so a port with no seat mapped to it is prepared
// as well.
void prepare_ports() {
    sio_set_multitap(0);
    for (int port = 0; port < 2; ++port) {
        sio_connect_pad(port);
        sio_set_pad_config_capable(port, 1);
    }
}

// Button bits are active low and bit 3 is Start: 0xFFF7 is held, 0xFFFF is released.
bool start_held(uint16_t buttons) { return (buttons & 0x0008) == 0; }

int resimulating() { return g_np.rollback ? psx_netplay_rb_is_resimulating() : 0; }

void apply_pad_slot(int seat, uint32_t tick, const PsxNetPad* pad) {
    const int port = np_seat_port(seat);
    // A seat without a console port is skipped here, yet the callers still record its pad as
    // applied.
    if (port < 0 || port > 1) return;
    if (seat == g_np.local_seat)
        psx_start_bisect_log("sio", tick, -1, -1, -1, start_held(pad->buttons), 0, 0, resimulating());
    np_pad_trace_sio(seat, port, tick, pad->buttons, psx_netplay_input_delay());
    sio_set_pad_connected(port, 1);
    sio_set_pad_config_capable(port, 1);
    psx_pad_apply_to_sio(port, pad);
    psx_start_consumer_note(seat, tick, pad->buttons);
}

void record_applied(int seat, uint32_t tick, const PsxNetPad& pad) {
    if (seat < 0 || seat > 2) return;
    s_sim_pad_cache[seat] = SimPad{pad, tick, 1};
}

}  // namespace

bool np_last_applied_pad(int seat, PsxNetPad* out) {
    if (seat < 0 || seat > 2 || !s_sim_pad_cache[seat].have) return false;
    *out = s_sim_pad_cache[seat].pad;
    return true;
}

namespace {

// The pad a session row carries; a missing or short row is the neutral pad.
PsxNetPad row_pad(const HvntInputPacket& row) {
    PsxNetPad p = kNeutralPad;
    // The layout is the one host_sample_local writes: two bytes of buttons, low byte first, four
    // axes, then type and valid. The valid byte at index 7 is not read back.
    if (row.valid && row.len >= 8) {
        p.buttons = vessik_le16(row.data);
        std::memcpy(p.axes, row.data + 2, 4);
        // The type comes from a peer; 4 and above become 0, as in np_rb_apply_frame_slot.
        p.pad_type = row.data[6] >= 4 ? 0 : row.data[6];
        psx_netplay_normalize_pad(&p);
    }
    return p;
}

}  // namespace

PsxNetPad np_row_pad(const HvntInputPacket& row) { return row_pad(row); }

// Leftovers would mislead a new session: ticks may repeat, so an old cache entry or latch could
// pass for one of the current tick.
void np_input_cold_reset() {
    std::memset(s_sim_pad_cache, 0, sizeof s_sim_pad_cache);
    std::memset(&s_local_view, 0, sizeof s_local_view);
    std::memset(&s_shed, 0, sizeof s_shed);
    g_np.latched_valid = g_np.live_valid = 0;
    g_np.latched_this_tick = g_np.latch_tick = 0;
}

extern "C" {

void psx_netplay_stage_local(const PsxNetPad* pad) {
    // Null withdraws the local input: host_sample_local then sends the neutral pad until something
    // is staged again.
    if (!pad) {
        g_np.latched_valid = g_np.live_valid = 0;
        return;
    }
    const PsxNetPad p = normalized(g_np.host_spectates ? kQuietPad : *pad);
    g_np.live_pad = p;
    g_np.live_valid = 1;
    // Before the session runs, each staging replaces the latched pad and none counts as the latch
    // of a tick.
    if (!running()) {
        g_np.latched_pad = p;
        g_np.latched_valid = 1;
        return;
    }
    const uint32_t t = session_tick();
    // The first staging of a tick wins. Of two at tick 100, the second changes only live_pad,
    // which np_rb_produce_local_tip_for_sim can still pick up.
    if (!g_np.latched_this_tick || g_np.latch_tick != t) {
        g_np.latched_pad = p;
        const int seat = g_np.local_seat;
        const uint32_t sio = sio_get_pad_buttons_slot(seat >= 0 && seat < 2 ? seat : 0);
        psx_start_bisect_log("stage", t, -1, start_held(p.buttons), start_held(p.buttons), start_held(uint16_t(sio)), 1,
                             0, resimulating());
        np_pad_trace_stage(seat, t, p.buttons);
        g_np.latched_valid = 1;
        g_np.latched_this_tick = 1;
        g_np.latch_tick = t;
    } else {
        np_pad_trace_live_only(t, p.buttons);
    }
}

int psx_netplay_needs_local_sample(void) {
    if (!g_np.active) return 0;
    // Matches the staging above, which takes every pad until the session runs.
    if (!running()) return 1;
    return !g_np.latched_this_tick || g_np.latch_tick != session_tick() ? 1 : 0;
}

// Reports the newest staged pad, which can differ from the latched one that is sent. Without one,
// the output is 0xFFFF, no button down.
int psx_netplay_live_pad_buttons(uint16_t* out) {
    const bool have = g_np.live_valid != 0;
    if (out) *out = have ? g_np.live_pad.buttons : 0xFFFF;
    return have ? 1 : 0;
}

void host_sample_local(uint32_t tick, HvntInputPacket* out, void*) {
    if (!out) return;
    PsxNetPad p = kNeutralPad;
    // The tick of the latch is not compared, so a tick without a new staging repeats the last
    // latched pad.
    if (g_np.latched_valid) {
        p = g_np.latched_pad;
        p.valid = 1;
    }
    psx_netplay_normalize_pad(&p);
    std::memset(out, 0, sizeof *out);
    out->tick = tick;
    out->len = 8;
    vessik_put_le16(out->data, p.buttons);
    std::memcpy(out->data + 2, p.axes, 4);
    out->data[6] = p.pad_type;
    out->data[7] = p.valid;
    // The row is marked valid even when it carries the neutral pad.
    out->valid = 1;
}

void host_publish(uint32_t tick, const HvntInputPacket* row, int count, void*) {
    if (!row || count <= 0) return;
    prepare_ports();
    int n = count < g_np.seats ? count : g_np.seats;
    // Ports and cache serve at most three seats; the history loop below counts again so that
    // further seats are still recorded.
    if (n > 3) n = 3;
    for (int i = 0; i < n; ++i) {
        const PsxNetPad p = row_pad(row[i]);
        apply_pad_slot(i, tick, &p);
        record_applied(i, tick, p);
    }
    if (!g_np.rollback) return;
    // Lockstep rows are final: they become the history a later replay reads, and each seat's
    // applied pad goes into the tick's frame commit.
    const int seats = count < g_np.seats ? count : g_np.seats;
    for (int i = 0; i < seats && i < HVNT_IH_SEATS; ++i) {
        const PsxNetPad p = row_pad(row[i]);
        HvntInputFrame f;
        netplay_ih_pad_to_frame(&p, tick, 0, &f);
        hvnt_ih_put(&g_np.input_history, i, &f);
        np_record_applied_pad(tick, i, &p, 1);
    }
}

// The pad is converted from the same frame that is stored, so the console and the history agree on
// the input.
int np_rb_apply_frame_slot(int seat, uint32_t tick, uint16_t buttons, int8_t lx, int8_t ly, uint8_t mode, uint8_t rx,
                           uint8_t ry, int authoritative) {
    HvntInputFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.lx = lx;
    f.ly = ly;
    f.mode = mode >= 4 ? 0 : mode;
    f.rx = rx;
    f.ry = ry;
    f.present = 1;
    f.predicted = authoritative ? 0 : 1;
    PsxNetPad p;
    netplay_ih_frame_to_pad(&f, &p);
    psx_netplay_normalize_pad(&p);
    prepare_ports();
    // A seat from 3 up touches neither port nor cache here; its frame still goes to hvnt_ih_put,
    // whose result is returned.
    if (seat >= 0 && seat < 3 && seat < g_np.seats) {
        apply_pad_slot(seat, tick, &p);
        record_applied(seat, tick, p);
        np_record_applied_pad(tick, seat, &p, authoritative ? 1 : 0);
    }
    return hvnt_ih_put(&g_np.input_history, seat, &f);
}

void np_rb_produce_local_tip_for_sim(uint32_t tick) {
    // A tick other than the session's current one is ignored, so replaying an older tick does not
    // replace the latched pad.
    if (!running() || tick != session_tick() || psx_start_bisect_no_replay_produce()) return;
    // The latest live sample becomes the input of the produced tick; a later staging within the
    // same tick cannot change it.
    if (g_np.live_valid) {
        g_np.latched_pad = normalized(g_np.live_pad);
        g_np.latched_valid = 1;
        psx_start_bisect_log("tip", tick, -1, start_held(g_np.live_pad.buttons), start_held(g_np.latched_pad.buttons),
                             -1, 0, 0, 1);
        np_pad_trace_tip_produce(tick, np_sched_wire_for_sim(tick), g_np.latched_pad.buttons);
    }
    g_np.latched_this_tick = 0;
    hvnt_session_prepare_local_tip(g_np.session, tick);
    // Marking the latch after the call sends later stagings of this tick down the live-only
    // branch.
    g_np.latch_tick = tick;
    g_np.latched_this_tick = 1;
}

void np_publish_hist_sio(uint32_t tick) {
    prepare_ports();
    const int seats = g_np.seats < HVNT_IH_SEATS ? g_np.seats : HVNT_IH_SEATS;
    for (int seat = 0; seat < seats; ++seat) {
        HvntInputFrame f{};
        const int have = hvnt_ih_get(&g_np.input_history, seat, tick, &f);
        PsxNetPad p;
        netplay_ih_frame_to_pad(have ? &f : nullptr, &p);
        psx_netplay_normalize_pad(&p);
        if (seat < 3) {
            apply_pad_slot(seat, tick, &p);
            record_applied(seat, tick, p);
        }
        // Counts as authoritative only when the history had the frame and it was not a prediction;
        // a missing frame is recorded with 0.
        np_record_applied_pad(tick, seat, &p, have && !f.predicted ? 1 : 0);
    }
}

// Updates only the input of ports that have a seat. Unlike np_publish_hist_sio it leaves the
// cache, the frame commit and the port setup alone.
void np_restore_pads_from_history(uint32_t tick) {
    const int seats = g_np.seats < HVNT_IH_SEATS ? g_np.seats : HVNT_IH_SEATS;
    for (int seat = 0; seat < seats && seat < 3; ++seat) {
        const int port = np_seat_port(seat);
        if (port < 0 || port > 1) continue;
        HvntInputFrame f{};
        const int have = hvnt_ih_get(&g_np.input_history, seat, tick, &f);
        PsxNetPad p;
        netplay_ih_frame_to_pad(have ? &f : nullptr, &p);
        psx_netplay_normalize_pad(&p);
        psx_pad_update_input(port, &p);
    }
}

int psx_netplay_sim_pad(int seat, uint64_t* out) {
    if (!g_np.active || seat < 0 || seat > 2 || seat >= g_np.seats) return 0;
    const SimPad& c = s_sim_pad_cache[seat];
    // A pad applied for tick 41 is no answer once the session stands at 42.
    if (!c.have || c.tick != session_tick()) return 0;
    if (out) std::memcpy(out, &c.pad, sizeof c.pad);
    return 1;
}

uint32_t psx_netplay_present_local_view(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!g_np.active) return 0;
    // A rejected rectangle leaves the stored view as it is and returns its stamp, which is 0 if
    // there is none.
    if (w == 0 || h == 0 || x > 1023 || y > 511 || x + w > 1024 || y + h > 512) return s_local_view.tick;
    uint32_t t = session_tick();
    // The stamp never goes back by a small amount.
    if (s_local_view.valid && s_local_view.tick - t <= 64) t = s_local_view.tick;
    // A stored stamp of 105 survives a session tick of 100 (difference 5), but at tick 30 the
    // difference is 75 and 30 is taken. When the session is ahead, the unsigned difference wraps
    // to a huge value and the new tick wins.
    s_local_view = NpLocalView{x, y, w, h, t, 1};
    return t;
}

int psx_netplay_local_view(int limit_w, int limit_h, int* x, int* y, int* w, int* h) {
    if (!g_np.active || !s_local_view.valid) return 0;
    const uint32_t t = session_tick();
    // Up to 8 ticks old, or up to 64 ahead for a session tick that has stepped back. A stamp of
    // 100 still passes at tick 108 and fails at 109.
    const bool fresh = t - s_local_view.tick <= 8 || s_local_view.tick - t <= 64;
    if (!fresh) return 0;
    const NpLocalView& v = s_local_view;
    // The caller's limits may be smaller than the area checked when the view was stored; a view
    // that does not fit is refused whole, not clipped.
    if (limit_w < 0 || limit_h < 0 || v.x + v.w > uint32_t(limit_w) || v.y + v.h > uint32_t(limit_h)) return 0;
    if (x) *x = int(v.x);
    if (y) *y = int(v.y);
    if (w) *w = int(v.w);
    if (h) *h = int(v.h);
    return 1;
}

void psx_netplay_local_view_clear(void) { std::memset(&s_local_view, 0, sizeof s_local_view); }

// Starting and stopping use different thresholds so the view does not flicker. With a delay of 2,
// a lead of 6 starts shedding; it ends only at a lead of 3 or less, and not before 60 ticks have
// passed since the last large gap.
int psx_netplay_local_view_shed(void) {
    // Read once, at the first call; later changes to the setting have no effect.
    static const bool enabled = vessik_env_record().netplay.net_local_view_shed.value_or(true);
    if (!g_np.active || !enabled) return 0;
    const int lead = psx_netplay_remote_lead(), delay = psx_netplay_input_delay();
    const int gap = lead - delay;
    const uint32_t t = session_tick();
    const bool was_active = s_shed.active != 0;
    bool ended = false;
    if (gap >= 4) {
        s_shed.active = 1;
        s_shed.until = t + 60;
    } else if (s_shed.active) {
        if (int32_t(t - s_shed.until) >= 0 && gap <= 1) {
            s_shed.active = 0;
            ended = true;
        } else if (s_shed.until - t > 120) {
            // Reached when the tick has jumped back far enough, or when the wait is over but the
            // gap is still 2 or 3. In the second case the unsigned difference wraps: until 160 at
            // tick 161 starts a new wait to 221.
            s_shed.until = t + 60;
        }
    }
    if (!s_shed.active) {
        if (ended)
            std::fprintf(stderr, "vessik: netplay own view %s (sim=%u remote_lead=%d D=%d; %llu checks shed)\n",
                         "restored: caught up", t, lead, delay, (unsigned long long)s_shed.checks);
        return 0;
    }
    if (!was_active) {
        // Reset when shedding starts, not when it ends, so the closing log line can still report
        // the total.
        s_shed.checks = 0;
        std::fprintf(stderr, "vessik: netplay own view %s (sim=%u remote_lead=%d D=%d; %llu checks shed)\n",
                     "SHED: this peer is behind, presenting the shared frame", t, lead, delay,
                     (unsigned long long)s_shed.checks);
    }
    ++s_shed.checks;
    return 1;
}

}  // extern "C"
