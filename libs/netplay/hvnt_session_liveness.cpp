// hvnt_session_liveness.cpp — liveness and statistics: peers gone or silent, the link's path and
// counters (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

// ================================================================ liveness and statistics

int hvnt_session_peer_disconnected(const HvntSession* s, uint32_t timeout_ms) {
    if (!s) return 0;
    // A goodbye counts even with a timeout of 0, which turns off only the silence test.
    if (s->peer_bye) return 1;
    if (timeout_ms == 0) return 0;
    // `last_rx_ms` is refreshed by accepted traffic from any seat, so one talkative peer hides
    // another's silence here. The per-seat call below tells them apart.
    return silent(s, s->last_rx_ms, timeout_ms) ? 1 : 0;
}

int hvnt_session_peer_slot_disconnected(const HvntSession* s, int seat, uint32_t timeout_ms) {
    // An unoccupied seat counts as not disconnected, so empty seats never appear in the mask that
    // hvnt_session_disconnected_peers builds.
    if (!s || !valid_remote(s, seat) || !in_mask(s, seat)) return 0;
    if ((s->gone_mask >> seat) & 1u) return 1;
    if (timeout_ms == 0) return 0;
    return silent(s, s->seat_last_rx[seat], timeout_ms) ? 1 : 0;
}

uint32_t hvnt_session_disconnected_peers(const HvntSession* s, uint32_t timeout_ms) {
    uint32_t out = 0;
    if (!s) return 0;
    // Bit n stands for seat n: if seats 1 and 3 are gone or silent, the result is 2 + 8 = 10.
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (hvnt_session_peer_slot_disconnected(s, seat, timeout_ms)) out |= 1u << seat;
    return out;
}

int hvnt_session_peer_gone(const HvntSession* s, int seat) {
    // Reports a goodbye only; silence does not count, and occupancy is not checked.
    if (!s || !valid_remote(s, seat)) return 0;
    return int((s->gone_mask >> seat) & 1u);
}

uint32_t hvnt_session_peer_gone_mask(const HvntSession* s) { return s ? s->gone_mask : 0; }

int64_t hvnt_session_peer_rx_age_ms(const HvntSession* s, int seat) {
    // -1 means nothing was ever heard from the seat, which differs from an age of 0.
    if (!s || !valid_remote(s, seat) || s->seat_last_rx[seat] == 0) return -1;
    const uint64_t now = now_ms(s);
    // The comparison comes first because the times are unsigned: a stamp at or ahead of `now`
    // gives 0 rather than a huge age.
    return now > s->seat_last_rx[seat] ? int64_t(now - s->seat_last_rx[seat]) : 0;
}

void hvnt_session_touch_peer_liveness(HvntSession* s) {
    if (!s) return;
    // Restarts the silence timers as if every present peer had just been heard. Seats that said
    // goodbye keep their old time, so a touch does not revive them.
    const uint64_t t = stamp(s);
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (valid_remote(s, seat) && in_mask(s, seat) && !((s->gone_mask >> seat) & 1u))
            s->seat_last_rx[seat] = t;
    // A non-zero `last_rx_ms` also tells the ICE code that data has flowed, so touching it affects
    // the relay fallback and the freezing of the agent too.
    if (!s->peer_bye) s->last_rx_ms = now_ms(s);
}

int hvnt_session_peer_wire_version_mismatch(const HvntSession* s) {
    if (!s || s->peer_wire_version == 0) return 0;
    // 255 is the one stored value reported as -1; any other non-zero version is returned as it is.
    return s->peer_wire_version == 255 ? -1 : s->peer_wire_version;
}

int hvnt_session_ice_state(const HvntSession* s) {
    if (!s) return 0;
    if (s->hub_mask) {
        // The hub is only as far along as its slowest agent, so the search starts at the top state
        // and takes the minimum. This relies on the numeric order of the ICE states.
        int low = HVNT_ICE_COMPLETED;
        bool any = false;
        for (const HvntIceAgent* a : s->hub_agents) {
            if (!a) continue;
            const int st = hvnt_ice_agent_state(a);
            // Checked before the minimum, so one failed agent decides the result whatever the
            // others report.
            if (st == HVNT_ICE_FAILED) return HVNT_ICE_FAILED;
            if (st < low) low = st;
            any = true;
        }
        // Without this check a hub with no agents would report itself completed.
        return any ? low : 0;
    }
    return s->ice ? hvnt_ice_agent_state(s->ice) : 0;
}

