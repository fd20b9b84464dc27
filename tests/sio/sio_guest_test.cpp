// A guest driver (tests/guest/programs/pad_and_card.c), run by the interpreter on the real bus,
// polls the pad and writes and reads back a memory-card sector through the port's registers; the
// replies land in guest RAM and the sector in the card file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/horizon_cache.h"
#include "tests/memory/bios_image.h"
#include "tests/support/test_files.h"

namespace {

constexpr uint32_t kOut = 0x80100000;
constexpr uint32_t kSector = 0x2A;

uint8_t pattern(int i) { return uint8_t(i * 3 + 1); }

class SioGuest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TempDir d;
        write_test_bios(d / "bios.bin", PSX_BIOS_ROM_SIZE);
        memory_init((d / "bios.bin").c_str());
    }
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        sio_init();
    }
    void TearDown() override { memcard_init_slots(nullptr, nullptr); }

    // A card in slot 1, kept in `dir`, a digital pad on port 1 holding 0xBFEE, and the driver
    // loaded into `m`.
    static void start_driver(const TempDir& dir, guest_test::GuestMachine& m) {
        const PsxMemcardSlots slots = {nullptr, 1, nullptr, 0};
        ASSERT_EQ(memcard_init_slots(dir.path().c_str(), &slots), 0);
        sio_connect_pad(0);
        sio_set_pad_state_slot(0, 0xBFEE);
        ASSERT_TRUE(m.load_file(GUEST_PAD_AND_CARD_BIN));
    }
};

TEST_F(SioGuest, PadPollAndCardSectorThroughTheRegisters) {
    TempDir dir;
    guest_test::GuestMachine m;
    ASSERT_NO_FATAL_FAILURE(start_driver(dir, m));
    const uint64_t start = psx_get_cycle_count();
    const uint32_t same = m.run(guest_test::kGuestLoadAddress, kOut);
    std::vector<uint8_t> out(144);
    for (uint32_t i = 0; i < out.size(); i += 4) {
        const uint32_t w = m.read_word(kOut + i);
        for (uint32_t b = 0; b < 4; ++b) out[i + b] = uint8_t(w >> (8 * b));
    }

    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xEE, 0xBF}));
    EXPECT_EQ(out[5], 4) << "pad bytes acknowledged";
    EXPECT_EQ(out[8], 0x47) << "write end byte";
    EXPECT_EQ(out[9], 137) << "write bytes acknowledged";
    EXPECT_EQ(out[12], 0x47) << "read end byte";
    EXPECT_EQ(out[14], 139) << "read bytes acknowledged";
    uint8_t sum = uint8_t(kSector);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(out[16 + size_t(i)], pattern(i)) << i;
        sum ^= pattern(i);
    }
    EXPECT_EQ(out[13], sum);
    EXPECT_EQ(same, 128u);
    // 5 + 138 + 140 bytes of at least 1088 cycles each passed in guest time.
    EXPECT_GE(psx_get_cycle_count() - start, uint64_t(283) * 1088);

    const std::string file = read_file(dir / "card1.mcd");
    ASSERT_EQ(file.size(), MEMCARD_BYTES);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(uint8_t(file[kSector * 128 + size_t(i)]), pattern(i)) << i;
    EXPECT_EQ(file.substr(0, 2), "MC");
}

// The device service's horizon cache, and the status polls it lets skip their catch-up, leave the
// driver's view of the port unchanged: the same result, registers, RAM, clock, I_STAT and card file
// with the cache on and off.
TEST_F(SioGuest, PadAndCardRunIsTheSameWithTheHorizonCacheOnAndOff) {
    struct Run {
        uint32_t result = 0, i_stat = 0;
        uint64_t cycles = 0;
        std::vector<uint32_t> cpu;
        std::vector<uint8_t> ram;
        std::string card;
    } runs[2];
    guest_test::run_with_horizon_cache_on_and_off(
        [&](int cached) {
            SetUp();
            TempDir dir;
            guest_test::GuestMachine m;
            ASSERT_NO_FATAL_FAILURE(start_driver(dir, m));
            Run& r = runs[cached];
            r.result = m.run(guest_test::kGuestLoadAddress, kOut);
            r.cycles = psx_get_cycle_count();
            r.i_stat = i_stat;
            r.cpu.assign(m.cpu.gpr, m.cpu.gpr + 32);
            r.cpu.insert(r.cpu.end(), m.cpu.cop0, m.cpu.cop0 + 32);
            r.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
            memcard_init_slots(nullptr, nullptr);
            r.card = read_file(dir / "card1.mcd");
        },
        true, true);
    EXPECT_EQ(runs[1].result, runs[0].result);
    EXPECT_EQ(runs[1].cycles, runs[0].cycles);
    EXPECT_EQ(runs[1].i_stat, runs[0].i_stat);
    EXPECT_EQ(runs[1].cpu, runs[0].cpu);
    EXPECT_TRUE(runs[1].ram == runs[0].ram);
    EXPECT_EQ(runs[1].card, runs[0].card);
    EXPECT_EQ(runs[1].card.size(), size_t(MEMCARD_BYTES));
}

}  // namespace
