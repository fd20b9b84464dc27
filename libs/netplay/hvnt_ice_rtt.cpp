// hvnt_ice_rtt.cpp — the ICE round-trip probe (see hvnt_ice_rtt.h).
//
// A probe text is "HVNTIR2", P (ping) or Q (reply), the pinger's send time and a hold time in ms:
// 0 in a ping, in a reply how long the ping waited in the replier's queue, which is taken off the
// sample so that a slow pump on the other side does not count as path delay.
#include "libs/netplay/hvnt_ice_rtt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/netplay/hvnt_ice_text.h"
#include "libs/netplay/hvnt_platform.h"

namespace {

constexpr const char* kTag = "HVNTIR2";
constexpr uint64_t kRelayAfterMs = 3500;
constexpr uint64_t kPingEveryMs = 250;

}  // namespace

struct HvntIceRtt {
    HvntIceAgent* agent = nullptr;
    HvntIceEmitFn emit = nullptr;
    void* user = nullptr;
    int controlling = 0;
    int rtt_ms = -1;
    int samples = 0;
    uint64_t next_ping = 0;
    uint64_t started = 0;
    int fallback_done = 0;
    char path[16] = "pending";
};

namespace {

void forward(const HvntIceSignal* signal, void* user) {
    HvntIceRtt* p = static_cast<HvntIceRtt*>(user);
    if (p->emit) p->emit(signal, p->user);
}

void send_text(HvntIceRtt* p, char kind, uint64_t sent, unsigned hold) {
    char text[48];
    const int n = hvnt_ice_ping_format(text, sizeof text, kTag, kind, sent, hold);
    if (n > 0) hvnt_ice_agent_send(p->agent, text, size_t(n));
}

void take_datagrams(HvntIceRtt* p, uint64_t now) {
    char buf[64];
    size_t n = 0;
    uint64_t arrival = 0;
    while (hvnt_ice_agent_recv_at(p->agent, buf, sizeof buf - 1, &n, &arrival) == 0) {
        char kind = 0;
        uint64_t sent = 0, hold = 0;
        if (!hvnt_ice_ping_parse(buf, n, kTag, &kind, &sent, &hold)) continue;
        if (kind == 'P') {
            send_text(p, 'Q', sent, unsigned(now > arrival ? now - arrival : 0));
        } else if (kind == 'Q') {
            const int sample = hvnt_ice_ping_sample(arrival, sent, hold);
            if (sample < 0) continue;
            if (p->rtt_ms < 0 || sample < p->rtt_ms) p->rtt_ms = sample;
            ++p->samples;
        }
    }
}

}  // namespace

extern "C" {

int hvnt_ice_rtt_open(HvntIceRtt** probe, const HvntIceConfig* config, HvntIceEmitFn emit,
                      void* user) {
    if (!probe) return -1;
    *probe = nullptr;
    if (!config) return -1;
    HvntIceRtt* p = new (std::nothrow) HvntIceRtt();
    if (!p) return -1;
    p->emit = emit;
    p->user = user;
    p->controlling = config->controlling != 0;
    p->started = hvnt_os_monotonic_ms();
    p->agent = hvnt_ice_agent_create(config, forward, p);
    if (!p->agent || hvnt_ice_agent_start_gathering(p->agent) != 0) {
        hvnt_ice_agent_destroy(p->agent);
        delete p;
        return -1;
    }
    *probe = p;
    return 0;
}

void hvnt_ice_rtt_close(HvntIceRtt** probe) {
    if (!probe || !*probe) return;
    hvnt_ice_agent_destroy((*probe)->agent);
    delete *probe;
    *probe = nullptr;
}

void hvnt_ice_rtt_push_signal(HvntIceRtt* probe, const HvntIceSignal* signal) {
    if (probe && probe->agent) hvnt_ice_agent_push_signal(probe->agent, signal);
}

void hvnt_ice_rtt_pump(HvntIceRtt* p) {
    if (!p || !p->agent) return;
    hvnt_ice_agent_poll(p->agent);
    int state = hvnt_ice_agent_state(p->agent);
    uint64_t now = hvnt_os_monotonic_ms();
    const bool up = state == HVNT_ICE_CONNECTED || state == HVNT_ICE_COMPLETED;
    if (!p->fallback_done && !hvnt_ice_agent_is_force_relay(p->agent) &&
        hvnt_ice_agent_has_turn(p->agent) && !up) {
        if (state == HVNT_ICE_FAILED) {
            std::snprintf(p->path, sizeof p->path, "failed");
            return;
        }
        if (now - p->started < kRelayAfterMs) return;
        p->fallback_done = 1;
        if (hvnt_ice_agent_restart_force_relay(p->agent) == 0) {
            p->started = now;
            p->rtt_ms = -1;
            p->samples = 0;
            std::snprintf(p->path, sizeof p->path, "pending");
        }
        hvnt_ice_agent_poll(p->agent);
        state = hvnt_ice_agent_state(p->agent);
        now = hvnt_os_monotonic_ms();
    }
    if (state == HVNT_ICE_CONNECTED || state == HVNT_ICE_COMPLETED) {
        hvnt_ice_agent_selected_info(p->agent, p->path, sizeof p->path, nullptr, 0, nullptr, 0);
        take_datagrams(p, now);
        if (p->controlling && now >= p->next_ping) {
            send_text(p, 'P', now, 0);
            p->next_ping = now + kPingEveryMs;
        }
    } else if (state == HVNT_ICE_FAILED) {
        std::snprintf(p->path, sizeof p->path, "failed");
    }
}

int hvnt_ice_rtt_state(const HvntIceRtt* p) {
    return p && p->agent ? hvnt_ice_agent_state(p->agent) : 0;
}

int hvnt_ice_rtt_ms(const HvntIceRtt* p) { return p ? p->rtt_ms : -1; }

int hvnt_ice_rtt_samples(const HvntIceRtt* p) { return p ? p->samples : 0; }

int hvnt_ice_rtt_selected_path(const HvntIceRtt* p, char* out, size_t capacity) {
    if (!out || !capacity) return 0;
    const char* path = !p ? "none" : p->path[0] ? p->path : "pending";
    return std::snprintf(out, capacity, "%s", path);
}

}  // extern "C"
