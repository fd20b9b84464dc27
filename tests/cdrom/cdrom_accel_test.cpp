// Load acceleration: warm routes (tracking of the Setloc targets, the route's sector period, the
// statistics fragment), the post-load boost, and the turbo-loads gate.
#include <nlohmann/json.hpp>

#include <string>

#include "runtime/devices/turbo_loads_gate.h"
#include "tests/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

// Checks the ways the emulated drive is made to deliver sectors sooner. The warm-route tests send
// drive commands through the harness, wait for each answer's interrupt (3 acknowledges, 1 brings a
// sector, 2 completes) and compare cycle times and the statistics. A route arms at one Setloc
// target, becomes active at the next expected one and ends at the first that differs. The gate
// tests need no drive: they feed reads step by step and watch when the gate engages and lets go.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

// The function writes members without the enclosing braces, so they are added before parsing. It
// returns the length it needed, hence the check against the buffer size: a larger value would mean
// cut-off text.
nlohmann::json warm_stats() {
    char buf[1024];
    const int n = cdrom_warm_route_stats_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof buf));
    return nlohmann::json::parse("{" + std::string(buf) + "}");
}

class CdromWarmRoutes : public CdromHarness {
protected:
    static Answer setloc(uint32_t lba) {
        // Disc addresses start 150 sectors before LBA 0, with 75 sectors a second and 4500 a
        // minute. LBA 1000 becomes 1150, that is 0 min, 15 s, 25 sectors, sent in BCD as 00 15 25.
        const uint32_t a = lba + 150;
        return exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    }
    void route_1000() {
        // Booting has to come first, since a controller reset drops the registered routes.
        boot_iso();
        const int32_t lbas[] = {2000, 3000};
        cdrom_register_warm_route(1000, lbas, 2, 64);
    }
};

TEST_F(CdromWarmRoutes, RouteReadsAtItsRateAndStopsOnAMismatch) {
    route_1000();
    nlohmann::json s = warm_stats();
    // The counters are compared with their values at the start, so the test does not depend on
    // them being 0.
    const uint64_t matches = s["matches"], mismatches = s["mismatches"];
    EXPECT_EQ(s["configured"], 1);
    EXPECT_EQ(s["routes"], 1);
    EXPECT_EQ(s["arm_lba"], 1000);
    EXPECT_EQ(s["rate"], 64);
    ASSERT_EQ(setloc(1000).irq, 3);
    EXPECT_EQ(warm_stats()["armed"], 1);
    ASSERT_EQ(setloc(2000).irq, 3);
    s = warm_stats();
    EXPECT_EQ(s["active"], 1);
    EXPECT_EQ(s["active_route"], 0);
    EXPECT_EQ(s["matches"], matches + 1);
    EXPECT_EQ(s["next_entry"], 1);

    // Sectors every 564,480 / 64 = 8,820 cycles, whatever the divisor.
    const uint64_t seq0 = cdrom_timing_total();
    const uint64_t issued = issue_cycle(command(0x06), 0);
    ASSERT_EQ(next_answer().irq, 3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(next_answer().irq, 1);
    CdromTimingRecord r[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cdrom_timing_record(seq0 + uint64_t(i), &r[i]), 1);
    EXPECT_EQ(r[0].scheduled, issued + 8820);
    // Each period starts when the sector before was actually delivered, not when it was due, so a
    // late acknowledge delays the following sectors instead of bunching them.
    EXPECT_EQ(r[1].scheduled - r[0].actual, 8820u);
    EXPECT_EQ(r[2].scheduled - r[1].actual, 8820u);
    s = warm_stats();
    EXPECT_GE(s["sectors"].get<uint64_t>(), 3u);
    EXPECT_GT(s["consumer_waits"].get<uint64_t>(), 0u) << "the drive waited for each acknowledge";
    CdromBurst burst{};
    ASSERT_EQ(cdrom_get_bursts(&burst, 1), 1);
    EXPECT_EQ(burst.rate, 64u);
    EXPECT_EQ(burst.divisor, 0u);

    command(0x09);  // Pause, issued once the sectors still arriving are acknowledged
    Answer pause{};
    // Sectors may still answer with 1 before the Pause is acknowledged; up to eight answers are
    // looked at.
    for (int i = 0; i < 8 && pause.irq != 3; ++i) pause = next_answer();
    ASSERT_EQ(pause.irq, 3);
    ASSERT_EQ(next_answer().irq, 2);
    ASSERT_EQ(setloc(3000).irq, 3);
    EXPECT_EQ(warm_stats()["next_entry"], 2) << "the route advances";
    // Both entries are used up by now, and one more target counts as a mismatch that ends the
    // route.
    ASSERT_EQ(setloc(4000).irq, 3);
    s = warm_stats();
    EXPECT_EQ(s["active"], 0);
    EXPECT_EQ(s["mismatches"], mismatches + 1);
    EXPECT_EQ(s["active_route"], -1);
}

TEST_F(CdromWarmRoutes, ArmedRouteWithAnotherFirstTargetDisarms) {
    route_1000();
    const uint64_t mismatches = warm_stats()["mismatches"];
    ASSERT_EQ(setloc(1000).irq, 3);
    // The route expects 2000 after its arming target, so 2500 disarms it before it was ever
    // active.
    ASSERT_EQ(setloc(2500).irq, 3);
    const nlohmann::json s = warm_stats();
    EXPECT_EQ(s["armed"], 0);
    EXPECT_EQ(s["active"], 0);
    EXPECT_EQ(s["mismatches"], mismatches + 1);
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    ASSERT_EQ(setloc(1000).irq, 3);
    EXPECT_EQ(warm_stats()["armed"], 0) << "tracking is off";
}

TEST_F(CdromWarmRoutes, InvalidRoutesAreIgnored) {
    boot_iso();
    // The array really has 65 entries, so the call with a count of 65 is refused for its count and
    // not for its data.
    const int32_t lbas[65] = {};
    cdrom_register_warm_route(1000, lbas, 0, 64);
    cdrom_register_warm_route(1000, lbas, 65, 64);
    cdrom_register_warm_route(-1, lbas, 1, 64);
    cdrom_register_warm_route(1000, nullptr, 1, 64);
    EXPECT_EQ(warm_stats()["routes"], 0);
    // Seventeen routes with different arming targets: sixteen are kept and the last is dropped.
    for (int i = 0; i < 17; ++i) cdrom_register_warm_route(i, lbas, 1, 10000);
    const nlohmann::json s = warm_stats();
    EXPECT_EQ(s["routes"], 16);
    EXPECT_EQ(s["rate"], 4096) << "clamped";
    boot_iso();
    EXPECT_EQ(warm_stats()["routes"], 0) << "the controller reset forgets them";
    char buf[1024];
    const int n = cdrom_warm_route_stats_json(buf, sizeof buf);
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 0), n) << "the size it would write";
    // A size of 10 leaves room for nine characters and the terminator, while the result is still
    // the full length.
    EXPECT_EQ(cdrom_warm_route_stats_json(buf, 10), n) << "snprintf semantics";
    EXPECT_EQ(std::string(buf), std::string("\"configur"));
}

