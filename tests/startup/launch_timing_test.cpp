// Launch-timing scopes: ids, parents across nesting and threads, labels, and the ring's overwrite.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/state/launch_timing.h"

using namespace VessikV4;

namespace {

// Makes room for a full ring, then shrinks to the number of records the ring returned. The two
// counters are optional.
std::vector<HostLaunchTimingRecord> snapshot(HostLaunchTimingRing& ring, uint64_t* total = nullptr,
                                             uint64_t* lost = nullptr) {
    std::vector<HostLaunchTimingRecord> out(kHostLaunchTimingCapacity);
    out.resize(host_launch_timing_snapshot_of(ring, out.data(), out.size(), total, lost));
    return out;
}

TEST(LaunchTiming, NestedScopesLinkToTheirParent) {
    // A new ring starts its numbering at 1, which the exact ids below rely on.
    auto ring = std::make_unique<HostLaunchTimingRing>();
    {
        // Takes id 1 at its start, but its record is written when the scope ends, so it comes
        // last.
        HostLaunchTimingScope outer(HostLaunchStage_RuntimeCommit, nullptr, nullptr, *ring);
        { HostLaunchTimingScope inner(HostLaunchStage_Commit, "pkg", "feat", *ring); }
        HostLaunchTimingScope again(HostLaunchStage_Resolve, nullptr, nullptr, *ring);
        again.ok = 1;
        // The join ends the worker's scope before "again" closes, which fixes its place as the
        // second record.
        std::thread([&] { HostLaunchTimingScope worker(HostLaunchStage_OverlayWorker, nullptr, nullptr, *ring); })
            .join();
    }
    const auto r = snapshot(*ring);
    ASSERT_EQ(r.size(), 4u);
    // Completion order: inner, worker, again, outer.
    EXPECT_EQ(r[0].stage, HostLaunchStage_Commit);
    // Ids follow the order of starting and seq the order of ending: the inner scope has id 2 and
    // seq 1, the outer one id 1 and seq 4.
    EXPECT_EQ(r[0].scope_id, 2u);
    EXPECT_EQ(r[0].parent_id, 1u);
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_STREQ(r[0].package, "pkg");
    EXPECT_STREQ(r[0].feature, "feat");
    EXPECT_EQ(r[1].stage, HostLaunchStage_OverlayWorker);
    EXPECT_EQ(r[1].parent_id, 0u);  // parents never cross threads
    EXPECT_EQ(r[2].stage, HostLaunchStage_Resolve);
    EXPECT_EQ(r[2].parent_id, 1u);  // the saved parent was restored after the inner scope
    EXPECT_EQ(r[2].ok, 1u);
    EXPECT_EQ(r[3].scope_id, 1u);
    EXPECT_EQ(r[3].parent_id, 0u);
    EXPECT_EQ(r[3].ok, 0u);
    EXPECT_EQ(r[3].seq, 4u);
    // Equality is allowed because both scopes can be shorter than one microsecond.
    EXPECT_GE(r[3].duration_us, r[0].duration_us);
}

TEST(LaunchTiming, ScopesOfAnotherRingAreNotParents) {
    auto a = std::make_unique<HostLaunchTimingRing>();
    auto b = std::make_unique<HostLaunchTimingRing>();
    // Still open on the same thread when the inner scope starts, so only the difference of rings
    // keeps it from being the parent.
    HostLaunchTimingScope outer(HostLaunchStage_Commit, nullptr, nullptr, *a);
    { HostLaunchTimingScope inner(HostLaunchStage_Commit, nullptr, nullptr, *b); }
    EXPECT_EQ(snapshot(*b)[0].parent_id, 0u);
}

TEST(LaunchTiming, LabelsAreCutAt63Characters) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    // One label exactly at the limit and one a single character over it.
    const std::string l63(63, 'p'), l64(64, 'q');
    { HostLaunchTimingScope s(HostLaunchStage_Commit, l63.c_str(), nullptr, *ring); }
    { HostLaunchTimingScope s(HostLaunchStage_Commit, nullptr, l64.c_str(), *ring); }
    const auto r = snapshot(*ring);
    EXPECT_EQ(std::string(r[0].package), l63);
    EXPECT_EQ(r[0].labels_truncated, 0u);
    // A null label is stored as empty text and does not count as truncated.
    EXPECT_STREQ(r[0].feature, "");
    EXPECT_EQ(std::string(r[1].feature), std::string(63, 'q'));
    EXPECT_EQ(r[1].labels_truncated, 1u);
}

TEST(LaunchTiming, RingKeepsTheNewest256) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    // The scope is the whole loop body, so each turn completes one record.
    for (int i = 0; i < 300; ++i) HostLaunchTimingScope s(HostLaunchStage_Commit, nullptr, nullptr, *ring);
    uint64_t total = 0, lost = 0;
    const auto r = snapshot(*ring, &total, &lost);
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(lost, 44u);
    ASSERT_EQ(r.size(), 256u);
    // Of 300 records the first 300 - 256 = 44 are overwritten, so the rest run from seq 45 to 300,
    // oldest first.
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].seq, 45u + i);
}

TEST(LaunchTiming, StageNames) {
    EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(12), "overlay_join");
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    // A number just past the last name checked must give a fallback text.
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
}

}  // namespace
