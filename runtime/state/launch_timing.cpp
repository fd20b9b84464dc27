// launch_timing.cpp — launch-timing scopes and their ring (see launch_timing.h).
#include "runtime/state/launch_timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace VessikV4 {
namespace {

// The innermost open scope of a thread. The ring is kept with the id because ids are counted per
// ring, so an id alone could match scopes of two rings.
struct CurrentScope {
    HostLaunchTimingRing* ring = nullptr;
    uint64_t scope_id = 0;
};

CurrentScope& host_launch_timing_parent() {
    thread_local CurrentScope parent;
    return parent;
}

uint64_t steady_us() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1000u;
}

// At most 63 characters and a NUL; true when the text was cut.
bool copy_label(char (&dst)[64], const char* text) {
    // A null label leaves dst untouched; the constructor passes fields of a zeroed record, so it
    // reads as an empty string.
    if (!text) return false;
    const size_t n = std::strlen(text);
    // A 64-character text keeps 63 and counts as cut; one of 63 fits whole.
    const size_t keep = std::min<size_t>(n, sizeof dst - 1);
    std::memcpy(dst, text, keep);
    dst[keep] = '\0';
    return n > keep;
}

}  // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

// `ok` refers into `record_`, so what the owner stores there is in the record that the destructor
// copies to the ring; it stays 0 unless set.
HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ok(record_.ok), ring_(ring), record_{} {
    const CurrentScope saved = host_launch_timing_parent();
    saved_ring_ = saved.ring;
    saved_scope_ = saved.scope_id;
    {
        std::lock_guard<std::mutex> lock(ring_.mutex);
        // Incremented before use, so the first id is 1 and 0 stays free to mean no parent.
        record_.scope_id = ++ring_.scope_counter;
    }
    record_.parent_id = saved.ring == &ring_ ? saved.scope_id : 0;
    record_.stage = stage;
    const bool cut_package = copy_label(record_.package, package);
    const bool cut_feature = copy_label(record_.feature, feature);
    record_.labels_truncated = (cut_package || cut_feature) ? 1u : 0u;
    // Read after the lock and the label copies, so neither counts towards the duration.
    record_.start_us = steady_us();
    host_launch_timing_parent() = CurrentScope{&ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Taken before locking, so waiting for the mutex is not measured.
    record_.duration_us = steady_us() - record_.start_us;
    // Puts back what the constructor found, so scopes must close in reverse order of opening, on
    // the thread that opened them.
    host_launch_timing_parent() = CurrentScope{saved_ring_, saved_scope_};
    std::lock_guard<std::mutex> lock(ring_.mutex);
    // The slot comes from the count before the increment: seq 1 lands in slot 0, seq 256 in slot
    // 255, and seq 257 replaces seq 1.
    const uint64_t slot = ring_.write_counter % kHostLaunchTimingCapacity;
    record_.seq = ++ring_.write_counter;
    ring_.slots[slot] = record_;
}

}  // namespace VessikV4

size_t host_launch_timing_snapshot_of(VessikV4::HostLaunchTimingRing& ring, VessikV4::HostLaunchTimingRecord* out,
                                      size_t capacity, uint64_t* total, uint64_t* overwritten) {
    using VessikV4::kHostLaunchTimingCapacity;
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t t = ring.write_counter;
    if (total) *total = t;
    if (overwritten) *overwritten = t >= kHostLaunchTimingCapacity ? t - kHostLaunchTimingCapacity : 0;
    // A null `out` still gets the totals, so a caller can ask for the counts alone.
    if (!out) return 0;
    const size_t n = size_t(std::min<uint64_t>({t, kHostLaunchTimingCapacity, uint64_t(capacity)}));
    // n never exceeds t, so the subtraction cannot wrap. With t = 300 and capacity 10, n is 10 and
    // slots 34 to 43 are copied, seq 291 to 300.
    for (size_t i = 0; i < n; ++i) out[i] = ring.slots[(t - n + i) % kHostLaunchTimingCapacity];
    return n;
}

size_t host_launch_timing_snapshot(VessikV4::HostLaunchTimingRecord* out, size_t capacity, uint64_t* total,
                                   uint64_t* overwritten) {
    return host_launch_timing_snapshot_of(VessikV4::host_launch_timing_ring(), out, capacity, total, overwritten);
}

const char* host_launch_timing_stage_name(uint32_t stage) {
    // Indexed by the HostLaunchStage value, so the order must follow the enum, and a new stage
    // also needs the bound below raised.
    static const char* const kNames[] = {"provider_commit",  "runtime_commit",  "commit",
                                         "disc_hash",        "prepare_resources", "media_provider",
                                         "resolve",          "overlay_verify",  "derived_disc",
                                         "save_state",       "build_disc_index", "overlay_worker",
                                         "overlay_join",     "plugin_activation", "plugin_callback",
                                         "provider_netplay_commit"};
    return stage < 16 ? kNames[stage] : "unknown";
}
