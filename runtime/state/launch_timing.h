// launch_timing.h — timing scopes around the slow steps of a launch (mod commits, disc hashing,
// the overlay start-up worker and its join, plugin activation), kept in a process-wide ring of the
// last 256 completed records for the debug server's `host_launch_timings` command.
//
// A scope lives on the stack of the timed code; a scope opened while another scope of the same ring
// is open on the same thread names it as its parent. Nothing decides anything from the ring.
// Scopes are opened on the main thread, the overlay start-up worker and the thread that prepares mod
// media (the launcher's mod-commit worker); the ring's mutex guards its
// counters and slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace VessikV4 {

enum HostLaunchStage : uint32_t {
    HostLaunchStage_ProviderCommit = 0,
    HostLaunchStage_RuntimeCommit = 1,
    HostLaunchStage_Commit = 2,
    HostLaunchStage_DiscHash = 3,
    HostLaunchStage_PrepareResources = 4,
    HostLaunchStage_MediaProvider = 5,
    HostLaunchStage_Resolve = 6,
    HostLaunchStage_OverlayVerify = 7,
    HostLaunchStage_DerivedDisc = 8,
    HostLaunchStage_SaveState = 9,
    HostLaunchStage_BuildDiscIndex = 10,
    HostLaunchStage_OverlayWorker = 11,
    HostLaunchStage_OverlayJoin = 12,
    HostLaunchStage_PluginActivation = 13,
    HostLaunchStage_PluginCallback = 14,
    HostLaunchStage_ProviderNetplayCommit = 15,
};

struct HostLaunchTimingRecord {
    uint64_t seq;          // order of completion (1 for the first record ever)
    uint64_t scope_id;     // order of opening (1 for the first scope ever)
    uint64_t parent_id;    // innermost open scope of this ring on this thread at opening; 0 none
    uint64_t start_us;
    uint64_t duration_us;
    HostLaunchStage stage;
    uint32_t ok;
    uint32_t labels_truncated;
    char package[64];
    char feature[64];
};

inline constexpr size_t kHostLaunchTimingCapacity = 256;

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingRecord slots[kHostLaunchTimingCapacity] = {};
    uint64_t scope_counter = 0;
    uint64_t write_counter = 0;
};

// The process-wide ring, created on first use.
HostLaunchTimingRing& host_launch_timing_ring();

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    uint32_t& ok;  // set to 1 by the owner on success

private:
    HostLaunchTimingRing& ring_;
    HostLaunchTimingRecord record_;
    HostLaunchTimingRing* saved_ring_;
    uint64_t saved_scope_;
};

}  // namespace VessikV4

// Copies the newest min(total, 256, capacity) records of the process ring, oldest first; writes the
// number of records ever written and the number overwritten. Returns the number copied.
size_t host_launch_timing_snapshot(VessikV4::HostLaunchTimingRecord* out, size_t capacity, uint64_t* total,
                                   uint64_t* overwritten);
// Same for a given ring (tests).
size_t host_launch_timing_snapshot_of(VessikV4::HostLaunchTimingRing& ring, VessikV4::HostLaunchTimingRecord* out,
                                      size_t capacity, uint64_t* total, uint64_t* overwritten);
// The stage's name; "unknown" above 15.
const char* host_launch_timing_stage_name(uint32_t stage);
