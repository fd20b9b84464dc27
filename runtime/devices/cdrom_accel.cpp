// cdrom_accel.cpp — the drive's load acceleration: warm routes (known Setloc sequences of the game
// configuration; a guest that follows one reads at the route's own rate, the drive waiting for it
// between sectors) and the post-load boost (long CD-ROM delays capped for 180 vertical blanks after a
// state load, so a game caught in the middle of a load resumes at once).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/devices/cdrom_internal.h"

namespace cdrom_internal {

namespace {

// Routes live in fixed arrays, so these two limits are hard: registration turns away a seventeenth
// route and a route of more than 64 entries.
constexpr int kMaxRoutes = 16, kMaxRouteEntries = 64;
constexpr int kBoostVblanks = 180;
constexpr int64_t kBoostCap = 4096;

// A Setloc to arm_lba arms the route, and the next one must hit lbas[0] to activate it. The first
// entries elements of lbas are valid. The rate counts sectors per NTSC frame.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[kMaxRouteEntries];
    int32_t entries;
    int32_t rate;
};

WarmRoute s_warm_routes[kMaxRoutes];
int32_t s_warm_routes_count = 0;
int32_t s_warm_route_configured = 0, s_warm_route_enabled = 0;
// Armed and active exclude each other: activation disarms, and arming clears the active route. The
// armed address is kept because several routes may share it.
int32_t s_warm_route_armed = 0, s_warm_route_armed_lba = -1;
int32_t s_warm_route_active = 0, s_warm_route_active_index = -1;
// The next field indexes the entry expected next. The last accepted address is kept so that a
// repeated Setloc does not count as leaving the route.
int32_t s_warm_route_next = 0, s_warm_route_last_lba = -1;
uint64_t s_warm_route_matches = 0, s_warm_route_mismatches = 0, s_warm_route_sectors = 0;
uint64_t s_warm_route_consumer_waits = 0, s_warm_route_consumer_wait_cycles = 0;

int32_t s_savestate_cd_boost_vblanks = 0;

const WarmRoute* active_route() {
    if (!s_warm_route_active || s_warm_route_active_index < 0 || s_warm_route_active_index >= s_warm_routes_count)
        return nullptr;
    return &s_warm_routes[s_warm_route_active_index];
}

void disarm() {
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
}

bool probe_on() {
    return vessik_env_record().debug.post_load_probe.on;
}

// The boost caps what is already scheduled: the second answer, the read and the interrupt presentation.
void clamp_delays(bool log) {
    // One clock reading serves every comparison below, so all the caps end at the same cycle.
    const uint64_t t = now();
    // The due time is an absolute cycle and is only ever brought nearer. At cycle 1,000,000 an
    // answer due at 1,300,000 moves to 1,004,096, while one due at 1,002,000 stays.
    if (g.pending.active && g.pending.due > t + uint64_t(kBoostCap)) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g.pending.cmd,
                         int(std::min<uint64_t>(g.pending.due - t, 0x7FFFFFFF)), int(kBoostCap));
        g.pending.due = t + uint64_t(kBoostCap);
    }
    // read_delay is a relative count, unlike the other two, and s_next_due_mark holds the absolute
    // cycle, so both must change together. An XA stream is left at its own pace because its
    // sectors feed the sound output.
    if (g.reading && !g.xa_stream_active && g.read_delay > kBoostCap) {
        if (log) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g.read_delay, int(kBoostCap));
        g.read_delay = int32_t(kBoostCap);
        s_next_due_mark = t + uint64_t(kBoostCap);
    }
    if (g.irq_present_due > t + uint64_t(kBoostCap)) g.irq_present_due = t + uint64_t(kBoostCap);
}

}  // namespace

bool warm_route_active() { return s_warm_route_active != 0; }

int32_t warm_route_rate() {
    const WarmRoute* r = active_route();
    return r ? r->rate : 32;
}

// Registration keeps the rate at 1 or more and the fallback is 32, so the divisor is not zero.
// High rates stop at kMinDelay.
int32_t warm_route_period() { return std::max(kMinDelay, kNtscFrameCycles / warm_route_rate()); }

