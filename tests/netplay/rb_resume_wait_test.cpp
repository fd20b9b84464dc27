// RbResume, the machine side: after a snapshot load the devices stand at another distance behind
// the clock than they did in the live run (when they were last serviced is not part of the
// machine's state). Execution after a resume must not depend on it, or a replayed frame ends at
// another cycle than its live frame. The ROM sector read's idle wait, which skips to the next
// device event, is such a place.
#include <gtest/gtest.h>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_video_timing.h"
#include "tests/bios/drive_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace {

constexpr uint32_t kLag = 200;  // cycles the devices stand behind the clock

// The cycle at which the read wait, entered 0x1000 cycles before a VBlank with the driver idle,
// hands back to its loop head; with `lagging` the devices were last serviced kLag cycles ago,
// otherwise just now, on the same machine at the same cycle.
uint64_t wait_end(bool lagging) {
    TempDir dir{"vessik-rb-resume-wait"};
    bios_test::DriveBoot d(VESBIOS_IMAGE_FILE,
                           disc_fixtures::write_bytes(dir.path() / "disc.iso", disc_fixtures::iso_image()).string());
    EXPECT_EQ(d.start_cdrom(), 1u);
    i_mask &= ~1u;  // the VBlank is not delivered: the wait only runs into it
    psx_devices_service_to_now();
    psx_advance_cycles(interrupts_cycles_to_vblank() + g_psx_vblank_cycles - 0x1000 - kLag);
    psx_devices_service_to_now();
    psx_cycle_count += kLag;  // a charge that does not reach the service deadline
    EXPECT_LT(psx_cycle_count + 64, psx_next_service_cycle) << "the devices still lag";
    if (!lagging) psx_devices_service_to_now();
    d.cpu.gpr[29] = bios_test::DriveBoot::kStack - 64;
    d.cpu.gpr[2] = 0;
    d.cpu.next_pc = 0xBFC03C10;  // the data-end test came back 0: the wait
    const auto before = g_psx_vesbios_read_jobs;
    VesBIOS_func_1FC03A78(&d.cpu);
    EXPECT_EQ(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits + 1) << "the wait skipped";
    EXPECT_EQ(d.cpu.next_pc, 0xBFC03BDCu);
    const uint64_t end = psx_get_cycle_count();
    psx_devices_service_to_now();
    EXPECT_LT(interrupts_get_cycles_since_vblank(), 64u) << "the wait ends at the VBlank, not past it";
    return end;
}

TEST(RbResume, IdleWaitEndsWhereverTheDevicesWereLastServiced) {
    const uint64_t live = wait_end(false), resumed = wait_end(true);
    EXPECT_EQ(resumed, live);
}

}  // namespace
