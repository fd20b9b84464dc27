// horizon_cache.h — test helper: runs a guest scenario with the device service's horizon cache on
// and off, so that a test can compare what the guest saw in the two runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/psx_cycles.h"

namespace guest_test {

// Runs body(1) with the horizon cache on, in check mode (every cached horizon is compared with a
// fresh one), then body(0) with it off. Expects no cached horizon to have differed from a fresh one;
// the cached run to have answered from the kept horizon (with `hits`) and to have left some status
// poll's catch-up to the next full sync (with `polls_skip`); the uncached run to have done neither.
// Leaves the cache on and check mode off.
template <class Body>
void run_with_horizon_cache_on_and_off(Body&& body, bool hits_expected, bool polls_skip) {
    for (const int cached : {1, 0}) {
        SCOPED_TRACE(cached ? "horizon cache on" : "horizon cache off");
        psx_devices_horizon_cache_set(cached);
        psx_devices_horizon_check_set(1);
        const uint64_t hits = psx_horizon_cache_hits, mismatches = psx_horizon_cache_mismatches,
                       deferred = psx_status_reads_deferred;
        body(cached);
        EXPECT_EQ(psx_horizon_cache_mismatches, mismatches) << "a device changed without clearing the cache";
        if (cached) {
            if (hits_expected) {
                EXPECT_GT(psx_horizon_cache_hits, hits) << "the cache was never used";
            }
            if (polls_skip) {
                EXPECT_GT(psx_status_reads_deferred, deferred) << "no status read skipped its catch-up";
            }
        } else {
            EXPECT_EQ(psx_horizon_cache_hits, hits);
            EXPECT_EQ(psx_status_reads_deferred, deferred);
        }
    }
    psx_devices_horizon_cache_set(1);
    psx_devices_horizon_check_set(0);
}

}  // namespace guest_test
