// A guest driver (tests/guest/programs/cdrom_read.c), run by the interpreter on
// the real bus, reads the primary volume descriptor of a genisoimage disc
// mounted by cdrom_init through the data port, and again by DMA channel 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "tests/cdrom/cdrom_fixture.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/horizon_cache.h"
#include "tests/memory/bios_image.h"

namespace cdrom_test {
namespace {

constexpr uint32_t kOut = 0x80100000;

// A fresh bus, clock and interrupt controller, and the test disc in a single-speed drive.
void start_machine_with_disc() {
    TempDir d;
    write_test_bios(d / "bios.bin", PSX_BIOS_ROM_SIZE);
    memory_init((d / "bios.bin").c_str());
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    cdrom_set_speed(1);
    cdrom_init(discs().iso.c_str());
}

TEST(CdromGuest, ReadsTheVolumeDescriptorThroughTheDataPortAndByDma) {
    for (const uint32_t by_dma : {0u, 1u}) {
        SCOPED_TRACE(by_dma ? "DMA channel 3" : "data port");
        start_machine_with_disc();
        ASSERT_EQ(cdrom_has_disc(), 1);

        guest_test::GuestMachine m;
        ASSERT_TRUE(m.load_file(GUEST_CDROM_READ_BIN));
        const uint64_t start = psx_get_cycle_count();
        EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, kOut | by_dma), 5u)
            << "Setloc, ReadN, data, Pause twice";
        std::string got;
        for (uint32_t i = 0; i < 2048; i += 4) {
          const uint32_t w = m.read_word(kOut + i);
          for (uint32_t b = 0; b < 4; ++b)
            got.push_back(char(w >> (8 * b)));
        }
        EXPECT_EQ(got.substr(1, 5), "CD001");
        const disc_fixtures::Bytes &iso = disc_fixtures::iso_image();
        EXPECT_EQ(got,
                  std::string(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048));
        // The first sector needs at least the single-speed start latency.
        EXPECT_GE(psx_get_cycle_count() - start, 903168u);
        cdrom_init("");
    }
}

// The device service's horizon cache and the status polls it lets skip their catch-up leave the
// guest's view of a CD-ROM read (data port and DMA) unchanged: the same sector, answers and cycle
// count with the cache on (in check mode) and off, and no cached horizon that differs from a fresh
// one.
TEST(CdromGuest, ReadIsTheSameWithTheHorizonCacheOnAndOff) {
    for (const uint32_t by_dma : {0u, 1u}) {
        struct Run {
            uint32_t answers = 0;
            uint64_t cycles = 0;
            std::vector<uint32_t> sector;
        } runs[2];
        SCOPED_TRACE(by_dma ? "DMA channel 3" : "data port");
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                start_machine_with_disc();
                guest_test::GuestMachine m;
                ASSERT_TRUE(m.load_file(GUEST_CDROM_READ_BIN));
                Run& run = runs[cached];
                run.answers = m.run(guest_test::kGuestLoadAddress, kOut | by_dma);
                run.cycles = psx_get_cycle_count();
                for (uint32_t i = 0; i < 2048; i += 4) run.sector.push_back(m.read_word(kOut + i));
                cdrom_init("");
            },
            true, false);
        EXPECT_EQ(runs[1].answers, runs[0].answers);
        EXPECT_EQ(runs[1].cycles, runs[0].cycles);
        EXPECT_EQ(runs[1].sector, runs[0].sector);
    }
}

// A disc swap made by the host between two device services (the in-game menu's tray cycle, a debug
// command; no bus access tells the device service): the drive's next event moves, so the kept
// horizon must go. The guest polling I_STAT sees the lid's interrupt on the same cycle with the
// horizon cache on (in check mode) as with it off, and no cached horizon differs from a fresh one.
TEST(DiscSwapHorizon, TheNextPollSeesTheLidInterrupt) {
    struct Case {
        const char* name;
        bool select;  // the roster's second disc selected, else the tray opened alone
    };
    for (const Case& c : {Case{"tray opened", false}, Case{"disc 2 inserted", true}}) {
        SCOPED_TRACE(c.name);
        uint64_t seen[2] = {};
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                start_machine_with_disc();
                const char* roster[] = {discs().iso.c_str(), discs().raw.c_str()};
                cdrom_disc_roster_set(roster, 2, 1);
                // The drive at rest, the service's horizon kept by the guest's polls.
                for (int i = 0; i < 200; ++i) {
                    psx_advance_cycles(1000);
                    ASSERT_EQ(psx_read_word(0x1F801070) & 4, 0u);
                }
                if (c.select)
                    ASSERT_EQ(cdrom_disc_select(2), 1);
                else
                    debug_force_cd_reinsert();
                for (int i = 0; i < 10000 && !seen[cached]; ++i) {
                    psx_advance_cycles(64);
                    if (psx_read_word(0x1F801070) & 4) seen[cached] = psx_get_cycle_count();
                }
                cdrom_disc_roster_set(nullptr, 0, 0);
                cdrom_init("");
            },
            true, true);
        EXPECT_NE(seen[0], 0u) << "the lid's interrupt is raised";
        EXPECT_EQ(seen[1], seen[0]);
    }
}

} // namespace
} // namespace cdrom_test
