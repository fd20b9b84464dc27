// The kernel's CD-ROM driver and the ROM sector read on the runtime's own drive, DMA channel 3 and
// interrupt delivery: after the boot's kernel set-up, the CD-ROM events are opened, the driver is
// initialised (A0 0x95) and 0x1FC03A78 reads sectors of a genisoimage disc into RAM through the
// hand-written wait.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/timers.h"
#include "tests/bios/bios_fixture.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, T1 = 9, S0 = 16, SP = 29, RA = 31 };
using Regs = std::vector<std::pair<int, uint32_t>>;
constexpr uint32_t kStack = 0x801FFF00, kDest = 0x80100000;

// The boot's kernel set-up on the plain bus with the runtime's devices, and a disc in the drive.
struct Drive {
    TempDir dir{"vessik-bios-cdrom"};
    Machine m;
    explicit Drive(const disc_fixtures::Bytes& disc) {
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        psx_irq_set_cause_ptr(&m.cpu.cop0[13]);
        psx_cpu_attach_bus(&m.cpu);
        cdrom_set_speed(1);
        cdrom_init(disc_fixtures::write_bytes(dir.path() / "disc.iso", disc).c_str());
        // The kernel and its A0 table, the call vectors, the A0 redirection, the exception vector.
        call(VB_F_1FC05E10);
        call(VB_F_1FC05E54);
        call(VB_F_1FC05B24);
        dirty_ram_mark_executable_range(0x500, 0x46A0);
        service(0xC0, 0x1C);
        service(0xC0, 0x07);
        service(0xB0, 0x18);
        i_mask = 0;
        i_stat = 0;
        // The kernel heap, the chain array, the system call at priority 0, the event table.
        service(0xC0, 0x08, {{A0, 0x8DDC}, {A1, 0x2000}});
        call(VB_F_1FC06A38);
        service(0xC0, 0x01, {{A0, 0}});
        call(VB_F_1FC05578, {{A0, 16}});
        call(VB_F_1FC06728, {{A0, 1}, {A1, 4}});
    }
    ~Drive() { cdrom_init(""); }
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
        EXPECT_EQ(m.cpu.gpr[SP], kStack) << "the call to 0x" << std::hex << entry << " came back";
        return m.cpu.gpr[V0];
    }
    uint32_t service(uint32_t vector, uint32_t n, Regs regs = {}) {
        regs.push_back({T1, n});
        return call(vector, regs);
    }
    // The CD-ROM events opened (with the driver's interrupt records) and the driver initialised.
    uint32_t start() {
        call(VB_F_1FC02E70);
        return service(0xA0, 0x95);
    }
};

TEST(BiosCdromDrive, SectorReadThroughTheKernelDriver) {
    const disc_fixtures::Bytes& iso = disc_fixtures::iso_image();
    ASSERT_GE(iso.size(), 32u * 2048);
    Drive d(iso);
    ASSERT_EQ(d.start(), 1u) << "the controller's reset completed";
    EXPECT_EQ(d.m.ram_word(0x5F14), 0xFFFFu) << "the driver is idle";
    std::memset(d.m.ram() + (kDest & 0x1FFFFF), 0xEE, 17 * 2048);
    const auto before = g_psx_vesbios_read_jobs;
    EXPECT_EQ(d.call(VB_F_1FC03A78, {{A0, 16}, {A1, 16}, {A2, kDest}}), 16u);
    EXPECT_EQ(std::memcmp(d.m.ram() + (kDest & 0x1FFFFF), iso.data() + 16 * 2048, 16 * 2048), 0)
        << "sectors 16 to 31 as the image holds them";
    EXPECT_EQ(d.m.ram()[(kDest & 0x1FFFFF) + 16 * 2048], 0xEE) << "nothing past the 16 sectors";
    EXPECT_EQ(g_psx_vesbios_read_jobs.jobs, before.jobs + 1);
    EXPECT_EQ(g_psx_vesbios_read_jobs.failed, before.failed);
    EXPECT_GT(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits) << "the wait skipped to the drive's events";
    // A second read from the idle driver: the volume descriptor again.
    EXPECT_EQ(d.call(VB_F_1FC03A78, {{A0, 1}, {A1, 16}, {A2, kDest + 0x10000}}), 1u);
    EXPECT_EQ(std::memcmp(d.m.ram() + ((kDest + 0x10000) & 0x1FFFFF) + 1, "CD001", 5), 0);
}

}  // namespace
