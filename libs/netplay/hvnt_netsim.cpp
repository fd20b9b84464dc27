// hvnt_netsim.cpp — the link simulator (see hvnt_netsim.h).
#include "libs/netplay/hvnt_netsim.h"

#include "runtime/config/env/env_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Starting state of the generator when no seed is given or the given one is 0. Runs without a seed
// therefore all draw the same numbers.
constexpr uint32_t kDefaultSeed = 0x5EED1234u;
constexpr uint64_t kHeartbeatMs = 10000;

// One xorshift32 step: the new state is also the result. hvnt_netsim_hold draws once for loss when
// loss is on, then once for jitter when jitter is on, so adding, removing or moving a draw changes
// which datagrams a given seed drops.
uint32_t next_random(HvntNetsim* sim) {
    uint32_t x = sim->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    sim->rng = x;
    return x;
}

// Slot deadlines and the times they are compared with must come from the same clock, so holds,
// dues and heartbeats all read it through here.
uint64_t now_ms(const HvntNetsim* sim) {
    return sim->clock ? sim->clock(sim->clock_user) : hvnt_os_monotonic_ms();
}

void print_engaged(const HvntNetsim* sim) {
    std::fprintf(stderr,
                 "hvnt: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss "
                 "(this side only; peer adds its own). held=%llu dropped=%llu overflow=%llu "
                 "queue=%u/%u\n",
                 sim->latency_ms, sim->jitter_ms, sim->loss_pct, (unsigned long long)sim->held,
                 (unsigned long long)sim->dropped, (unsigned long long)sim->overflow,
                 sim->peak_queue, unsigned(HVNT_NETSIM_SLOTS));
    std::fflush(stderr);
}

}  // namespace