// Returns matching to idle but keeps the registered routes, the enable switch and the counters.
void warm_route_restart() {
    disarm();
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

void warm_route_forget() {
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    warm_route_restart();
}

// Setloc drives the matching from idle to armed to active. With arm address 100 and entries 200,
// 300: Setloc 100 arms, 200 activates with next at 1, 300 moves next to 2, and 400 is a mismatch
// that returns to idle.
void warm_route_setloc(int32_t t) {
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    // Arm addresses are tested first, in every state, so a Setloc to one re-arms even in the
    // middle of an active route.
    for (int i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba != t) continue;
        s_warm_route_armed = 1;
        s_warm_route_armed_lba = t;
        s_warm_route_active = 0;
        s_warm_route_active_index = -1;
        s_warm_route_next = 0;
        s_warm_route_last_lba = t;
        return;
    }
    if (!s_warm_route_active) {
        if (!s_warm_route_armed) return;
        // Routes with the same arm address are told apart by their first entry. If that is equal
        // too, the one registered first wins.
        for (int i = 0; i < s_warm_routes_count; ++i) {
            const WarmRoute& r = s_warm_routes[i];
            if (r.arm_lba != s_warm_route_armed_lba || r.lbas[0] != t) continue;
            ++s_warm_route_matches;
            disarm();
            s_warm_route_active = 1;
            s_warm_route_active_index = i;
            s_warm_route_next = 1;
            s_warm_route_last_lba = t;
            return;
        }
        // An armed guest gets one try: any other target disarms, and the arm address must be seen
        // again.
        ++s_warm_route_mismatches;
        disarm();
        return;
    }
    if (t == s_warm_route_last_lba) return;
    const WarmRoute* r = active_route();
    // After the last entry the route stays active, with next equal to entries, until a Setloc to a
    // different address ends it through the mismatch path.
    if (r && s_warm_route_next < r->entries && r->lbas[s_warm_route_next] == t) {
        ++s_warm_route_next;
        s_warm_route_last_lba = t;
        return;
    }
    ++s_warm_route_mismatches;
    warm_route_restart();
}

void warm_route_note_sector() { ++s_warm_route_sectors; }

void warm_route_note_wait(uint32_t cycles) {
    ++s_warm_route_consumer_waits;
    s_warm_route_consumer_wait_cycles += cycles;
}

}  // namespace cdrom_internal

using namespace cdrom_internal;

extern "C" {

void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, uint32_t entries, int32_t rate) {
    if (entries < 1 || entries > uint32_t(kMaxRouteEntries) || !lbas || arm_lba < 0 || s_warm_routes_count >= kMaxRoutes)
        return;
    // The slot may hold a route from before warm_route_forget, which only resets the count, so it
    // is cleared before it is filled.
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    std::memset(&r, 0, sizeof r);
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * entries);
    r.entries = int32_t(entries);
    r.rate = std::clamp(rate, 1, 4096);
    s_warm_route_configured = 1;
    // Registering switches the routes on again even after they were disabled, and drops a match in
    // progress.
    s_warm_route_enabled = 1;
    warm_route_restart();
}

int cdrom_warm_route_set_enabled(int enabled) {
    s_warm_route_enabled = enabled != 0 ? 1 : 0;
    if (!s_warm_route_enabled) warm_route_restart();
    return s_warm_route_enabled;
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
    const WarmRoute* shown = active_route();
    // With no route active the first registered one is described. The active_route value of -1
    // tells the two cases apart.
    if (!shown && s_warm_routes_count > 0) shown = &s_warm_routes[0];
    const int active_route_index = s_warm_route_active ? s_warm_route_active_index : -1;
    const int arm_lba = shown ? shown->arm_lba : -1;
    const int entries = shown ? shown->entries : 0;
    const int rate = shown ? shown->rate : 0;
    using ull = unsigned long long;
    // The text is a list of members without braces. A null buffer or a size of zero or less writes
    // nothing and still returns the length needed.
    return std::snprintf(buffer && size > 0 ? buffer : nullptr, buffer && size > 0 ? size_t(size) : 0,
                         "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                         "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                         "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                         s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active,
                         s_warm_routes_count, active_route_index, arm_lba, entries, s_warm_route_next, rate,
                         ull(s_warm_route_matches), ull(s_warm_route_mismatches), ull(s_warm_route_sectors),
                         ull(s_warm_route_consumer_waits), ull(s_warm_route_consumer_wait_cycles));
}

void cdrom_accelerate_after_savestate(void) {
    const bool log = probe_on();
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    // The loaded state's own delays are capped now, not at the next vertical blank.
    clamp_delays(log);
    if (log)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, int(kBoostCap));
}

void cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return;
    // Commands issued since the last vertical blank may have scheduled new long delays, so the cap
    // is applied again on each of the 180 calls.
    clamp_delays(probe_on());
    --s_savestate_cd_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    // An answer that is already due does not count as waiting. A data read does, whatever its
    // delay, unless it is an XA stream.
    const bool answer_ahead = g.pending.active && g.pending.due > now();
    return answer_ahead || (g.reading && !g.xa_stream_active) ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

}  // extern "C"