TEST_F(CdromWarmRoutes, PostLoadBoostCapsTheDelays) {
    boot_iso();
    // Minute 0, second 2, sector 16 is LBA 16.
    ASSERT_EQ(exchange(0x02, {0x00, 0x02, 0x16}).irq, 3);
    const uint64_t issued = issue_cycle(command(0x06), 0);
    ASSERT_EQ(next_answer().irq, 3);
    run(issued + 903168 - 400000 - now());  // the first sector 400,000 cycles away
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t boosted = now();
    const Answer a = next_answer(10000);
    ASSERT_EQ(a.irq, 1);
    // Without the boost the sector would come about 400,000 cycles later; the extra 5,000 allow
    // for the time until the interrupt shows.
    EXPECT_LE(a.rose, boosted + 4096 + 5000) << "posted within 4,096 cycles";
    for (int vblank = 0; vblank < 180; ++vblank) {
        run(564480);
        // An interrupt left pending would hold up the next sector, so it is acknowledged to keep
        // the read going during the boost.
        if (flag() & 7) ack();
        cdrom_savestate_boost_vblank();
        CdromDebugSnapshot s;
        cdrom_debug_snapshot(&s);
        ASSERT_LE(s.read_delay, 4096) << vblank;
        ASSERT_LE(s.irq_present_cycles_left, 4096) << vblank;
    }
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

// ---- The turbo-loads gate ------------------------------------------------------------------------

TEST(TurboLoadsGate, EngagesAtFortyReadsInSixtyStepsAndHolds) {
    TurboLoadsGate g;
    turbo_loads_gate_reset(&g);
    // 39 reads spread over 60 steps: never engaged.
    int engaged = 0;
    // Of 60 steps 40 are no multiple of 3, and leaving out step 59 makes 39 reads. The OR keeps
    // any engagement on the way, not just the last answer.
    for (int i = 0; i < 60; ++i) engaged |= turbo_loads_gate_step(&g, i % 3 != 0 && i != 59 ? 1 : 0, 0, 30);
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 39);
    EXPECT_EQ(engaged, 0);

    turbo_loads_gate_reset(&g);
    for (int i = 0; i < 39; ++i) ASSERT_EQ(turbo_loads_gate_step(&g, 1, 0, 30), 0) << i;
    EXPECT_EQ(turbo_loads_gate_step(&g, 1, 0, 30), 1) << "the 40th read engages it";
    for (int i = 1; i <= 30; ++i) ASSERT_EQ(turbo_loads_gate_step(&g, 0, 0, 30), 1) << i;
    EXPECT_EQ(turbo_loads_gate_step(&g, 0, 0, 30), 0) << "released on the 31st step after the last read";
    // The release empties the window: by step count alone, 29 of the 40 reads would still lie
    // within the last 60 steps.
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 0);

    // Keep holds it without reads.
    turbo_loads_gate_reset(&g);
    for (int i = 0; i < 40; ++i) turbo_loads_gate_step(&g, 1, 0, 2);
    // The hold is just 2 steps here, so 100 steps without a read can be bridged by keep alone.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(turbo_loads_gate_step(&g, 0, 1, 2), 1) << i;
    for (int i = 0; i < 1000; ++i) turbo_loads_gate_step(&g, 1, 0, 2);
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 60) << "the window is 60 steps";
    EXPECT_EQ(turbo_loads_gate_step(nullptr, 1, 1, 1), 0);
    // Any nonzero value is stored as 1. The flag belongs to no gate object, so it is set back to 0
    // at the end.
    turbo_loads_set_engaged(5);
    EXPECT_EQ(turbo_loads_engaged(), 1);
    turbo_loads_set_engaged(0);
    EXPECT_EQ(turbo_loads_engaged(), 0);
}

}  // namespace
}  // namespace cdrom_test