namespace {
// The path the link takes, as the agents report it.
void link_path(const HvntSession* s, HvntSessionStats* out) {
    // Adds to the counter, so `out` must have been zeroed beforehand, as hvnt_session_get_stats
    // does.
    for (HvntIceAgent* a : s->hub_agents) out->recv_drops += hvnt_ice_agent_recv_drops(a);
    if (s->hub_mask) {
        const int st = hvnt_session_ice_state(s);
        std::snprintf(out->path, sizeof(out->path), "%s",
                      st == HVNT_ICE_COMPLETED ? "hub"
                      : st == HVNT_ICE_FAILED  ? "failed"
                                               : "pending");
        // A hub has one link per guest, so no single pair of addresses is reported and both stay
        // empty.
        return;
    }
    if (!s->ice) {
        std::snprintf(out->path, sizeof(out->path), "lan");
        return;
    }
    out->recv_drops += hvnt_ice_agent_recv_drops(s->ice);
    char type[16];
    hvnt_ice_agent_selected_info(s->ice, type, sizeof(type), out->local_addr,
                                 sizeof(out->local_addr), out->remote_addr,
                                 sizeof(out->remote_addr));
    const int st = hvnt_ice_agent_state(s->ice);
    const bool known = type[0] && std::strcmp(type, "unknown") != 0;
    // The order matters: failure outranks any candidate type still reported, and a known type
    // outranks the state. Without a type, the path is "pending" before the connection and
    // "unknown" after it.
    const char* path = st == HVNT_ICE_FAILED                    ? "failed"
                       : known                                  ? type
                       : st < HVNT_ICE_CONNECTED                ? "pending"
                                                                : "unknown";
    std::snprintf(out->path, sizeof(out->path), "%s", path);
}
}  // namespace

void hvnt_session_get_stats(const HvntSession* s, HvntSessionStats* out) {
    if (!out) return;
    // Zeroing first gives a null session all-zero statistics and lets the branches below set only
    // what applies.
    std::memset(out, 0, sizeof(*out));
    if (!s) return;
    const uint64_t now = now_ms(s);
    out->sim_tick = s->sim_tick;
    out->delay = s->committed_delay;
    out->local_seat = s->cfg.local_seat;
    out->seats = s->cfg.seats;
    out->running = s->state == 3;
    out->peer_bye = s->peer_bye;
    out->rx_age_ms = s->last_rx_ms && now > s->last_rx_ms ? now - s->last_rx_ms : 0;
    bool any = false;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_seat || !in_mask(s, seat)) continue;
        const uint32_t tip = hvnt_ring_highest_valid(&s->remote_ring[seat]);
        // The furthest tip among the remote seats, so a lagging seat does not show in
        // `remote_lead`.
        if (!any || tip > out->remote_tip) out->remote_tip = tip;
        any = true;
    }
    // The unsigned difference is read as signed, so a remote tip of 100 at local tick 103 gives
    // -3.
    out->remote_lead = any ? int32_t(out->remote_tip - s->sim_tick) : 0;
    out->last_stall = s->last_stall;
    out->stall_count = s->stall_count;
    out->admitted = s->admitted;
    out->stall_episodes = s->stall_episodes;
    out->stall_ms = s->stall_ms;
    out->stall_max_ms = s->stall_max_ms;
    // A stall still in progress is measured live, without changing the session. Started at 1000
    // with `now` at 1250 and a stored maximum of 200, it reports 250 for both values.
    if (s->stall_start_ms != 0 && s->last_stall != 0) {
        out->stall_ms = uint32_t(now - s->stall_start_ms);
        if (out->stall_ms > out->stall_max_ms) out->stall_max_ms = out->stall_ms;
    }
    out->input_desync = s->desync;
    out->desync_tick = s->desync_tick;
    out->desync_local = s->desync_local;
    out->desync_remote = s->desync_remote;
    out->ice_state = uint32_t(hvnt_session_ice_state(s));
    link_path(s, out);
    out->state_busy = state_busy(s);
    const int first_in = [&] {
        for (int i = 0; i < kMaxSeats; ++i)
            if (s->in[i].active) return i;
        return -1;
    }();
    // There is one set of transfer fields, so an outbound transfer takes precedence, then the
    // lowest seat with an inbound one, then a probe.
    if (s->out.active) {
        out->xfer_kind = s->out.kind;
        out->xfer_outbound = 1;
        out->xfer_total = s->out.total;
        out->xfer_done = receivers_low(s);
    } else if (first_in >= 0) {
        out->xfer_kind = s->in[first_in].kind;
        out->xfer_total = s->in[first_in].total;
        out->xfer_done = s->in[first_in].contiguous;
    } else if (s->probe.active) {
        out->xfer_kind = s->probe.kind;
    }
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (s->out.active && ((s->out.receivers >> seat) & 1u)) {
            ++out->xfer_receivers;
            // With a total of 1000 and acknowledgements of 1000 and 400, this reports two
            // receivers, one of them done.
            if (s->out.acked[seat] >= s->out.total) ++out->xfer_receivers_done;
        }
    out->inbound_mask = hvnt_session_state_inbound_mask(s);
    if (s->probe.active && s->probe.outbound) {
        out->probe_targets = s->probe.targets;
        out->probe_replied = s->probe.replied;
    }
    out->rx_datagrams = s->rx_datagrams;
    out->input_datagrams = s->input_datagrams;
    out->gone_mask = s->gone_mask;
    for (int seat = 0; seat < kMaxSeats; ++seat) {
        const uint64_t last = s->seat_last_rx[seat];
        // -1 covers the local seat, seats beyond the session's count and seats never heard from.
        out->seat_rx_age_ms[seat] =
            (seat == s->cfg.local_seat || seat >= s->cfg.seats || last == 0)
                ? -1 : (now > last ? int64_t(now - last) : 0);
    }
}