extern "C" {

HvntNetsim* hvnt_netsim_create(void) {
    const EnvNetplaySwitches& env = vessik_env_record().netplay;
    uint32_t latency = 0, loss = 0, jitter = 0, seed = 0;
    const bool has_latency = env.hvnt_sim_latency_ms.as_u32(&latency);
    const bool has_loss = env.hvnt_sim_loss_pct.as_u32(&loss);
    // Jitter alone does not engage the simulator: a jitter of 20 with latency and loss both unset
    // or 0 still returns null.
    if ((!has_latency || latency == 0) && (!has_loss || loss == 0)) return nullptr;
    if (loss > HVNT_NETSIM_LOSS_CEILING_PCT) {
        std::fprintf(stderr,
                     "hvnt: HVNT_SIM_LOSS_PCT=%u clamped to 90 — above that the handshakes never "
                     "complete and the run measures nothing\n",
                     loss);
        std::fflush(stderr);
        loss = HVNT_NETSIM_LOSS_CEILING_PCT;
    }
    // Too much loss is only lowered, but too much latency refuses the whole simulator, even when
    // loss was asked for as well.
    if (latency > HVNT_NETSIM_LATENCY_CEILING_MS) {
        std::fprintf(stderr,
                     "hvnt: HVNT_SIM_LATENCY_MS=%u exceeds the %u ms ceiling — refusing to engage "
                     "(a hold that long is indistinguishable from a hung link)\n",
                     latency, unsigned(HVNT_NETSIM_LATENCY_CEILING_MS));
        std::fflush(stderr);
        return nullptr;
    }
    if (!env.hvnt_sim_jitter_ms.as_u32(&jitter)) jitter = 0;
    // Keeps latency minus jitter at 0 or above, which the unsigned arithmetic in hvnt_netsim_hold
    // relies on. With loss only, latency is 0 and so jitter becomes 0 too.
    if (jitter > latency) {
        std::fprintf(stderr,
                     "hvnt: HVNT_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread "
                     "would need negative delay)\n",
                     jitter, latency);
        std::fflush(stderr);
        jitter = latency;
    }
    // The zeroed block is the valid empty state: no slot in use, queue, high and the counters at
    // 0, and a null clock. That null is why the first heartbeat below can be set straight from the
    // monotonic clock.
    auto* sim = static_cast<HvntNetsim*>(std::calloc(1, sizeof(HvntNetsim)));
    if (!sim) return nullptr;
    sim->latency_ms = latency;
    sim->jitter_ms = jitter;
    sim->loss_pct = loss;
    // A zero state would keep xorshift at zero for good.
    sim->rng = env.hvnt_sim_seed.as_u32(&seed) && seed != 0 ? seed : kDefaultSeed;
    print_engaged(sim);
    sim->next_heartbeat_ms = hvnt_os_monotonic_ms() + kHeartbeatMs;
    return sim;
}

void hvnt_netsim_destroy(HvntNetsim* sim) {
    if (!sim) return;
    std::fprintf(stderr,
                 "hvnt: link simulator released — held=%llu dropped=%llu overflow=%llu peak "
                 "queue=%u\n",
                 (unsigned long long)sim->held, (unsigned long long)sim->dropped,
                 (unsigned long long)sim->overflow, sim->peak_queue);
    std::fflush(stderr);
    std::free(sim);
}

int hvnt_netsim_hold(HvntNetsim* sim, const uint8_t* data, size_t length,
                     const HvntSockAddr* source) {
    if (!sim || !data || length < 1 || length > HVNT_NETSIM_SLOT_BYTES) return 0;
    // With a loss of 30, remainders 0..29 drop the datagram and 30..99 keep it. The 1 returned
    // tells the caller not to deliver it.
    if (sim->loss_pct && next_random(sim) % 100u < sim->loss_pct) {
        ++sim->dropped;
        return 1;
    }
    HvntNetsimSlot* slot = nullptr;
    for (uint32_t i = 0; i < sim->high && !slot; ++i)
        if (!sim->slots[i].in_use) slot = &sim->slots[i];
    // Slots from high upwards are free, so when there is no gap below the mark, the slot at the
    // mark is the lowest free one.
    if (!slot && sim->high < HVNT_NETSIM_SLOTS) slot = &sim->slots[sim->high++];
    if (!slot) {
        ++sim->overflow;
        std::fprintf(stderr,
                     "hvnt: LINK SIMULATOR OVERFLOW — hold queue full at %u, delivering undelayed "
                     "(total %llu). Timings in this run are NOT the configured ones.\n",
                     unsigned(HVNT_NETSIM_SLOTS), (unsigned long long)sim->overflow);
        std::fflush(stderr);
        return 0;
    }
    uint64_t delay = sim->latency_ms;
    // With latency 100 and jitter 20 the remainder is 0..40, so the delay is 80..120 ms. A later
    // datagram can thus come due before an earlier one.
    if (sim->jitter_ms)
        delay = delay - sim->jitter_ms + next_random(sim) % (2u * sim->jitter_ms + 1u);
    std::memcpy(slot->bytes, data, length);
    slot->length = length;
    slot->due_ms = now_ms(sim) + delay;
    slot->source = source ? *source : HvntSockAddr{};
    slot->in_use = 1;
    // With an empty queue next_due_ms is left over from earlier traffic, so it is replaced
    // whatever its value.
    if (sim->queue == 0 || slot->due_ms < sim->next_due_ms) sim->next_due_ms = slot->due_ms;
    ++sim->held;
    ++sim->queue;
    if (sim->queue > sim->peak_queue) sim->peak_queue = sim->queue;
    return 1;
}

int hvnt_netsim_due(HvntNetsim* sim, uint8_t* buf, size_t capacity, HvntSockAddr* source) {
    if (!sim || !sim->queue) return 0;
    const uint64_t now = now_ms(sim);
    if (now < sim->next_due_ms) return 0;
    // The earliest due datagram (the lowest slot on a tie), and the earliest of the others.
    HvntNetsimSlot* best = nullptr;
    uint64_t next = UINT64_MAX;
    for (uint32_t i = 0; i < sim->high; ++i) {
        HvntNetsimSlot& s = sim->slots[i];
        if (!s.in_use) continue;
        if (s.due_ms <= now && (!best || s.due_ms < best->due_ms)) {
            // The former best stays held, so its time must remain a candidate for next. Otherwise
            // next_due_ms could end up too late and keep it back.
            if (best) next = best->due_ms < next ? best->due_ms : next;
            best = &s;
        } else if (s.due_ms < next) {
            next = s.due_ms;
        }
    }
    // Stored even when nothing was due, as can happen after a clock change set it to 0, so that
    // later calls can leave early again.
    sim->next_due_ms = next;
    if (!best) return 0;
    best->in_use = 0;
    --sim->queue;
    while (sim->high && !sim->slots[sim->high - 1].in_use) --sim->high;
    // The slot is already released here, so a datagram that does not fit is not offered again.
    if (!buf || capacity < best->length) {
        std::fprintf(stderr,
                     "hvnt: link simulator dropping a %u-byte datagram into a %u-byte buffer — "
                     "this is a caller bug, not simulated loss\n",
                     unsigned(best->length), unsigned(capacity));
        std::fflush(stderr);
        return 0;
    }
    std::memcpy(buf, best->bytes, best->length);
    if (source) *source = best->source;
    return int(best->length);
}

void hvnt_netsim_heartbeat(HvntNetsim* sim) {
    if (!sim) return;
    const uint64_t now = now_ms(sim);
    if (now < sim->next_heartbeat_ms) return;
    print_engaged(sim);
    // Counted from now, not from the missed deadline, so a long pause yields one line and not a
    // burst.
    sim->next_heartbeat_ms = now + kHeartbeatMs;
}

void hvnt_netsim_set_clock(HvntNetsim* sim, HvntNetsimClock clock, void* user) {
    if (!sim) return;
    sim->clock = clock;
    sim->clock_user = user;
    sim->next_due_ms = 0;  // held times were read on the old clock: look at every one again
    // The new clock must be stored before this line, because now_ms reads through it.
    sim->next_heartbeat_ms = now_ms(sim) + kHeartbeatMs;
}

}  // extern "C"
