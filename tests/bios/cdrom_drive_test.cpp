// The kernel's CD-ROM driver and the ROM sector read on the runtime's own drive, DMA channel 3 and
// interrupt delivery: after the boot's kernel set-up, the CD-ROM events are opened, the driver is
// initialised (A0 0x95) and 0x1FC03A78 reads sectors of a genisoimage disc into RAM through the
// hand-written wait.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "tests/bios/drive_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

enum { A0 = 4, A1 = 5, A2 = 6 };
constexpr uint32_t kDest = 0x80100000;

uint8_t* ram(uint32_t address) { return memory_get_ram_ptr() + (address & 0x1FFFFF); }
uint32_t ram_word(uint32_t address) {
    uint32_t v;
    std::memcpy(&v, ram(address), 4);
    return v;
}

TEST(BiosCdromDrive, SectorReadThroughTheKernelDriver) {
    const disc_fixtures::Bytes& iso = disc_fixtures::iso_image();
    ASSERT_GE(iso.size(), 32u * 2048);
    TempDir dir{"vessik-bios-cdrom"};
    bios_test::DriveBoot d(VESBIOS_IMAGE_FILE, disc_fixtures::write_bytes(dir.path() / "disc.iso", iso).string());
    ASSERT_EQ(d.start_cdrom(), 1u) << "the controller's reset completed";
    EXPECT_EQ(ram_word(0x5F14), 0xFFFFu) << "the driver is idle";
    std::memset(ram(kDest), 0xEE, 17 * 2048);
    const auto before = g_psx_vesbios_read_jobs;
    const uint64_t first_irq = g_irqctx_seq;
    EXPECT_EQ(d.call(VB_F_1FC03A78, {{A0, 16}, {A1, 16}, {A2, kDest}}), 16u);
    // The drive's interrupts were taken in the waits, with the loop heads as the return address
    // (the job went on from there, or it would not have ended).
    int at_loop_heads = 0;
    ASSERT_LT(g_irqctx_seq - first_irq, 4096u);
    for (uint64_t q = first_irq; q < g_irqctx_seq; ++q) {
        const uint32_t epc = g_irqctx_ring[q & 4095].epc;
        at_loop_heads += epc == 0xBFC03BDC || epc == 0xBFC03B90;
    }
    EXPECT_GT(at_loop_heads, 0);
    EXPECT_EQ(std::memcmp(ram(kDest), iso.data() + 16 * 2048, 16 * 2048), 0)
        << "sectors 16 to 31 as the image holds them";
    EXPECT_EQ(ram(kDest)[16 * 2048], 0xEE) << "nothing past the 16 sectors";
    EXPECT_EQ(g_psx_vesbios_read_jobs.jobs, before.jobs + 1);
    EXPECT_EQ(g_psx_vesbios_read_jobs.failed, before.failed);
    EXPECT_GT(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits) << "the wait skipped to the drive's events";
    // A second read from the idle driver: the volume descriptor again.
    EXPECT_EQ(d.call(VB_F_1FC03A78, {{A0, 1}, {A1, 16}, {A2, kDest + 0x10000}}), 1u);
    EXPECT_EQ(std::memcmp(ram(kDest + 0x10000) + 1, "CD001", 5), 0);
    EXPECT_TRUE(d.came_back);
}

// A CD-ROM interrupt due while the read wait finds nothing: the wait skips no time, the kernel
// takes the interrupt with the loop head as the return address, and the wait goes on there.
TEST(BiosCdromDrive, InterruptDueInTheWaitIsTakenAtTheLoopHead) {
    TempDir dir{"vessik-bios-cdrom"};
    bios_test::DriveBoot d(VESBIOS_IMAGE_FILE,
                           disc_fixtures::write_bytes(dir.path() / "disc.iso", disc_fixtures::iso_image()).string());
    ASSERT_EQ(d.start_cdrom(), 1u);
    ASSERT_EQ(i_mask & 4, 4u);
    psx_advance_cycles(0x4000);  // past the runtime's short cool-down after the last delivery
    i_stat |= 4;  // the controller shows no type: the verifier answers 1, the handler acknowledges
    d.cpu.cop0[PSX_COP0_SR] |= 0x401;
    d.cpu.gpr[29] = bios_test::DriveBoot::kStack - 64;
    d.cpu.gpr[2] = 0;
    d.cpu.next_pc = 0xBFC03C10;  // the data-end test came back 0
    const auto before = g_psx_vesbios_read_jobs;
    const uint64_t first_irq = g_irqctx_seq;
    VesBIOS_func_1FC03A78(&d.cpu);
    EXPECT_EQ(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits) << "no time skipped";
    ASSERT_GT(g_irqctx_seq, first_irq) << "the interrupt was taken";
    EXPECT_EQ(g_irqctx_ring[first_irq & 4095].epc, 0xBFC03BDCu);
    EXPECT_EQ(d.cpu.next_pc, 0xBFC03BDCu) << "back at the loop head";
    EXPECT_EQ(i_stat & 4, 0u);
}

// Event tests per sector of a 20-sector read, with the stock event test or with B0 entry 0x0B
// naming the same test's body directly (the wait cannot know it is the same, so it polls).
double event_tests_per_sector(bool stock) {
    TempDir dir{"vessik-bios-cdrom"};
    bios_test::DriveBoot d(VESBIOS_IMAGE_FILE,
                           disc_fixtures::write_bytes(dir.path() / "disc.iso", disc_fixtures::iso_image()).string());
    EXPECT_EQ(d.start_cdrom(), 1u);
    if (!stock) d.name_event_test_body();
    bios_test::DriveBoot::count_event_tests(true);
    const uint32_t got = d.call(VB_F_1FC03A78, {{A0, 20}, {A1, 0}, {A2, kDest}});
    const uint64_t tests = bios_test::DriveBoot::event_tests();
    bios_test::DriveBoot::count_event_tests(false);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(std::memcmp(ram(kDest), disc_fixtures::iso_image().data(), 20 * 2048), 0);
    return double(tests) / 20;
}

TEST(BiosCdromDrive, IdleSkipCutsTheEventTestsTenfold) {
    const double polled = event_tests_per_sector(false), skipped = event_tests_per_sector(true);
    EXPECT_GT(skipped, 0);
    EXPECT_GE(polled, 10 * skipped) << polled << " against " << skipped;
}

}  // namespace
